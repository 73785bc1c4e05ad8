/*
 * Builds the paths of the CSV data files from a folder, three name parts, a period and a copy
 * number. csvPeriodText turns a time into the period part, at a coarseness chosen by saveDataType.
 * safeCsvNamePart cleans each name part before csvFileStem joins them, and csvFilePath appends the
 * period and the copy.
 */
#include "charts/csvfilename.h"

#include "charts/csvtimestamp.h"

#include <QDateTime>

namespace {

QString digits(int value, int width)
{
    return QString::number(value).rightJustified(width, '0');
}

} // namespace

QString csvPeriodText(const CsvTimeStamp& time, int saveDataType)
{
    // Type 1 gives yyyyMM, type 2 gives yyyyMMdd and type 3 gives yyyyMMddhh, each field
    // zero-padded; any other type gives an empty period.
    switch (saveDataType) {
    case 1:
        return digits(time.year, 4) + digits(time.month, 2);
    case 2:
        return digits(time.year, 4) + digits(time.month, 2) + digits(time.day, 2);
    case 3:
        return digits(time.year, 4) + digits(time.month, 2) + digits(time.day, 2)
               + digits(time.hour, 2);
    default:
        return {};
    }
}

QString csvPeriodText(const QDateTime& time, int saveDataType)
{
    CsvTimeStamp stamp;
    stamp.year = time.date().year();
    stamp.month = time.date().month();
    stamp.day = time.date().day();
    stamp.hour = time.time().hour();
    // Only the fields up to the hour are filled, since no period type reads the minute or finer.
    stamp.found = true;
    return csvPeriodText(stamp, saveDataType);
}

QString safeCsvNamePart(const QString& part)
{
    QString safe = part;
    safe.replace('/', '-').replace('\\', '-').replace(QChar(0), '-');
    // The replace is repeated because one pass can leave a new pair: "..." becomes ".." and then
    // ".".
    while (safe.contains(".."))
        safe.replace("..", ".");
    return safe;
}

QString csvFileStem(const QString& dir, const QString& part1, const QString& part2, const QString& part3)
{
    return dir + "/" + safeCsvNamePart(part1) + "_" + safeCsvNamePart(part2) + "_" + safeCsvNamePart(part3);
}

QString csvFilePath(const QString& dir, const QString& part1, const QString& part2,
                    const QString& part3, const QString& period, int copy)
{
    // Copy 1 gets no number, so the first module's file keeps the plain name.
    const QString copyText = copy > 1 ? "_" + QString::number(copy) : QString();
    return csvFileStem(dir, part1, part2, part3) + "_" + period + copyText + ".csv";
}
