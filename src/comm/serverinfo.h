#pragma once

#include "comm/serverclientinfo.h"

#include <QMap>
#include <QString>

class QStandardItem;
class TcpServer;
class UdpServer;

// One TCP or UDP server started by the program, kept in g_tcpServerMap and
// g_udpServerMap under address + "_" + port.
struct ServerInfo
{
    TcpServer* tcpServer = nullptr;
    UdpServer* udpServer = nullptr;
    QStandardItem* treeItem = nullptr;
    QMap<QString, ServerClientInfo> clients; // client key -> module
    QString address;
    int port = 0;
};
