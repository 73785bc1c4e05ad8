#include "processthreads.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

int threadCount()
{
    return QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

int descriptorCount()
{
    return QDir("/proc/self/fd").entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot).size();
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
    const int probe = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    if (probe >= 0)
        close(probe);
    return probe < 0 && errno == EMFILE;
}

QStringList threadNames()
{
    QStringList names;
    for (const QFileInfo& task : QDir("/proc/self/task").entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(task.filePath() + "/comm");
        if (comm.open(QIODevice::ReadOnly))
            names << QString::fromUtf8(comm.readAll()).trimmed();
    }
    for (const char* kept : {"Thread (pooled)", "QDBusConnection", "QXcbEventQueue"})
        names.removeAll(kept);
    names.sort();
    return names;
}
