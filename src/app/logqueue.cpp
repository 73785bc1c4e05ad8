#include "app/logqueue.h"

#include <QMutexLocker>

void LogQueue::append(LogEntry entry)
{
    QMutexLocker lock(&mutex);
    items.append(std::move(entry));
}

QVector<LogEntry> LogQueue::takeAll()
{
    QVector<LogEntry> taken;
    QMutexLocker lock(&mutex);
    taken.swap(items);
    return taken;
}
