#pragma once

#include "comm/dialinlistener.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class DialInConnection;

// The server modules dial in to. Each accepted connection identifies its
// module on a thread of its own (board name, user id); the server then enters
// the module in g_tcpServerMap and g_tcpServerBoardMap and lends the
// connection to the module's relay, on which the remote panels' workers make
// their transactions themselves. Nothing here waits in the GUI thread.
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

private:
    void accept(qintptr descriptor);
    void connectionEnded();
    QString serverKey() const;
    void registerModule(DialInConnection* connection, const QString& boardName, const QString& userId);

    DialInListener server;
    QList<QPointer<DialInConnection>> accepted;
    QString address;
    int port = 0;
};
