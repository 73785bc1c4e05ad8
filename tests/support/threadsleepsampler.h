#pragma once

#include <QSet>
#include <QtGlobal>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

// Adds up how long the thread that made it slept (a socket wait, a sleep, a
// lock), from a thread of its own that looks at it every couple of
// milliseconds in /proc. Only spans where it was seen asleep count, so time
// spent running or waiting for a core on a loaded machine never does,
// however the kernel's statistics book it.
//
// Tests that count the process's threads and descriptors leave the sampler's
// out: it is the probe's, not the program's.
class ThreadSleepSampler
{
public:
    ThreadSleepSampler();
    ~ThreadSleepSampler();

    // Called by the watched thread: whether its sleeps from now on count.
    void setCounting(bool counting);
    // Called by the watched thread: its sleeps up to now, the end of the
    // last one included, which the sampler may not have looked at yet.
    qint64 sleptNs();

    // The OS name of every sampler's thread.
    static constexpr const char* threadName = "GuiProbeSampler";
    // The descriptors samplers hold open now.
    static QSet<int> descriptors();

private:
    struct Sample
    {
        bool asleep = false;
        // Taken while sleeps counted, in one phase.
        bool counting = false;
        quint64 phase = 0;
        qint64 runs = -1;
        qint64 runningNs = 0;
        qint64 queuedNs = 0;
        qint64 atNs = 0;
    };
    Sample sample() const;
    static qint64 sleptBetween(const Sample& last, const Sample& now);
    // Samples now and adds the span since the last sample; under the lock.
    void advance();
    void run();

    // Opened by the watched thread before the sampler starts, so a count
    // taken once the sampler exists always knows them.
    const int statFile;
    const int schedStatFile;
    // Odd while sleeps do not count.
    std::atomic<quint64> phase{0};
    // The sampler's thread and the watched one both sample.
    std::mutex sampling;
    Sample last;
    qint64 slept = 0;
    std::atomic<bool> stopping{false};
    std::promise<void> started;
    std::thread sampler;
};
