#pragma once

#include <QString>
#include <QStringList>

class QProcess;
class TcpServer;

// Where a module dialled in to one of the program's TCP servers.
struct ServerDialIn
{
    QString serverAddress;
    int serverPort = 12345;
    QString remoteAddress;
    int remotePort = 0;
};

// Starts server on a loopback address of its own and tests/peers/dialin_peer.py
// (with options, after its --host and --port) in peer, and waits until the
// server has identified the module; false when it did not.
bool dialInToServer(TcpServer& server, QProcess& peer, const QStringList& options, ServerDialIn* where);
