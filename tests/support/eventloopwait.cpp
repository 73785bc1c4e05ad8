#include "eventloopwait.h"

#include <QCoreApplication>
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

void runEventLoopFor(int ms)
{
    if (ms > 0) {
        QEventLoop loop;
        QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
    } else {
        QCoreApplication::processEvents();
    }
    // As QTest's wait does: objects let go with deleteLater go now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
