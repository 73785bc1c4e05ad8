/*
 * Builds the header and data rows of the panel's CSV log. Both use the same fixed column order:
 * time, then eight AI, eight AO, eight DI and eight DO columns. Every array passed in must hold at
 * least eight entries, and range texts come from zemko63RangeTextByCode.
 */
#include "panels/zemko63/zemko63csv.h"

#include "charts/csvrow.h"
#include "panels/zemko63/zemko63registermap.h"

namespace {

constexpr int kChannels = 8;

} // namespace

QStringList zemko63CsvHeader(const quint16* aiRangeCodes, const quint16* aoRangeCodes)
{
    const QMap<quint16, QString>& ranges = zemko63RangeTextByCode();
    QStringList header{"Time"};
    for (int i = 0; i < kChannels; ++i)
        header << QString("AI%1(%2)").arg(i).arg(ranges.value(aiRangeCodes[i]));
    for (int i = 0; i < kChannels; ++i)
        header << QString("AO%1(%2)").arg(i).arg(ranges.value(aoRangeCodes[i]));
    for (int i = 0; i < kChannels; ++i)
        header << QString("DI%1").arg(i);
    for (int i = 0; i < kChannels; ++i)
        header << QString("DO%1").arg(i);
    return header;
}

QStringList zemko63CsvRow(const QString& timeField, const float* aiValues, const float* aoValues,
                          const quint16* diStates, const quint16* doStates)
{
    QStringList row;
    row.reserve(1 + 4 * kChannels);
    row << timeField;
    for (int i = 0; i < kChannels; ++i)
        row << QString::number(double(aiValues[i]), 'g', 6);
    for (int i = 0; i < kChannels; ++i)
        row << QString::number(double(aoValues[i]), 'g', 6);
    for (int i = 0; i < kChannels; ++i)
        row << csvNumberText(diStates[i]);
    for (int i = 0; i < kChannels; ++i)
        row << csvNumberText(doStates[i]);
    return row;
}
