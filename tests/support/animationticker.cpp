#include "animationticker.h"

#include <QCoreApplication>
#include <QTest>

AnimationTicker::AnimationTicker()
{
    ticks.setInterval(16);
    QObject::connect(&ticks, &QTimer::timeout, this, [this] { advance(); });
    install();
}

bool AnimationTicker::waitUntilAllEnded(int timeoutMs)
{
    // Qt starts the timer of a new animation through two queued calls, the
    // second posted while the first is delivered; a delivery of posted
    // events leaves those posted meanwhile for the next.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents();
    // Waiting also delivers the deletion of each animation that stopped.
    return QTest::qWaitFor([this] { return !isRunning(); }, timeoutMs);
}

void AnimationTicker::start()
{
    QAnimationDriver::start();
    ticks.start();
}

void AnimationTicker::stop()
{
    ticks.stop();
    QAnimationDriver::stop();
}
