#pragma once

#include "peerprocess.h"

#include <QString>
#include <QStringList>

// Runs tests/peers/fake_module.py (a fake Ethernet module) in its own process
// with Debian's python3, and reads the event lines it prints.
class FakeModule
{
public:
    // role and its arguments, as fake_module.py takes them; netns, when given,
    // runs the peer inside that network namespace.
    explicit FakeModule(const QStringList& arguments, const QString& netns = QString());
    ~FakeModule();

    // Starts the peer and waits for its READY line; false when it did not come.
    bool start(int timeoutMs = PeerProcess::StartTimeoutMs);
    // The number the READY line carried (the peer's port).
    int readyPort() const;

    // Waits, keeping the event loop running, for the next line that starts
    // with prefix; returns the rest of the line, or a null string on time-out.
    // The default only bounds a failure.
    QString waitForLine(const QString& prefix, int timeoutMs = 30000);
    // Every line with prefix that has arrived and was not yet taken.
    QStringList takeLines(const QString& prefix);
    // Lets one reply of a json module with --fault released go.
    void release();

private:
    void collect();

    PeerProcess process;
    QStringList lines;
    QByteArray partial;
    int port = 0;
};

// A loopback address of its own for each call, so tests that must use a fixed
// port (60000, 5001) never collide with other tests running at the same time.
QString uniqueLoopbackAddress();
