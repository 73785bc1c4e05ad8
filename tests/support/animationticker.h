#pragma once

#include <QAbstractAnimation>
#include <QTimer>

// Drives Qt's animations from a timer of its own, so that a test can wait
// until every animation has ended. Qt's own widgets start animations that
// delete themselves when they stop, such as the fade of a line edit's clear
// button; one still running when the program ends is never freed.
class AnimationTicker : public QAnimationDriver
{
public:
    AnimationTicker();

    // True once every animation started so far has ended and been deleted.
    bool waitUntilAllEnded(int timeoutMs = 5000);

protected:
    void start() override;
    void stop() override;

private:
    QTimer ticks;
};
