/*
 * Implements the log table helpers: a row's colour is picked from its table and kind, drained rows
 * are appended under a row cap, and a model is flattened to tab-separated text for
 * saveFileContents.
 */
#include "mainwindow/logtables.h"

#include "app/filesave.h"

#include <QStandardItemModel>
#include <QTextStream>

// Messages know kinds 0 to 2, packets 0 and 1; any other kind returns a default QColor, which is
// invalid, so appendLogRows leaves that row's text colour unset.
QColor logRowColor(LogTableKind table, int kind)
{
    if (table == LogTableKind::Messages) {
        switch (kind) {
        case 0: return QColor(51, 153, 204);
        case 1: return QColor(255, 204, 0);
        case 2: return QColor(204, 0, 51);
        default: return {};
        }
    }
    switch (kind) {
    case 0: return QColor(255, 252, 153);
    case 1: return QColor(137, 190, 178);
    default: return {};
    }
}

void appendLogRows(QStandardItemModel* model, LogTableKind table, const QVector<LogEntry>& rows, int cap)
{
    if (rows.isEmpty())
        return;
    // Rows that would be dropped again at once are not built at all.
    const int skip = qMax(0, rows.size() - cap);
    for (int r = skip; r < rows.size(); ++r) {
        const LogEntry& entry = rows.at(r);
        const QColor color = logRowColor(table, entry.kind);
        QList<QStandardItem*> items;
        for (const QString& cell : entry.cells) {
            auto* item = new QStandardItem(cell);
            if (color.isValid() && (table == LogTableKind::Packets || items.isEmpty()))
                item->setForeground(QBrush(color));
            items << item;
        }
        // The text column is elided where the pane is narrow; its whole text
        // stays readable as the tool tip.
        if (!items.isEmpty())
            items.last()->setToolTip(entry.cells.last());
        model->appendRow(items);
    }
    // The trim still runs after appending: a model holding 9998 rows that gets 5 more ends at
    // 10003 and loses its first 3.
    if (model->rowCount() > cap)
        model->removeRows(0, model->rowCount() - cap);
}

QString tableText(const QAbstractItemModel* model)
{
    QString text;
    QTextStream out(&text);
    for (int row = 0; row < model->rowCount(); ++row) {
        for (int column = 0; column < model->columnCount(); ++column)
            out << model->index(row, column).data().toString() << '\t';
        out << '\n';
    }
    // QTextStream buffers its writes, so text is incomplete until flushed.
    out.flush();
    return text;
}

bool saveTableText(const QAbstractItemModel* model, const QString& path, QString* error)
{
    return saveFileContents(path, tableText(model).toUtf8(), error);
}
