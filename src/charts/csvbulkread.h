#pragma once

#include "charts/csvtextcolumn.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <functional>

// A whole CSV data file in memory, as the logger panel charts it.
struct CsvBulkData
{
    static constexpr int channelCount = 8;

    bool opened = false;
    QStringList names;          // "Time" and the column names, no trailing empty name
    int rowCount = 0;
    CsvTextColumn times;        // field 0 of every row, unchanged
    QVector<QVector<double>> channels = QVector<QVector<double>>(channelCount); // NaN where a row has no such column
};

// The share read for the progress report, at most 100; -1 (no report) while
// the line count is 0, which a file still being written can give although
// rows arrive by the time they are read.
int bulkReadPercent(qint64 rowsRead, qint64 lineCount);

// Reads the file twice: once to count its lines, then to take its rows.
// progress gets the share read in percent, each value once. cancel, when
// given, is checked per chunk read; a cancelled read returns nothing, as
// for a file that did not open.
CsvBulkData readCsvBulk(const QString& path, const std::function<void(int)>& progress,
                        const std::atomic<bool>* cancel = nullptr);
