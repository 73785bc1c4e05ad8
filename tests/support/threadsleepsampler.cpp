#include "threadsleepsampler.h"

#include <QByteArray>
#include <QList>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr long samplePeriodNs = 2000000;

QByteArray readFrom(int file)
{
    char buffer[512];
    const ssize_t size = file < 0 ? -1 : ::pread(file, buffer, sizeof buffer - 1, 0);
    return size > 0 ? QByteArray(buffer, int(size)) : QByteArray();
}

qint64 monotonicNs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

} // namespace

ThreadSleepSampler::ThreadSleepSampler()
    : tid(pid_t(::syscall(SYS_gettid)))
    , sampler([this] { run(); })
{
    // A new thread may wait long for its first core on a loaded machine:
    // what the watched thread does meanwhile would go unseen.
    sampling.get_future().wait();
}

ThreadSleepSampler::~ThreadSleepSampler()
{
    stopping = true;
    sampler.join();
}

void ThreadSleepSampler::setCounting(bool counting)
{
    if (counting == (phase.load() % 2 == 0))
        return;
    ++phase;
}

qint64 ThreadSleepSampler::sleptNs() const
{
    return slept.load();
}

// The phase is read on both sides of the files, so a sample taken across a
// change of it does not count.
ThreadSleepSampler::Sample ThreadSleepSampler::sample(int statFile, int schedStatFile) const
{
    Sample taken;
    const quint64 before = phase.load();
    const QList<QByteArray> schedStat = readFrom(schedStatFile).trimmed().split(' ');
    taken.ranNs = schedStat.value(0).toLongLong();
    taken.queuedNs = schedStat.value(1).toLongLong();
    taken.runs = schedStat.value(2, "-1").toLongLong();
    const QByteArray stat = readFrom(statFile);
    const int state = stat.lastIndexOf(") ") + 2;
    taken.asleep = state >= 2 && state < stat.size() && (stat.at(state) == 'S' || stat.at(state) == 'D');
    taken.phase = phase.load();
    taken.counting = taken.phase == before && taken.phase % 2 == 0 && taken.runs >= 0;
    taken.atNs = monotonicNs();
    return taken;
}

// Asleep at both ends and never on a core between: the whole span, else -1.
qint64 ThreadSleepSampler::wholeSleep(const Sample& last, const Sample& now)
{
    const bool same = last.counting && now.counting && now.phase == last.phase;
    return same && last.asleep && now.asleep && now.runs == last.runs ? now.atNs - last.atNs : -1;
}

// A span in which the thread fell asleep or woke: what it neither ran nor
// queued. The kernel may book part of a sleep as queued, or a queued time
// late, so this only pads a sleep that whole spans vouch for.
qint64 ThreadSleepSampler::edgeSleep(const Sample& last, const Sample& now)
{
    if (!last.counting || !now.counting || now.phase != last.phase || !(last.asleep || now.asleep))
        return 0;
    const qint64 span = now.atNs - last.atNs;
    return qBound<qint64>(0, span - (now.ranNs - last.ranNs) - (now.queuedNs - last.queuedNs), span);
}

void ThreadSleepSampler::run()
{
    // Every sample that comes late loses the span up to it; on a machine
    // with every core busy a sampler of plain priority comes tens of
    // milliseconds late. Without the right to raise it, it stays plain.
    ::setpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)), -20);
    const QByteArray task = "/proc/self/task/" + QByteArray::number(tid);
    const int statFile = ::open(task + "/stat", O_RDONLY | O_CLOEXEC);
    const int schedStatFile = ::open(task + "/schedstat", O_RDONLY | O_CLOEXEC);
    Sample last = sample(statFile, schedStatFile);
    sampling.set_value();
    // The edge where the thread fell asleep waits for a whole span to count.
    qint64 fallingAsleep = 0;
    bool wholeBefore = false;
    while (!stopping.load()) {
        const timespec period{0, samplePeriodNs};
        ::nanosleep(&period, nullptr);
        const Sample now = sample(statFile, schedStatFile);
        const qint64 whole = wholeSleep(last, now);
        if (whole >= 0) {
            slept += fallingAsleep + whole;
            fallingAsleep = 0;
        } else {
            const qint64 edge = edgeSleep(last, now);
            if (wholeBefore)
                slept += edge;
            fallingAsleep = !wholeBefore && now.asleep ? edge : 0;
        }
        wholeBefore = whole >= 0;
        last = now;
    }
    if (statFile >= 0)
        ::close(statFile);
    if (schedStatFile >= 0)
        ::close(schedStatFile);
}
