#include "peerprocess.h"

#include <QProcessEnvironment>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

PeerProcess::PeerProcess(QObject* parent) : QProcess(parent), test(getpid())
{
    // Byte code of the Python peers would land beside them, in the sources.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PYTHONDONTWRITEBYTECODE", "1");
    setProcessEnvironment(environment);
}

bool PeerProcess::waitForEnd(int timeoutMs)
{
    return state() == NotRunning || waitForFinished(timeoutMs);
}

void PeerProcess::setupChildProcess()
{
    // Runs in the child between fork and exec. A test that died before the
    // death signal was armed has left the child to another parent already.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != test)
        _exit(127);
}
