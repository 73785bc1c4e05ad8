#pragma once

#include "peerprocess.h"

#include <QStringList>
#include <QTcpServer>

class QTcpSocket;

// Runs tests/peers/dialin_peer.py: a Modbus TCP slave that connects out to a
// listener on 127.0.0.1 (ephemeral port), as a module dialling in to one of
// the program's servers does. The test drives it over the accepted socket.
class DialInPeer
{
public:
    // `options` go to the peer as they are (--mode, --holding, ...).
    explicit DialInPeer(const QStringList& options = {});
    ~DialInPeer();

    // Listens, starts the peer and waits for its connection; false on failure
    // (errorText() says why).
    bool start();
    QTcpSocket* socket() const { return accepted; }
    // The accepted connection as a bare descriptor, for a master that reads
    // it outside the event loop; socket() is gone then.
    int takeDescriptor();
    QString errorText() const { return error; }

    // Requests the peer received, each as lower-case hex bytes separated by
    // blanks; waits up to `timeoutMs` for at least `count` of them.
    QStringList waitForRequests(int count, int timeoutMs = 5000);

private:
    void collectOutput();

    QStringList options;
    QTcpServer server;
    PeerProcess process;
    QTcpSocket* accepted = nullptr;
    QStringList requests;
    QString error;
};
