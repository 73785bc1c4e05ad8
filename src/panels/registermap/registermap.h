#pragma once

#include "comm/registeritem.h"

#include <QMap>
#include <QString>
#include <QVector>

#include <memory>

// A module's register items by key ("3_18"). Built once when a panel opens and
// never changed afterwards, so the panel and its worker share it without a
// lock on the map itself; each item guards its own values.
using RegisterMap = QMap<QString, std::shared_ptr<RegisterItem>>;

// One row of a model's register table.
struct RegisterBlock
{
    QString label;
    int area; // 1 coils, 2 discrete inputs, 3 holding registers
    int address; // 1-based
    int count;
    int kind; // 0 registers, 1 bits
};

std::shared_ptr<RegisterMap> buildRegisterMap(const QVector<RegisterBlock>& blocks);
