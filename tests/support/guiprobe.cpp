/*
 * Measures how long the GUI thread goes without serving a 10 ms precise timer, and how much of
 * that the thread slept outside the event loop's own idle wait. aboutToBlock stops the sampler's
 * counting, and awake or any event passing the application filter restarts it. Each tick keeps the
 * largest gap since the previous tick, both in wall time and in counted sleep.
 */
#include "guiprobe.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

#include <algorithm>

GuiProbe::GuiProbe()
{
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, this, [this] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - lastTick);
        lastTick = now;
        ++tickCount;
        const qint64 slept = sleeps.sleptNs();
        // Counted sleep since the last tick, which leaves out the loop's own idle wait.
        longestBlockedNs = std::max(longestBlockedNs, slept - sleptAtLastTick);
        sleptAtLastTick = slept;
    });
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
                     [this] { sleeps.setCounting(false); });
    QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, this, &GuiProbe::endIdleWait);
    QCoreApplication::instance()->installEventFilter(this);
    clock.start();
    timer.start(10);
}

GuiProbe::~GuiProbe()
{
    QCoreApplication::instance()->removeEventFilter(this);
}

qint64 GuiProbe::longestWaitMs() const
{
    // The gap still open counts too, so a thread stuck right now shows.
    return std::max(longest, clock.elapsed() - lastTick);
}

qint64 GuiProbe::longestBlockedMs()
{
    return std::max(longestBlockedNs, sleeps.sleptNs() - sleptAtLastTick) / 1000000;
}

int GuiProbe::ticks() const
{
    return tickCount;
}

bool GuiProbe::eventFilter(QObject*, QEvent*)
{
    endIdleWait();
    // Never consumes an event; it only ends the idle wait.
    return false;
}

void GuiProbe::endIdleWait()
{
    sleeps.setCounting(true);
}
