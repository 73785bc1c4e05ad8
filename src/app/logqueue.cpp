/*
 * Holds pending rows behind one mutex, which the appending threads and the draining one share.
 */
#include "app/logqueue.h"

#include <QMutexLocker>

void LogQueue::append(LogEntry entry)
{
    QMutexLocker lock(&mutex);
    items.append(std::move(entry));
    // A size of one means the queue was empty before this row.
    if (items.size() == 1 && onFirstRow)
        onFirstRow();
}

QVector<LogEntry> LogQueue::takeAll()
{
    QVector<LogEntry> taken;
    QMutexLocker lock(&mutex);
    taken.swap(items);
    return taken;
}

void LogQueue::setOnFirstRow(std::function<void()> call)
{
    QMutexLocker lock(&mutex);
    onFirstRow = std::move(call);
}
