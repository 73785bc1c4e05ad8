#pragma once

#include "comm/dialinpoller.h"
#include "comm/pausinglistener.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

class DialInConnection;

// The server modules dial in to. A DialInPoller identifies each accepted
// connection's module (board name, user id) and sees the connection end, for
// all of them on one thread; the server then enters the module in
// g_tcpServerMap and g_tcpServerBoardMap and lends the connection to the
// module's relay, on which the remote panels' workers make their
// transactions themselves. Nothing here waits in the GUI thread.
class TcpServer : public QObject
{
    Q_OBJECT

public:
    // Connections never identified that are kept open at most; beyond that
    // the oldest of them is closed first. When no descriptor is free, the
    // oldest of any server's is closed to let the newcomer in.
    static constexpr int maxUnidentified = 256;
    // Modules whose connection ended and whose panel is not open, kept listed
    // at most; beyond that the one whose connection ended first goes, entry
    // and row. Modules that come and go would otherwise pile up without end.
    static constexpr int maxEndedModules = 256;

    TcpServer();
    ~TcpServer() override;

    int startServer(const QString& address, int port);
    // Closes the listener and every connection this server accepted,
    // identified or not; another server's modules under the same address and
    // port stay connected. A module whose identification ends afterwards is
    // closed, not listed.
    int stopServer();
    bool isListening() const;
    // The system's reason for the last failed start.
    QString errorText() const;

signals:
    void sigTCPServerBoardFind(QString serverIP, int serverPort, QString remoteIP,
                               int remotePort, QString boardName, QString userid);
    // A module ended long ago goes to make room: the receiver removes its row
    // now, before the server drops what is left of its records.
    void sigTCPServerBoardDropped(QString serverKey, QString clientKey);
    // A module's records have moved to another client key (its connection
    // comes from another port, or a newcomer took its address and port): the
    // receiver shows its row with the new key and the records' address.
    void sigTCPServerBoardMoved(QString serverKey, QString clientKey);

private:
    void accept(int descriptor);
    void acceptFailed(int error);
    void identified(quint64 id, const QString& boardName, const QString& userId);
    void connectionEnded(quint64 id);
    QString serverKey() const;
    void registerModule(DialInConnection* connection, const QString& boardName, const QString& userId);
    QString keyOfSameModule(const QString& remoteIp, const QString& boardName, const QString& userId) const;
    void vacate(const QString& clientKey);
    void moveModule(const QString& from, const QString& to);
    void dropModulesEndedLongAgo();
    void dropModule(const QString& clientKey);

    PausingListener listener{"TcpServer"};
    DialInPoller poller;
    QMap<quint64, DialInConnection*> connections; // by id, the order of acceptance
    QStringList endedModules; // client keys, the earliest end first
    quint64 lastId = 0;
    int generation = 0; // counts the stops
    int setAside = 0; // entries moved off a newcomer's address and port
    QString startFailure;
    QString address;
    int port = 0;
};
