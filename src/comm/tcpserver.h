#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>

class QTcpSocket;

// The server modules dial in to. It identifies each module over the accepted
// socket (board name, user id), enters it in g_tcpServerMap and
// g_tcpServerBoardMap, and performs the remote panels' relayed transactions
// on that socket. Everything runs in the GUI thread and never waits there:
// requests are sent and their replies taken as they arrive.
class TcpServer : public QObject
{
    Q_OBJECT

public:
    TcpServer();
    ~TcpServer() override;

    int startServer(const QString& address, int port);
    // Closes the listener and the modules this server accepted; another
    // server's modules under the same address and port stay connected.
    int stopServer();
    bool isListening() const;
    // The system's reason for the last failed start.
    QString errorText() const;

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
    void registerModule(QTcpSocket* socket, const QString& boardName, const QString& userId);

    QTcpServer server;
    QList<QPointer<QTcpSocket>> accepted;
    QString address;
    int port = 0;
};
