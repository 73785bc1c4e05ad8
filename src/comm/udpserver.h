#pragma once

#include <QObject>
#include <QString>
#include <QUdpSocket>

// A UDP server for modules: answers every datagram with a fixed greeting and
// lists each sender once as a Zemko-41X module in g_udpServerMap and
// g_udpServerBoardMap. Runs in the GUI thread.
class UdpServer : public QObject
{
    Q_OBJECT

public:
    UdpServer();

    int startServer(const QString& address, int port);

signals:
    void sigUDPServerBoardFind(QString serverIP, int serverPort, QString remoteIP,
                               int remotePort, QString boardName, QString userid);

private slots:
    void readyRead();

private:
    QUdpSocket socket;
    QString address;
    int port = 0;
};
