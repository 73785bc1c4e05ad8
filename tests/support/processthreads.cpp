/*
 * Counts this process's threads, descriptors and sockets by listing /proc/self/task and
 * /proc/self/fd, and probes whether the descriptor table is full. ThreadSleepSampler's thread is
 * taken out of the thread lists, and its /proc files out of the descriptor count, so a test's own
 * probe does not change what the test measures.
 */
#include "processthreads.h"

#include "threadsleepsampler.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Every thread's name; empty for one that ended while it was being listed.
QStringList taskNames()
{
    QStringList names;
    for (const QFileInfo& task : QDir("/proc/self/task").entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(task.filePath() + "/comm");
        // A thread that ended between the listing and the open of its comm file gives an empty
        // name rather than being dropped, so threadCount still counts it.
        names << (comm.open(QIODevice::ReadOnly) ? QString::fromUtf8(comm.readAll()).trimmed() : QString());
    }
    names.removeAll(ThreadSleepSampler::threadName);
    return names;
}

} // namespace

int threadCount()
{
    return taskNames().size();
}

int descriptorCount()
{
    const QSet<int> sampler = ThreadSleepSampler::descriptors();
    int count = 0;
    for (const QString& descriptor : QDir("/proc/self/fd").entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot))
        count += !sampler.contains(descriptor.toInt());
    return count;
}

int socketCount()
{
    int sockets = 0;
    for (const QFileInfo& descriptor : QDir("/proc/self/fd").entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot))
        sockets += descriptor.symLinkTarget().contains("socket:[");
    return sockets;
}

bool descriptorTableFull()
{
    // Duplicating stdin to the lowest free descriptor fails with EMFILE only when none is free; a
    // probe that succeeds is closed at once, so the check takes nothing.
    const int probe = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    if (probe >= 0)
        close(probe);
    return probe < 0 && errno == EMFILE;
}

QStringList threadNames()
{
    QStringList names = taskNames();
    for (const char* kept : {"", "Thread (pooled)", "QDBusConnection", "QXcbEventQueue"})
        names.removeAll(kept);
    names.sort();
    return names;
}
