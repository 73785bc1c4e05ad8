#pragma once

#include "serial/selfrange.h"

#include <QString>
#include <QVector>

// How Pralu-21 raw codes become shown values. A value without a meaning (a
// range code the module defines no range for, an unknown display type) is
// NaN, a gap in the chart, and its text is empty.

enum PraluShowType : quint16 { ShowEngineering = 0, ShowRaw = 1, ShowCustom = 2 };
enum PraluChartMode { ChartEngineering = 0, ChartRaw = 1, ChartCustom = 2 };

// Engineering value in single precision, as the module's own tools compute
// it, and its text with trailing zeros and a bare point removed.
float convertByRange(quint16 rangeCode, quint16 raw, QString* text);

// Removes every trailing c.
void chopTrailing(QString& text, QChar c);

// Custom value: low + raw / 65535 × (high - low), in double with two places.
double convertCustom(const SelfRange& range, quint16 raw, QString* text);

// Channels 0 to count - 1 by their display types; a raw channel's value is
// its code.
void formatPraluValues(int count, const quint16* raw, const quint16* showTypes, const quint16* ranges,
                       const SelfRange* selfRanges, double* values, QString* texts);

// One chart sample: the raw codes in raw mode, the values otherwise.
QVector<double> praluChartValues(int chartMode, const quint16* raw, const double* values, int count);

struct PraluChartRange
{
    QString title;
    double low = 0;
    double high = 65535;
    int mode = ChartRaw;
};

// The chart of a gathering run shows engineering values when every channel
// shows one known range, custom values when every channel shows one custom
// range, raw codes otherwise.
PraluChartRange chartRangeForGather(int count, const quint16* ranges, const quint16* showTypes,
                                    const SelfRange* selfRanges);
