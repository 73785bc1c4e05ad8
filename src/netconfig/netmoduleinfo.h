#pragma once

#include <QMap>
#include <QString>

// One port of an Ethernet module as the JSON command port carries it.
struct NetModulePortInfo
{
    QString mode; // "0" tcpserver, "1" tcpclient, "2" udpserver, "3" udpclient
    QString protocol;
    QString localPort;
    QString destIp;
    QString destPort;

    void clear();
};

// The module information of one Ethernet module, every value as text.
// The password lives only here, in memory: it is never logged or printed.
struct NetModuleInfo
{
    QString password;
    QString model;
    QString vision;
    QString serial;
    QString userID;
    QString mac;
    QString ip;
    QString sub;
    QString gate;
    QString dns1;
    QString dns2;
    QString dhcp;
    QString http;
    QString tcpTimeout;
    NetModulePortInfo port1;
    NetModulePortInfo port2;
    NetModulePortInfo port3;
    NetModulePortInfo port4;
    QString rs485Id;
};

// Module information per module address text; used from the GUI thread only.
extern QMap<QString, NetModuleInfo> g_netModuleInfoMap;
