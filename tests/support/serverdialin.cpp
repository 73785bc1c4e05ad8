#include "serverdialin.h"

#include "comm/tcpserver.h"
#include "fakemodule.h"

#include <QProcess>
#include <QSignalSpy>

bool dialInToServer(TcpServer& server, QProcess& peer, const QStringList& options, ServerDialIn* where)
{
    where->serverAddress = uniqueLoopbackAddress();
    QSignalSpy found(&server, &TcpServer::sigTCPServerBoardFind);
    if (server.startServer(where->serverAddress, where->serverPort) != 0)
        return false;
    peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Debian's interpreter, not whatever python3 comes first on PATH.
    peer.start("/usr/bin/python3", QStringList{TEST_PEERS_DIR "/dialin_peer.py", "--host", where->serverAddress,
                                               "--port", QString::number(where->serverPort)}
                                       + options);
    if (!found.wait(10000))
        return false;
    where->remoteAddress = found.first().at(2).toString();
    where->remotePort = found.first().at(3).toInt();
    return true;
}
