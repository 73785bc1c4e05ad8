#pragma once

#include <QString>

#include <memory>

class QWidget;
class WrapperLibModbus;

// One board reached as a Modbus TCP or UDP client, kept in g_tcpClientBoardMap
// and g_udpClientBoardMap under address + "_" + board name.
struct NetBoardInfo
{
    QString address;
    int port = 0;
    QString text; // slave id text, stored by the panel
    int stackIndex = -1;
    QWidget* panel = nullptr;
    int pollInterval = 20; // ms
    // The endpoint's master, shared with g_modbusMasterMap and the workers.
    std::shared_ptr<WrapperLibModbus> master;
};
