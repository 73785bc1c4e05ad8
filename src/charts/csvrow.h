#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Rows of the CSV data file: every field is followed by ",", then a line
// feed; fields are neither quoted nor escaped. UTF-8 without a byte-order mark.
void appendCsvRow(QByteArray& out, const QStringList& fields);

// The text of a number in a data row; the small numbers of states and counts
// are made once and shared by every row.
QString csvNumberText(quint16 number);

// The empty text after the last "," is the writer's terminator, not a field.
QStringList withoutTrailingEmptyField(QStringList fields);

// A header row starts with "Time"; every start of logging writes one, so it
// may stand anywhere in a file.
bool isCsvHeaderRow(const QStringList& fields);
bool isCsvHeaderLine(const char* begin, const char* end);

// A value field: blanks around the number ignored; a text that is no finite
// number gives 0.
double csvValue(const char* begin, const char* end);
double csvValue(const QString& field);
