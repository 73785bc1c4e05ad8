#pragma once

#include <QElapsedTimer>
#include <QTimer>

// Ticks every 10 ms in the GUI thread and keeps the longest wait between
// two ticks: the longest time the window could not answer its user.
//
// That wait also holds the time the thread was ready but not given a core,
// which on a loaded machine says nothing about the program. longestBlockedMs
// leaves it out: of each wait it counts only the time the thread neither ran
// nor waited for a core (a socket wait, a sleep, a lock), from the kernel's
// scheduler statistics of the thread.
class GuiProbe
{
public:
    GuiProbe();

    // Up to now, the time since the last tick included.
    qint64 longestWaitMs() const;
    // Up to the last tick; a healthy event loop sleeps about one tick.
    qint64 longestBlockedMs() const;

private:
    struct SchedStat
    {
        qint64 runningNs = 0;
        qint64 queuedNs = 0;
    };
    static SchedStat threadSchedStat();

    QTimer timer;
    QElapsedTimer clock;
    qint64 lastTick = 0;
    qint64 lastTickNs = 0;
    SchedStat lastStat;
    qint64 longest = 0;
    qint64 longestBlockedNs = 0;
};
