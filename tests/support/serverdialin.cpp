/*
 * Starts one of the program's TCP servers and a simulated module that dials in to it. It then
 * reads where the module connected from, using the server's board-found signal.
 */
#include "serverdialin.h"

#include "comm/tcpserver.h"
#include "dialinmodule.h"
#include "fakemodule.h"
#include "peerprocess.h"

#include <QSignalSpy>

bool dialInToServer(TcpServer& server, DialInModule& module, const QStringList& options, ServerDialIn* where,
                    const QJsonArray& faults)
{
    where->serverAddress = uniqueLoopbackAddress();
    QSignalSpy found(&server, &TcpServer::sigTCPServerBoardFind);
    if (server.startServer(where->serverAddress, where->serverPort) != 0
        || !module.start(where->serverAddress, where->serverPort, options, faults)
        || !found.wait(PeerProcess::StartTimeoutMs))
        return false;
    where->remoteAddress = found.first().at(2).toString();
    where->remotePort = found.first().at(3).toInt();
    where->boardName = found.first().at(4).toString();
    return true;
}
