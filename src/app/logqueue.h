#pragma once

#include <QMutex>
#include <QStringList>
#include <QVector>

#include <functional>

// One row of the message table (kind = level 0/1/2) or of the packet table
// (kind = direction 0 sent, 1 received).
struct LogEntry
{
    int kind = 0;
    QStringList cells;
};

// Rows appended by any thread and drained by the main window's timer.
class LogQueue
{
public:
    void append(LogEntry entry);
    // Swaps the pending rows out under the lock; rows keep their append order.
    QVector<LogEntry> takeAll();
    // Called under the lock when a row comes to an empty queue, so the
    // drainer's timer runs only while rows wait; empty: nobody is told.
    void setOnFirstRow(std::function<void()> call);

private:
    QVector<LogEntry> items;
    QMutex mutex;
    std::function<void()> onFirstRow;
};
