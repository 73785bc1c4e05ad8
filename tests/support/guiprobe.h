#pragma once

#include <QElapsedTimer>
#include <QTimer>

// Ticks every 10 ms in the GUI thread and keeps the longest wait between
// two ticks: the longest time the window could not answer its user.
class GuiProbe
{
public:
    GuiProbe();

    // Up to now, the time since the last tick included.
    qint64 longestWaitMs() const;

private:
    QTimer timer;
    QElapsedTimer clock;
    qint64 lastTick = 0;
    qint64 longest = 0;
};
