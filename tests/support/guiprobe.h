#pragma once

#include "threadsleepsampler.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// Ticks every 10 ms in the GUI thread and keeps the longest wait between
// two ticks: the longest time the window could not answer its user.
//
// That wait also holds time that says nothing about the program on a loaded
// machine. longestBlockedMs leaves it out: of each wait it counts only the
// time the thread slept (a socket wait, a sleep, a lock), as a sampler sees
// it from outside, and not the event loop's own sleep waiting for its next
// event, however late that event comes. The kernel's run-queue figures of the
// thread cannot tell the two apart: they book part of a sleep as waiting for
// a core when the machine is busy. The loop's sleep runs from the
// dispatcher's aboutToBlock to the first event delivered after it: both the
// glib and the plain unix dispatcher emit awake only after dispatching, so a
// slot that blocks would hide before awake.
class GuiProbe : public QObject
{
public:
    GuiProbe();
    ~GuiProbe() override;

    // A bound on the blocked time for this build: an unoptimised sanitizer
    // build runs the same code several times slower, and its bounds grow
    // alike.
    static constexpr qint64 boundMs(qint64 optimisedMs)
    {
#ifdef ORVANE_SANITIZED_BUILD
        return optimisedMs * 5;
#else
        return optimisedMs;
#endif
    }

    // Up to now, the time since the last tick included.
    qint64 longestWaitMs() const;
    // Up to now, the time since the last tick included: a call made outside
    // the event loop (a test calling a slot itself) counts as soon as it has
    // returned. A healthy event loop blocks about nothing.
    qint64 longestBlockedMs();
    int ticks() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void endIdleWait();

    QTimer timer;
    QElapsedTimer clock;
    qint64 lastTick = 0;
    int tickCount = 0;
    qint64 longest = 0;
    ThreadSleepSampler sleeps;
    qint64 sleptAtLastTick = 0;
    qint64 longestBlockedNs = 0;
};
