#include "threadsleeps.h"

#include <QDir>
#include <QFile>

#include <sys/syscall.h>

namespace {

// The /proc directory of the thread of this name; empty when there is none.
QString taskPath(const QString& name)
{
    for (const QFileInfo& task : QDir("/proc/self/task").entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(task.filePath() + "/comm");
        if (comm.open(QIODevice::ReadOnly) && QString::fromUtf8(comm.readAll()).trimmed() == name)
            return task.filePath();
    }
    return QString();
}

QByteArray readProcFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The system call the thread of this name sleeps in, or -1 when it does not sleep.
long sleepingCallOf(const QString& name)
{
    const QString task = taskPath(name);
    if (task.isEmpty())
        return -1;
    // A thread woken from its wait is runnable ('R') at once, even while it
    // is still inside the call.
    const QByteArray stat = readProcFile(task + "/stat");
    const int state = stat.lastIndexOf(") ") + 2;
    if (state < 2 || state >= stat.size() || stat.at(state) != 'S')
        return -1;
    return readProcFile(task + "/syscall").split(' ').value(0).toLong();
}

} // namespace

qint64 sleepsOfThread(const QString& name)
{
    const QString task = taskPath(name);
    if (task.isEmpty())
        return -1;
    for (const QByteArray& line : readProcFile(task + "/status").split('\n')) {
        if (line.startsWith("voluntary_ctxt_switches:"))
            return line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
    }
    return -1;
}

bool threadWaitsOnFutex(const QString& name)
{
    return sleepingCallOf(name) == SYS_futex;
}

bool threadWaitsInPoll(const QString& name)
{
    const long call = sleepingCallOf(name);
    return call == SYS_poll || call == SYS_ppoll;
}

bool threadWaitsInRead(const QString& name)
{
    return sleepingCallOf(name) == SYS_read;
}
