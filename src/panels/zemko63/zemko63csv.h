#pragma once

#include <QStringList>

// The Zemko-63 panel's CSV rows: "Time", eight AI, eight AO, eight DI and
// eight DO columns (33 fields).

// AI and AO columns name their channel's range ("AI0(4 ～ 20 mA)"); an
// unknown code leaves the parentheses empty.
QStringList zemko63CsvHeader(const quint16* aiRangeCodes, const quint16* aoRangeCodes);

// `timeField` is the bracketed time field of the row.
QStringList zemko63CsvRow(const QString& timeField, const float* aiValues, const float* aoValues,
                          const quint16* diStates, const quint16* doStates);
