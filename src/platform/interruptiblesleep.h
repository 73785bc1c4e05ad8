#pragma once

#include <QMutex>
#include <QWaitCondition>

// Stands in for the Windows Sleep of the worker loops: a sleep that the
// owner can cut short, so stopping a worker never waits out its interval.
class InterruptibleSleep
{
public:
    // Sleeps ms milliseconds; returns false when interrupted (at once if
    // interrupt() came before).
    bool sleep(int ms);
    void interrupt();
    // Clears an earlier interrupt, so a stopped owner can be started again.
    void rearm();

private:
    QMutex m_mutex;
    QWaitCondition m_wake;
    bool m_interrupted = false;
};
