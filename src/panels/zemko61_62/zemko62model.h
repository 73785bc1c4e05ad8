#pragma once

#include "panels/registermap/fieldbinding.h"
#include "panels/registermap/registermap.h"

#include <QStringList>

#include <optional>

// What the Zemko-62 panel knows of its module: the register map, the
// thermocouple range codes and the conversions, and its CSV rows.
namespace zemko62 {

constexpr int channelCount = 16;
constexpr int doCount = 2;
constexpr float breakValue = 8888.8f;
const QString breakText = "8888.8";

QVector<RegisterBlock> registerBlocks();
// Read once when the panel opens: all but the values, enables and names.
QStringList initialReads();
// The settings fields of the form, by object name.
QVector<SettingsField> settingsFields();

// Range texts in the order of the range combo.
QStringList rangeTexts();
// The text of a range code; empty for an unknown code.
QString rangeText(quint16 code);

// Raw value of a channel to °C by its range code (raw 0 the low end, 65535
// the high end); unknown codes read the raw value as signed tenths.
float rangeValue(quint16 code, quint16 raw, QString* text);
// Signed tenths as "%.1f".
QString tenthsText(quint16 raw);
void setEnableBit(quint16* word, int channel, int on);

// True when an auto-upload block of `count` channels from `first` lies within
// the module's 16 channels.
bool uploadLayoutValid(int first, int count);

// 35 columns: time, 16 values with their range, 16 break states, 2 outputs.
QStringList csvHeader(const quint16* rangeCodes);
// `timeField` is the bracketed time field of the row.
QStringList csvRow(const QString& timeField, const QString* valueTexts, const quint16* breaks,
                   const quint16* outputs);

} // namespace zemko62
