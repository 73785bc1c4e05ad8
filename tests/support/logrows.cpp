/*
 * Drops cell 0, the time, and writes the level as its number.
 */
#include "logrows.h"

QStringList logRowTexts(const QVector<LogEntry>& rows, bool withLevel)
{
    QStringList texts;
    for (const LogEntry& row : rows) {
        const QString cells = row.cells.mid(1).join(" ");
        texts << (withLevel ? QString::number(row.kind) + " " + cells : cells);
    }
    return texts;
}
