#pragma once

#include "comm/dialinconnection.h"

#include <QPointer>

class QStandardItem;
class QUdpSocket;

// One module connected to a program-run server.
struct ServerClientInfo
{
    QStandardItem* treeItem = nullptr;
    // Guarded: the accepted connection is deleted after it ends, and a stale
    // reference must read as "no connection".
    QPointer<DialInConnection> connection;
    QUdpSocket* udpSocket = nullptr; // the UDP server's own socket
};
