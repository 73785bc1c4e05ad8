#pragma once

#include <QPointer>
#include <QTcpSocket>

class QStandardItem;
class QUdpSocket;

// One module connected to a program-run server.
struct ServerClientInfo
{
    QStandardItem* treeItem = nullptr;
    // Guarded: the accepted socket deletes itself after its connection ends,
    // and a stale reference must read as "no socket".
    QPointer<QTcpSocket> tcpSocket;
    QUdpSocket* udpSocket = nullptr; // the UDP server's own socket
};
