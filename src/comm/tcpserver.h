#pragma once

#include <QObject>
#include <QString>
#include <QTcpServer>

// The server modules dial in to. It identifies each module over the accepted
// socket (board name, user id), enters it in g_tcpServerMap and
// g_tcpServerBoardMap, and performs the remote panels' relayed transactions
// on that socket. Everything runs in the GUI thread.
class TcpServer : public QObject
{
    Q_OBJECT

public:
    TcpServer();
    ~TcpServer() override;

    int startServer(const QString& address, int port);
    int stopServer();
    bool isListening() const;

signals:
    void sigTCPServerBoardFind(QString serverIP, int serverPort, QString remoteIP,
                               int remotePort, QString boardName, QString userid);

public slots:
    void newConnection();
    void socketDisconnected();
    // Serves the request the module's worker posted in its relay state
    // (remoterelay.h); id is the module's client key.
    void slotRemoteFunction(int func_type, QString id, int addr, int nb, int flag);

private:
    QString serverKey() const;

    QTcpServer server;
    QString address;
    int port = 0;
};
