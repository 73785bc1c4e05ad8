#pragma once

#include <QByteArray>
#include <QList>
#include <QVector>

// One line of a CSV data file as the playback window replays it: the row's
// time (local, seconds since the epoch with the milliseconds as fraction) and
// the values of the selected columns, column k being field k + 1.
struct PlaybackRow
{
    bool valid = false; // false for headers, blank lines and lines without a time stamp
    double time = 0;
    QVector<double> values; // NaN where the row has no such column
};

PlaybackRow parsePlaybackRow(const QByteArray& line, const QList<int>& columns);
