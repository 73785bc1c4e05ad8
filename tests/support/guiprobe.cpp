#include "guiprobe.h"

#include <QFile>

#include <algorithm>

GuiProbe::GuiProbe()
{
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [this] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - lastTick);
        lastTick = now;
        const qint64 nowNs = clock.nsecsElapsed();
        const SchedStat stat = threadSchedStat();
        const qint64 blocked = (nowNs - lastTickNs) - (stat.runningNs - lastStat.runningNs)
            - (stat.queuedNs - lastStat.queuedNs);
        longestBlockedNs = std::max(longestBlockedNs, blocked);
        lastTickNs = nowNs;
        lastStat = stat;
    });
    clock.start();
    lastStat = threadSchedStat();
    timer.start(10);
}

qint64 GuiProbe::longestWaitMs() const
{
    return std::max(longest, clock.elapsed() - lastTick);
}

qint64 GuiProbe::longestBlockedMs() const
{
    return longestBlockedNs / 1000000;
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
