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
    // Times the thread got a core: unchanged between two samples, it did not run.
    taken.runs = readFrom(schedStatFile).trimmed().split(' ').value(2, "-1").toLongLong();
    const QByteArray stat = readFrom(statFile);
    const int state = stat.lastIndexOf(") ") + 2;
    taken.asleep = state >= 2 && state < stat.size() && (stat.at(state) == 'S' || stat.at(state) == 'D');
    taken.phase = phase.load();
    taken.asleep = taken.asleep && taken.phase == before && taken.phase % 2 == 0 && taken.runs >= 0;
    taken.atNs = monotonicNs();
    return taken;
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
    Sample last;
    while (!stopping.load()) {
        const Sample now = sample(statFile, schedStatFile);
        if (last.asleep && now.asleep && now.phase == last.phase && now.runs == last.runs)
            slept += now.atNs - last.atNs;
        last = now;
        const timespec period{0, samplePeriodNs};
        ::nanosleep(&period, nullptr);
    }
    if (statFile >= 0)
        ::close(statFile);
    if (schedStatFile >= 0)
        ::close(schedStatFile);
}
