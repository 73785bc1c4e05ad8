#include "guiprobe.h"

#include <algorithm>

GuiProbe::GuiProbe()
{
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [this] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - lastTick);
        lastTick = now;
    });
    clock.start();
    timer.start(10);
}

qint64 GuiProbe::longestWaitMs() const
{
    return std::max(longest, clock.elapsed() - lastTick);
}
