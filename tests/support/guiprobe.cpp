#include "guiprobe.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QFile>

#include <algorithm>

GuiProbe::GuiProbe()
{
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, this, [this] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - lastTick);
        lastTick = now;
        ++tickCount;
        qint64 nowNs = 0;
        SchedStat stat;
        const qint64 blocked = blockedSince(lastTickNs, lastStat, nowNs, stat) - idleBlockedNs;
        longestBlockedNs = std::max(longestBlockedNs, blocked);
        idleBlockedNs = 0;
        lastTickNs = nowNs;
        lastStat = stat;
    });
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
        if (idleWaiting)
            return;
        idleWaiting = true;
        idleSinceNs = clock.nsecsElapsed();
        idleSince = threadSchedStat();
    });
    QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, this, &GuiProbe::endIdleWait);
    QCoreApplication::instance()->installEventFilter(this);
    clock.start();
    lastStat = threadSchedStat();
    timer.start(10);
}

GuiProbe::~GuiProbe()
{
    QCoreApplication::instance()->removeEventFilter(this);
}

qint64 GuiProbe::longestWaitMs() const
{
    return std::max(longest, clock.elapsed() - lastTick);
}

qint64 GuiProbe::longestBlockedMs() const
{
    return longestBlockedNs / 1000000;
}

int GuiProbe::ticks() const
{
    return tickCount;
}

bool GuiProbe::eventFilter(QObject*, QEvent*)
{
    endIdleWait();
    return false;
}

void GuiProbe::endIdleWait()
{
    if (!idleWaiting)
        return;
    idleWaiting = false;
    qint64 nowNs = 0;
    SchedStat now;
    idleBlockedNs += std::max<qint64>(0, blockedSince(idleSinceNs, idleSince, nowNs, now));
}

qint64 GuiProbe::blockedSince(qint64 sinceNs, const SchedStat& since, qint64& nowNs, SchedStat& now) const
{
    now = threadSchedStat();
    nowNs = clock.nsecsElapsed();
    return (nowNs - sinceNs) - (now.runningNs - since.runningNs) - (now.queuedNs - since.queuedNs);
}

// The calling thread's time on a core and time waiting for one, in ns.
GuiProbe::SchedStat GuiProbe::threadSchedStat()
{
    QFile file("/proc/thread-self/schedstat");
    SchedStat stat;
    if (!file.open(QIODevice::ReadOnly))
        return stat;
    const QList<QByteArray> fields = file.readAll().split(' ');
    stat.runningNs = fields.value(0).toLongLong();
    stat.queuedNs = fields.value(1).toLongLong();
    return stat;
}
