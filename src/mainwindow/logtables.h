#pragma once

#include "app/logqueue.h"

#include <QColor>
#include <QString>
#include <QVector>

class QAbstractItemModel;
class QStandardItemModel;

// The message and packet tables: how drained rows are coloured and kept, and
// the tab-separated text a table is saved as.

// Rows kept per table; the oldest go first so a long packet capture stays bounded.
constexpr int logTableRowCap = 10000;

enum class LogTableKind { Messages, Packets };

// The text colour of a row's kind (level or direction); invalid for other kinds.
QColor logRowColor(LogTableKind table, int kind);
// Appends the rows in order, coloured (messages: the time cell, packets: every
// cell), then drops the oldest rows beyond cap.
void appendLogRows(QStandardItemModel* model, LogTableKind table, const QVector<LogEntry>& rows,
                   int cap = logTableRowCap);

// Every row: each cell's display text followed by a tab, then a line end.
QString tableText(const QAbstractItemModel* model);
// Writes tableText as UTF-8, replacing the file; false with the reason on failure.
bool saveTableText(const QAbstractItemModel* model, const QString& path, QString* error);
