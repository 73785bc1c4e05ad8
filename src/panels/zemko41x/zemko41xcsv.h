#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

// The controller's CSV rows, 61 fields each.

// "Time", then per channel its input type ("通道6()" for a code without a
// text), control output, output state, thermocouple break and alarm.
QStringList zemko41xCsvHeader(const quint16 typeCodes[12], const QMap<quint16, QString>& typeNames);

// The time stamp, the twelve value texts, the twelve outputs in signed tenths
// of a percent, unscaled, and the first 36 coils (states, breaks, alarms).
QStringList zemko41xCsvRow(const QDateTime& time, const QString valueTexts[12], const quint16 outputs[12],
                           const quint8 coils[36]);
