#pragma once

#include <QtGlobal>

#include <atomic>
#include <future>
#include <thread>

#include <sys/types.h>

// Adds up how long the thread that made it slept (a socket wait, a sleep, a
// lock), from a thread of its own that looks at it every couple of
// milliseconds in /proc. A span between two looks counts whole only when the
// thread slept at both ends and got no core in between, so waiting for a core
// on a loaded machine never counts there, however the kernel's statistics
// book it; those figures only split the spans in which such a sleep began or
// ended. Sleeps shorter than a look apart go unseen.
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
        bool counting = false;
        quint64 phase = 0;
        qint64 ranNs = 0;
        qint64 queuedNs = 0;
        qint64 runs = -1;
        qint64 atNs = 0;
    };
    Sample sample(int statFile, int schedStatFile) const;
    static qint64 wholeSleep(const Sample& last, const Sample& now);
    static qint64 edgeSleep(const Sample& last, const Sample& now);
    void run();

    const pid_t tid;
    // Odd while sleeps do not count.
    std::atomic<quint64> phase{0};
    std::atomic<qint64> slept{0};
    std::atomic<bool> stopping{false};
    std::promise<void> sampling;
    std::thread sampler;
};
