/*
 * Parses one line for playback: it splits the line on commas, reads the time stamp out of field 0
 * and converts the requested columns to numbers.
 */
#include "charts/csvplaybackrow.h"

#include "charts/csvrow.h"
#include "charts/csvtimestamp.h"

#include <QString>
#include <QStringList>

#include <limits>

PlaybackRow parsePlaybackRow(const QByteArray& line, const QList<int>& columns)
{
    PlaybackRow row;
    QStringList fields = QString::fromUtf8(line).trimmed().split(',');
    // A line without a comma, including a blank line, is rejected before any time stamp is looked
    // for. A header then fails at the time stamp.
    if (fields.size() < 2)
        return row;
    fields = withoutTrailingEmptyField(fields);
    qint64 msecs = 0;
    if (!findCsvTimeStamp(fields.first()).toMSecsSinceEpoch(&msecs))
        return row;
    row.valid = true;
    row.time = double(msecs) / 1000.0;
    row.values.reserve(columns.size());
    for (int column : columns) {
        const int field = column + 1;
        // A negative or too-large column gives NaN rather than an out-of-range access.
        row.values.append(field >= 1 && field < fields.size()
                              ? csvValue(fields.at(field))
                              : std::numeric_limits<double>::quiet_NaN());
    }
    return row;
}
