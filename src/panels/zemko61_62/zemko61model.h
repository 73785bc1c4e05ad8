#pragma once

#include "panels/registermap/fieldbinding.h"
#include "panels/registermap/registermap.h"

#include <QStringList>

#include <optional>

// What the Zemko-61 panel knows of its module: four analog inputs and four
// analog outputs with current or voltage ranges.
namespace zemko61 {

constexpr int channelCount = 4;
constexpr quint16 currentRange = 11; // "0 ～ 20 mA"
constexpr quint16 voltageRange = 13; // "0 ～ 5 V"

QVector<RegisterBlock> registerBlocks();
QStringList initialReads();
// The settings fields of the form, by object name.
QVector<SettingsField> settingsFields();

QStringList aiRangeTexts();
QStringList aoRangeTexts();
QStringList voltageRates();
QStringList currentRates();
QString rangeText(quint16 code);

// A raw word to its engineering value by range code ("%.3f" text).
float rangeValue(quint16 code, quint16 raw, QString* text);
// A typed AO value to the word the module takes, value / span x 4095
// truncated; nothing for a text that is no number, a value outside the
// range's span or a code that is no AO range.
std::optional<quint16> encodeAo(quint16 code, const QString& text);

// 9 columns: time, 4 AI values and 4 AO values with their ranges.
QStringList csvHeader(const quint16* aiCodes, const quint16* aoCodes);
// `timeField` is the bracketed time field of the row.
QStringList csvRow(const QString& timeField, const float* aiValues, const float* aoValues);

} // namespace zemko61
