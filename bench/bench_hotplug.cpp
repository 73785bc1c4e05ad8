// Cost of watching for serial ports while nothing is plugged: one idle
// detection tick of the enumerator (its event-loop turn with /dev watched)
// against one QSerialPortInfo::availablePorts() call, the listing a timer
// would make every second.
// Goal: idle tick at most 0.2x one listing.

#include "platform/serialportenumerator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSerialPortInfo>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int Rounds = 200;

double medianMicroseconds(const std::function<void()>& step)
{
    std::vector<double> times;
    for (int i = 0; i < Rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        step();
        times.push_back(timer.nsecsElapsed() / 1000.0);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    SerialPortEnumerator enumerator;
    enumerator.setUpNotifications();

    const double idle = medianMicroseconds([] { QCoreApplication::processEvents(); });
    const double listing = medianMicroseconds([] { QSerialPortInfo::availablePorts(); });
    std::printf("idle detection tick: %8.1f us\n", idle);
    std::printf("availablePorts():    %8.1f us\n", listing);
    std::printf("idle / availablePorts = %.3f (goal <= 0.2)\n", idle / listing);
    return 0;
}
