#pragma once

#include <QtGlobal>

#include <atomic>
#include <thread>

#include <sys/types.h>

// Adds up how long the thread that made it slept (a socket wait, a sleep, a
// lock), from a thread of its own that looks at it every couple of
// milliseconds in /proc. A span counts only when the thread slept at both of
// its ends and got no core in between, so time spent waiting for a core on a
// loaded machine never counts, however the kernel's statistics book it.
class ThreadSleepSampler
{
public:
    ThreadSleepSampler();
    ~ThreadSleepSampler();

    // Called by the watched thread: whether its sleeps from now on count.
    void setCounting(bool counting);
    qint64 sleptNs() const;

private:
    struct Sample
    {
        bool asleep = false;
        quint64 phase = 0;
        qint64 runs = -1;
        qint64 atNs = 0;
    };
    Sample sample(int statFile, int schedStatFile) const;
    void run();

    const pid_t tid;
    // Odd while sleeps do not count.
    std::atomic<quint64> phase{0};
    std::atomic<qint64> slept{0};
    std::atomic<bool> stopping{false};
    std::thread sampler;
};
