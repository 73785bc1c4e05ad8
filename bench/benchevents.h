#pragma once

#include <QEventLoop>
#include <QTimer>

// Runs the event loop for ms, asleep while nothing is posted, as the
// program's own loop is: a loop that polls would take a core from the
// threads being measured.
inline void runEvents(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}
