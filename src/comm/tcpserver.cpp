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
    connect(&listener, &PausingListener::descriptorAccepted, this, &TcpServer::accept);
    connect(&listener, &PausingListener::acceptFailed, this, &TcpServer::acceptFailed);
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
    else if (!listener.listen(QHostAddress(address), static_cast<quint16>(port)))
        startFailure = listener.errorString();
    else
        return 0;
    qCDebug(lcComm) << "TcpServer::startServer Server could not start!" << address << port;
    return -1;
}

int TcpServer::stopServer()
{
    ++generation;
    // Identified or not: a stopped server keeps no connection open.
    for (DialInConnection* connection : qAsConst(connections))
        connection->close();
    if (listener.isListening())
        listener.close();
    return 0;
}

bool TcpServer::isListening() const
{
    return listener.isListening();
}

QString TcpServer::errorText() const
{
    return startFailure;
}

void TcpServer::accept(int descriptor)
{
    auto* connection = new DialInConnection(descriptor, ++lastId, generation, this);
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
    if (connection->serverGeneration() != generation) {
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
    const QString clientKey = remoteIp + "_" + QString::number(remotePort);
    const QString earlierKey = keyOfSameModule(remoteIp, boardName, userId);
    if (earlierKey != clientKey)
        vacate(clientKey);
    // The module's own entry when it comes back, so its row, panel and relay
    // stay; its old connection may still look open (a module that lost power
    // sends no FIN), so it is closed here.
    const QString entryKey = earlierKey.isEmpty() ? clientKey : earlierKey;
    endedModules.removeOne(entryKey);
    RemoteBoardContext& board = g_tcpServerBoardMap[key][entryKey];
    if (board.connection)
        board.connection->close();
    g_tcpServerMap[key].clients[entryKey].connection = connection;
    board.remoteAddress = remoteIp;
    board.remotePort = remotePort;
    board.connection = connection;
    board.boardName = boardName;
    board.userId = userId;
    lendRelaySocket(*board.relay, connection->relaySocket());
    // A module back from another port: its entry and row follow that port.
    if (earlierKey.isEmpty())
        emit sigTCPServerBoardFind(address, port, remoteIp, remotePort, boardName, userId);
    else if (earlierKey != clientKey)
        moveModule(earlierKey, clientKey);
}

// Only a module with the same address, board name and user id is the same
// module. Without a user id, modules of one model behind one router cannot be
// told apart, so none is.
QString TcpServer::keyOfSameModule(const QString& remoteIp, const QString& boardName, const QString& userId) const
{
    const auto boards = g_tcpServerBoardMap.constFind(serverKey());
    if (userId.isEmpty() || boards == g_tcpServerBoardMap.constEnd())
        return QString();
    for (auto board = boards->constBegin(); board != boards->constEnd(); ++board) {
        if (board->remoteAddress == remoteIp && board->boardName == boardName && board->userId == userId)
            return board.key();
    }
    return QString();
}

// Another module's connection comes from the address and port an entry is
// keyed by. An entry follows its connection's port, and no two connections
// share address and port: the entry's connection has ended, seen or not yet.
// Without a panel the entry goes, row and all; with one it stays, under a key
// no connection has, until the user deletes it or its module comes back.
void TcpServer::vacate(const QString& clientKey)
{
    const auto boards = g_tcpServerBoardMap.constFind(serverKey());
    if (boards == g_tcpServerBoardMap.constEnd())
        return;
    const auto board = boards->constFind(clientKey);
    if (board == boards->constEnd())
        return;
    if (board->connection)
        board->connection->close();
    if (board->panel)
        moveModule(clientKey, clientKey + "_" + QString::number(++setAside));
    else
        dropModule(clientKey);
}

void TcpServer::moveModule(const QString& from, const QString& to)
{
    const QString key = serverKey();
    QMap<QString, RemoteBoardContext>& boards = g_tcpServerBoardMap[key];
    boards.insert(to, boards.take(from));
    QMap<QString, ServerClientInfo>& clients = g_tcpServerMap[key].clients;
    clients.insert(to, clients.take(from));
    const int ended = endedModules.indexOf(from);
    if (ended >= 0)
        endedModules[ended] = to;
    emit sigTCPServerBoardMoved(key, to);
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
        for (auto board = boards->constBegin(); board != boards->constEnd(); ++board) {
            if (board->connection == connection) {
                lendRelaySocket(*board->relay, nullptr);
                endedModules.append(board.key());
            }
        }
    }
    delete connection;
    PausingListener::descriptorFreed();
    dropModulesEndedLongAgo();
}

void TcpServer::dropModulesEndedLongAgo()
{
    const QString key = serverKey();
    // Entries deleted, taken over or opened in a panel since their end no
    // longer count; a panel stays until its module is deleted.
    const auto boards = g_tcpServerBoardMap.constFind(key);
    QStringList stillEnded;
    if (boards != g_tcpServerBoardMap.constEnd()) {
        for (const QString& clientKey : qAsConst(endedModules)) {
            const auto board = boards->constFind(clientKey);
            if (board != boards->constEnd() && !board->connection && !board->panel)
                stillEnded.append(clientKey);
        }
    }
    endedModules = stillEnded;
    while (endedModules.size() > maxEndedModules)
        dropModule(endedModules.takeFirst());
}

void TcpServer::dropModule(const QString& clientKey)
{
    const QString key = serverKey();
    endedModules.removeOne(clientKey);
    emit sigTCPServerBoardDropped(key, clientKey);
    // What the receiver left (no tree listens) goes here.
    const auto server = g_tcpServerMap.find(key);
    if (server != g_tcpServerMap.end())
        server->clients.remove(clientKey);
    const auto remaining = g_tcpServerBoardMap.find(key);
    if (remaining != g_tcpServerBoardMap.end())
        remaining->remove(clientKey);
}
