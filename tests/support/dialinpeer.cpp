/*
 * Listens on a loopback port the system picks, starts the dial-in peer script pointed at that port
 * and accepts the connection it makes. The test talks over that socket, or its duplicated
 * descriptor, while the peer's standard output reports the requests it got.
 */
#include "dialinpeer.h"

#include <QDeadlineTimer>
#include <QTcpSocket>

#include <unistd.h>

DialInPeer::DialInPeer(const QStringList& options) : options(options)
{
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

DialInPeer::~DialInPeer()
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
    }
}

bool DialInPeer::start()
{
    // Port 0 lets the system choose a free port; serverPort then tells the peer which.
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        error = "listen: " + server.errorString();
        return false;
    }
    // Debian's interpreter, not whatever python3 comes first on PATH.
    process.start("/usr/bin/python3",
                  QStringList{QStringLiteral(TEST_PEERS_DIR "/dialin_peer.py"), "--port",
                              QString::number(server.serverPort())}
                      + options);
    if (!process.waitForStarted(PeerProcess::StartTimeoutMs)) {
        error = "peer did not start: " + process.errorString();
        return false;
    }
    if (!server.waitForNewConnection(PeerProcess::StartTimeoutMs)) {
        error = "peer did not connect";
        return false;
    }
    // Only the first connection is kept, and socket and takeDescriptor need a start that
    // succeeded.
    accepted = server.nextPendingConnection();
    return true;
}

int DialInPeer::takeDescriptor()
{
    // The duplicate keeps the connection open when the socket closes its own.
    const int descriptor = dup(int(accepted->socketDescriptor()));
    // abort closes the socket's own descriptor at once, leaving the duplicate as the connection's
    // only one.
    accepted->abort();
    delete accepted;
    accepted = nullptr;
    return descriptor;
}

void DialInPeer::collectOutput()
{
    // Only whole lines are taken; a partial line waits in the process buffer for its newline.
    while (process.canReadLine()) {
        const QString line = QString::fromLatin1(process.readLine()).trimmed();
        if (line.startsWith("REQ "))
            requests << line.mid(4);
    }
}

QStringList DialInPeer::waitForRequests(int count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    collectOutput();
    while (requests.size() < count && !deadline.hasExpired()) {
        process.waitForReadyRead(int(qMax<qint64>(deadline.remainingTime(), 1)));
        collectOutput();
    }
    // Every request so far comes back, fewer than count after a time-out.
    return requests;
}
