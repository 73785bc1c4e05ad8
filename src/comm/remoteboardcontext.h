#pragma once

#include "comm/dialinconnection.h"
#include "comm/remoterelaystate.h"

#include <QPointer>
#include <QString>

#include <memory>

class QUdpSocket;
class QWidget;

// One module that dialled in to a program-run server, kept in
// g_tcpServerBoardMap and g_udpServerBoardMap under server key, then client key.
struct RemoteBoardContext
{
    QString remoteAddress;
    int remotePort = 0;
    int stackIndex = -1;
    QWidget* panel = nullptr;
    int pollInterval = 20; // ms
    QUdpSocket* udpSocket = nullptr; // the UDP server's socket
    QPointer<DialInConnection> connection; // the accepted connection; null once it is gone
    QString boardName; // read from registers 2000 to 2015
    QString userId; // read from registers 2016 to 2031; empty when unreadable
    // What the module's worker shares with the server (the connection lent to
    // it); every new record gets its own.
    std::shared_ptr<RemoteRelayState> relay = std::make_shared<RemoteRelayState>();
};
