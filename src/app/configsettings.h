#pragma once

#include "platform/defaultfolder.h"

#include <QString>

// The user settings kept in config.json.
struct ConfigSettings
{
    QString dataPath = platformDefaultFolder();
    QString logPath = platformDefaultFolder();
    QString packetPath = platformDefaultFolder();
    QString picturePath = platformDefaultFolder();
    QString themeColor = "blacksoft";
    int saveDataType = 2; // 1 a file per month, 2 per day, 3 per hour
    QString dataPlaybackPath;
    QString searchIp;
    QString tcpClient = "192.168.0.1:502";
    QString tcpServer;
    QString udpClientRemote = "192.168.0.1:502";
    QString udpClientLocal;
    QString adjustIp = "192.168.0.1:60000";
};
