#include "peerprocess.h"

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

PeerProcess::PeerProcess(QObject* parent) : QProcess(parent), test(getpid()) {}

void PeerProcess::setupChildProcess()
{
    // Runs in the child between fork and exec. A test that died before the
    // death signal was armed has left the child to another parent already.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != test)
        _exit(127);
}
