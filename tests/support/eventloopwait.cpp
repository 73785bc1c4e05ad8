/*
 * Polls the condition from a 5 ms timer inside a local event loop, so queued events and slots keep
 * running while a test waits.
 */
#include "eventloopwait.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

bool waitInEventLoop(const std::function<bool()>& ready, int timeoutMs)
{
    bool done = ready();
    if (done)
        return true;
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        done = ready();
        if (done || clock.elapsed() >= timeoutMs)
            loop.quit();
    });
    check.start(5);
    loop.exec();
    return done;
}
