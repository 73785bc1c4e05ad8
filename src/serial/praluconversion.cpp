/*
 * Turns raw 16-bit channel codes into shown values and texts, and chooses a chart scale.
 * Range-coded channels go through the range table in single precision, custom channels through a
 * linear map of their own bounds in double, and raw channels pass straight through.
 * formatPraluValues picks one path per channel, praluChartValues takes a chart sample from its
 * results, and chartRangeForGather sets the chart axis from the same per-channel arrays. Anything
 * without a meaning becomes NaN with empty text.
 */
#include "serial/praluconversion.h"

#include "serial/praluranges.h"

#include <QRegularExpression>
#include <QSet>

#include <cmath>
#include <limits>

namespace {

constexpr double NoValue = std::numeric_limits<double>::quiet_NaN();

bool sameBound(double a, double b)
{
    // Uses an absolute tolerance of 1e-6, so bounds that differ only by floating-point rounding
    // count as equal.
    return std::fabs(a - b) < 0.000001;
}

} // namespace

void chopTrailing(QString& text, QChar c)
{
    int end = text.size();
    // Walks back from the end; a string made only of c ends up empty.
    while (end > 0 && text.at(end - 1) == c)
        --end;
    text.truncate(end);
}

float convertByRange(quint16 rangeCode, quint16 raw, QString* text)
{
    const PraluRange* range = findPraluRange(rangeCode);
    // An unknown code gives NaN and clears the text, so text from an earlier sample is not left
    // showing.
    if (!range) {
        text->clear();
        return float(NoValue);
    }
    // Each step rounded to single precision, as the module's documentation
    // computes the value; the file is built without contraction into FMA.
    const float fraction = float(raw) / 65535.0f;
    const float scaled = fraction * range->span;
    const float value = scaled + range->low;
    *text = QString::number(double(value), 'f', range->decimals);
    chopTrailing(*text, QLatin1Char('0'));
    chopTrailing(*text, QLatin1Char('.'));
    return value;
}

double convertCustom(const SelfRange& range, quint16 raw, QString* text)
{
    const double value = range.selfLow + double(raw) / 65535.0 * (range.selfHigh - range.selfLow);
    // Very large bounds can overflow the difference or the product; such a value gives NaN and
    // empty text.
    if (!std::isfinite(value)) {
        text->clear();
        return NoValue;
    }
    *text = QString::number(value, 'f', 2);
    return value;
}

void formatPraluValues(int count, const quint16* raw, const quint16* showTypes, const quint16* ranges,
                       const SelfRange* selfRanges, double* values, QString* texts)
{
    for (int n = 0; n < count; ++n) {
        // Every array must hold count entries; values[n] and texts[n] are both overwritten for
        // each channel.
        switch (showTypes[n]) {
        case ShowEngineering:
            values[n] = double(convertByRange(ranges[n], raw[n], &texts[n]));
            break;
        case ShowRaw:
            values[n] = raw[n];
            texts[n] = QString::number(raw[n]);
            break;
        case ShowCustom:
            values[n] = convertCustom(selfRanges[n], raw[n], &texts[n]);
            break;
        default:
            values[n] = NoValue;
            texts[n].clear();
            break;
        }
    }
}

QVector<double> praluChartValues(int chartMode, const quint16* raw, const double* values, int count)
{
    QVector<double> sample;
    // An unknown mode gives an empty sample; otherwise there is one entry per channel, with raw
    // codes only in raw mode.
    if (chartMode != ChartEngineering && chartMode != ChartRaw && chartMode != ChartCustom)
        return sample;
    sample.reserve(count);
    for (int n = 0; n < count; ++n)
        sample.append(chartMode == ChartRaw ? double(raw[n]) : values[n]);
    return sample;
}

PraluChartRange chartRangeForGather(int count, const quint16* ranges, const quint16* showTypes,
                                    const SelfRange* selfRanges)
{
    PraluChartRange chart;
    chart.title = QString::fromUtf8("幅值");
    // The defaults stand for raw codes 0 to 65535 and are returned whenever no single scale fits.
    if (count <= 0)
        return chart;
    QSet<quint16> codes, types;
    bool sameCustom = true;
    for (int n = 0; n < count; ++n) {
        codes.insert(ranges[n]);
        types.insert(showTypes[n]);
        // Every channel's bounds are compared with channel 0's, so mixed custom bounds fall back
        // to raw even when the show types agree.
        sameCustom = sameCustom && sameBound(selfRanges[n].selfLow, selfRanges[0].selfLow)
                     && sameBound(selfRanges[n].selfHigh, selfRanges[0].selfHigh);
    }
    if (types.size() != 1)
        return chart;
    // Engineering needs one range code across all channels and custom needs matching bounds; a
    // single raw type keeps the defaults.
    if (showTypes[0] == ShowEngineering && codes.size() == 1) {
        const PraluRange* range = findPraluRange(ranges[0]);
        if (!range)
            return chart; // no range to scale by: the codes themselves
        // Reads the two whole-number bounds from the range text, e.g. "-10 ～ 10 V" gives low -10
        // and high 10.
        static const QRegularExpression bounds(QString::fromUtf8("(-?\\d+) ～ (-?\\d+)"));
        const QRegularExpressionMatch match = bounds.match(range->text);
        chart.mode = ChartEngineering;
        chart.low = match.captured(1).toInt();
        chart.high = match.captured(2).toInt();
    } else if (showTypes[0] == ShowCustom && sameCustom) {
        chart.mode = ChartCustom;
        chart.low = selfRanges[0].selfLow;
        chart.high = selfRanges[0].selfHigh;
    }
    return chart;
}
