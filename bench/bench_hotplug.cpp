// Cost of watching for serial ports while nothing is plugged: one idle
// detection tick of the enumerator (its event-loop turn with /dev watched)
// against one QSerialPortInfo::availablePorts() call, the listing a timer
// would make every second.
// Goal: idle tick at most 0.2x one listing.

#include "benchrounds.h"
#include "platform/serialportenumerator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSerialPortInfo>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int Calls = 200; // per round
constexpr int Rounds = 7;

double medianMicroseconds(const std::function<void()>& step)
{
    std::vector<double> times;
    for (int i = 0; i < Calls; ++i) {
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

    printLoadAverage("before");
    const std::vector<BenchSamples> us =
        interleavedRounds(Rounds, {[] { return medianMicroseconds([] { QCoreApplication::processEvents(); }); },
                                   [] { return medianMicroseconds([] { QSerialPortInfo::availablePorts(); }); }});
    std::printf("median of %d calls a round, %d interleaved rounds:\n", Calls, Rounds);
    printPair("idle detection tick", us[0], "availablePorts()", us[1], "us", "(goal <= 0.2)");
    printLoadAverage("after");
    return 0;
}
