#include "comm/tcpserver.h"

#include "platform/logcategories.h"

#include "comm/dialinconnection.h"
#include "comm/registries.h"
#include "comm/remoterelay.h"
#include "comm/unidentifiedconnections.h"

#include <QDebug>
#include <QHostAddress>

#include <cerrno>
#include <cstring>

TcpServer::TcpServer()
{
    connect(&server, &PausingListener::descriptorAccepted, this, &TcpServer::accept);
    connect(&server, &PausingListener::acceptFailed, this, &TcpServer::acceptFailed);
    connect(&poller, &DialInPoller::identified, this, &TcpServer::identified);
    connect(&poller, &DialInPoller::ended, this, &TcpServer::connectionEnded);
}

// The connections are children: they close when they go.
TcpServer::~TcpServer()
{
    stopServer();
}

QString TcpServer::serverKey() const
{
    return address + "_" + QString::number(port);
}

int TcpServer::startServer(const QString& listenAddress, int listenPort)
{
    address = listenAddress;
    port = listenPort;
    // Without its poller no connection would ever be identified nor closed.
    if (!poller.open())
        startFailure = std::strerror(errno);
    else if (!server.listen(QHostAddress(address), static_cast<quint16>(port)))
        startFailure = server.errorString();
    else
        return 0;
    qCDebug(lcComm) << "TcpServer::startServer Server could not start!" << address << port;
    return -1;
}

int TcpServer::stopServer()
{
    ++run;
    const auto boards = g_tcpServerBoardMap.value(serverKey());
    for (const RemoteBoardContext& board : boards) {
        if (board.tcpSocket && board.tcpSocket->parent() == this)
            board.tcpSocket->close();
    }
    if (server.isListening())
        server.close();
    return 0;
}

bool TcpServer::isListening() const
{
    return server.isListening();
}

QString TcpServer::errorText() const
{
    return startFailure;
}

void TcpServer::accept(int descriptor)
{
    auto* connection = new DialInConnection(descriptor, ++lastId, run, this);
    connections.insert(connection->id(), connection);
    UnidentifiedConnections::add(connection);
    if (UnidentifiedConnections::countOf(this) > maxUnidentified)
        UnidentifiedConnections::closeOldest(this);
    poller.watch(connection->id(), connection->relaySocket());
}

// The listener has paused. Out of descriptors, silent clients (of any
// server) would keep a module out for as long as they stay: the oldest of
// them goes, and the listener accepts again once its descriptor is free.
void TcpServer::acceptFailed(int error)
{
    if (error == EMFILE || error == ENFILE)
        UnidentifiedConnections::closeOldest();
}

void TcpServer::identified(quint64 id, const QString& boardName, const QString& userId)
{
    DialInConnection* connection = connections.value(id);
    // Gone already, or closed to make room for newer connections.
    if (!connection || !UnidentifiedConnections::remove(connection))
        return;
    if (connection->serverRun() != run) {
        connection->close();
        return;
    }
    registerModule(connection, boardName, userId);
}

void TcpServer::registerModule(DialInConnection* connection, const QString& boardName, const QString& userId)
{
    const QString remoteIp = connection->peerAddress();
    const int remotePort = connection->peerPort();
    qCDebug(lcComm) << "TcpServer::newConnection Client IP:" << remoteIp << "Client Port:" << remotePort;

    const QString key = serverKey();
    QMap<QString, RemoteBoardContext>& boards = g_tcpServerBoardMap[key];
    // A module that connects again takes over its earlier entry, so its tree
    // item, panel and relay stay: same address, board name and user id. Its
    // old connection may still look open (a module that lost power sends no
    // FIN), so it is closed here. Without a user id, modules of one model
    // behind one router cannot be told apart, so none takes over.
    for (auto board = boards.begin(); board != boards.end() && !userId.isEmpty(); ++board) {
        if (board->remoteAddress == remoteIp && board->boardName == boardName && board->userId == userId) {
            if (board->tcpSocket)
                board->tcpSocket->close();
            board->tcpSocket = connection;
            lendRelaySocket(*board->relay, connection->relaySocket());
            g_tcpServerMap[key].clients[board.key()].tcpSocket = connection;
            return;
        }
    }

    const QString clientKey = remoteIp + "_" + QString::number(remotePort);
    g_tcpServerMap[key].clients[clientKey].tcpSocket = connection;
    RemoteBoardContext& board = boards[clientKey];
    board.remoteAddress = remoteIp;
    board.remotePort = remotePort;
    board.tcpSocket = connection;
    board.boardName = boardName;
    board.userId = userId;
    lendRelaySocket(*board.relay, connection->relaySocket());
    emit sigTCPServerBoardFind(address, port, remoteIp, remotePort, boardName, userId);
}

// The registries hold guarded pointers, which read as null once the
// connection is gone; its relay fails at once until the module is back.
void TcpServer::connectionEnded(quint64 id)
{
    DialInConnection* connection = connections.take(id);
    if (!connection)
        return;
    qCDebug(lcComm) << "Client disconnected";
    const auto boards = g_tcpServerBoardMap.constFind(serverKey());
    if (boards != g_tcpServerBoardMap.constEnd()) {
        for (const RemoteBoardContext& board : *boards) {
            if (board.tcpSocket == connection)
                lendRelaySocket(*board.relay, nullptr);
        }
    }
    delete connection;
    PausingListener::descriptorFreed();
}
