#pragma once

#include <QMap>
#include <QString>

class QStandardItem;

// One direct-connection category of the network tree ("TCP Client",
// "UDP Client"), kept in g_staticNetConfigMap.
struct StaticNetConfig
{
    QStandardItem* categoryItem = nullptr;
    QMap<QString, QStandardItem*> boardItems; // board key -> item
    QString remoteAddress = "192.168.0.1";
    int remotePort = 502;
    QString localAddress;
    int localPort = 0;
};
