#pragma once

#include "panels/registermap/registermap.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

// The module's 47 blocks in the order the panel enters them.
const QVector<RegisterBlock>& zemko63RegisterBlocks();

// Read once when the panel opens: every setting, identity and name block.
const QStringList& zemko63InitialReadKeys();

// Range codes of the AI and AO range registers and their texts.
const QMap<QString, quint16>& zemko63RangeCodeByText();
const QMap<quint16, QString>& zemko63RangeTextByCode();
// The codes of the AI and AO range combos' items, in their order.
const QVector<quint16>& zemko63AiRangeCodes();
const QVector<quint16>& zemko63AoRangeCodes();
