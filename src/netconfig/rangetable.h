#pragma once

#include <QPair>
#include <QString>
#include <QVector>

// The measuring ranges an analog channel can be set to, in display order,
// each with the module's range code. AI and AO channels share the list.
const QVector<QPair<QString, quint16>>& rangeTable();
