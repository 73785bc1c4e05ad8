#pragma once

#include <QString>

class QDateTime;
struct CsvTimeStamp;

// Naming of the CSV data files: folder/part1_part2_part3_period.csv, one file
// per module and period. A further module whose rows would get the same name
// writes a copy of it: folder/part1_part2_part3_period_n.csv (n from 2 on).
QString csvPeriodText(const CsvTimeStamp& time, int saveDataType);
QString csvPeriodText(const QDateTime& time, int saveDataType);

// Name parts come from module-supplied names and port names: they may hold no
// path separator and no "..", so a file can never land outside its folder.
QString safeCsvNamePart(const QString& part);

// folder/part1_part2_part3: what the files of one module share, period aside.
QString csvFileStem(const QString& dir, const QString& part1, const QString& part2, const QString& part3);
QString csvFilePath(const QString& dir, const QString& part1, const QString& part2,
                    const QString& part3, const QString& period, int copy = 1);
