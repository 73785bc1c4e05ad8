#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class QTemporaryDir;

// Files for the CSV reader and writer tests.
QByteArray readTestFile(const QString& path);
// Writes the bytes to a new file in the folder and gives its path.
QString writeTestFile(const QTemporaryDir& dir, const QByteArray& bytes);
// Rows as the register-map panels log them: value i stamped i ms after start.
QByteArray numberedCsvRows(int count);
// The lines of every CSV file under the folder, in no particular file order.
QStringList csvLinesUnder(const QString& folder);
// The fields of one stored line: each field is followed by a comma.
QStringList csvFields(const QString& line);
