#include "threadsleepsampler.h"

#include <QByteArray>
#include <QList>
#include <QMutex>

#include <algorithm>

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr long samplePeriodNs = 2000000;

QMutex openedLock;
QSet<int> opened;

int openTaskFile(const char* name)
{
    const QByteArray path = "/proc/self/task/" + QByteArray::number(qint64(::syscall(SYS_gettid))) + "/" + name;
    const int file = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (file >= 0) {
        QMutexLocker locker(&openedLock);
        opened.insert(file);
    }
    return file;
}

void closeTaskFile(int file)
{
    if (file < 0)
        return;
    QMutexLocker locker(&openedLock);
    opened.remove(file);
    ::close(file);
}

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
    : statFile(openTaskFile("stat"))
    , schedStatFile(openTaskFile("schedstat"))
    , sampler([this] { run(); })
{
    // Named before anyone can count it.
    ::pthread_setname_np(sampler.native_handle(), threadName);
    // On a loaded machine a new thread may wait long for its first core;
    // sleeps meanwhile would go unseen.
    started.get_future().wait();
    // That wait is the probe's own, not the watched thread's.
    const std::lock_guard<std::mutex> locked(sampling);
    last = sample();
    slept = 0;
}

ThreadSleepSampler::~ThreadSleepSampler()
{
    stopping = true;
    sampler.join();
    closeTaskFile(statFile);
    closeTaskFile(schedStatFile);
}

QSet<int> ThreadSleepSampler::descriptors()
{
    QMutexLocker locker(&openedLock);
    return opened;
}

// The watched thread samples itself at the change: a span that ends a count
// counts up to it, and one that starts a count counts from it, however late
// the sampler comes on a busy machine.
void ThreadSleepSampler::setCounting(bool counting)
{
    if (counting == (phase.load() % 2 == 0))
        return;
    const std::lock_guard<std::mutex> locked(sampling);
    advance();
    ++phase;
    last = sample();
}

qint64 ThreadSleepSampler::sleptNs()
{
    const std::lock_guard<std::mutex> locked(sampling);
    advance();
    return slept;
}

// The phase is read on both sides of the files, so a sample taken across a
// change of it does not count.
ThreadSleepSampler::Sample ThreadSleepSampler::sample() const
{
    Sample taken;
    const quint64 before = phase.load();
    // Time on a core, time waiting for one, and times the thread got a core:
    // the last unchanged between two samples, it did not run.
    const QList<QByteArray> schedStat = readFrom(schedStatFile).trimmed().split(' ');
    taken.runningNs = schedStat.value(0).toLongLong();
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

// A span between two samples that both saw the thread asleep, with no run
// between, is all sleep. A span with a sleep seen at one end only holds its
// start or end: there the scheduler's figures give the part that was
// neither running nor queued. They may book a sleep as queued or the other
// way round, but only where a sleep was seen and within one span; spans
// where the thread was never seen asleep add nothing.
qint64 ThreadSleepSampler::sleptBetween(const Sample& last, const Sample& now)
{
    if (!last.counting || !now.counting || now.phase != last.phase || !(last.asleep || now.asleep))
        return 0;
    const qint64 span = now.atNs - last.atNs;
    if (last.asleep && now.asleep && now.runs == last.runs)
        return span;
    const qint64 neither = span - (now.runningNs - last.runningNs) - (now.queuedNs - last.queuedNs);
    return std::clamp<qint64>(neither, 0, span);
}

void ThreadSleepSampler::advance()
{
    const Sample now = sample();
    slept += sleptBetween(last, now);
    last = now;
}

void ThreadSleepSampler::run()
{
    // Every sample that comes late widens the edges of a sleep, where the
    // count is least sure; on a machine with every core busy a sampler of
    // plain priority comes tens of milliseconds late. Without the right to
    // raise it, it stays plain.
    ::setpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)), -20);
    {
        const std::lock_guard<std::mutex> locked(sampling);
        last = sample();
    }
    started.set_value();
    while (!stopping.load()) {
        {
            const std::lock_guard<std::mutex> locked(sampling);
            advance();
        }
        const timespec period{0, samplePeriodNs};
        ::nanosleep(&period, nullptr);
    }
}
