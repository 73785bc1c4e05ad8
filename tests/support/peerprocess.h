#pragma once

#include <QProcess>

#include <sys/types.h>

// A process a test starts beside itself: a Python peer, a socat pty pair, a
// child run of the test program. It ends with the test however the test ends
// (an abort, a crash, SIGKILL), not only through a destructor: the kernel
// kills it when the thread that started it ends, so it is started from the
// test's main thread, which lasts as long as the test. None of the peers
// starts processes of its own. Its environment is the test's, with Python
// told to write no byte code; callers add to processEnvironment().
class PeerProcess : public QProcess
{
public:
    // Only bounds a failure: Python loading pymodbus with every core busy
    // takes seconds.
    static constexpr int StartTimeoutMs = 60000;

    explicit PeerProcess(QObject* parent = nullptr);

    // True once the started process has ended, also when an event loop has
    // already seen it end (waitForFinished() is false then).
    bool waitForEnd(int timeoutMs);

protected:
    void setupChildProcess() override;

private:
    const pid_t test;
};
