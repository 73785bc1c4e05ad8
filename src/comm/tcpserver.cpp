#include "comm/tcpserver.h"

#include "platform/logcategories.h"

#include "comm/dialinconnection.h"
#include "comm/registries.h"
#include "comm/remoterelay.h"

#include <QDebug>
#include <QHostAddress>

#include <cstring>

namespace {
// How soon a listener that could not accept (no descriptor free) tries again
// when no connection of its own ends first.
constexpr int acceptRetryMs = 200;
}

TcpServer::TcpServer()
{
    connect(&listener, &DialInListener::descriptorAccepted, this, &TcpServer::accept);
    connect(&listener, &DialInListener::acceptFailed, this, &TcpServer::acceptFailed);
    connect(&poller, &DialInPoller::identified, this, &TcpServer::identified);
    connect(&poller, &DialInPoller::ended, this, &TcpServer::connectionEnded);
    acceptRetry.setSingleShot(true);
    acceptRetry.setInterval(acceptRetryMs);
    connect(&acceptRetry, &QTimer::timeout, &listener, &DialInListener::resume);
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
    shortageTold = false;
    if (!listener.listen(QHostAddress(address), static_cast<quint16>(port))) {
        qCDebug(lcComm) << "TcpServer::startServer Server could not start!" << address << port;
        return -1;
    }
    return 0;
}

int TcpServer::stopServer()
{
    ++run;
    const auto boards = g_tcpServerBoardMap.value(serverKey());
    for (const RemoteBoardContext& board : boards) {
        if (board.connection && board.connection->parent() == this)
            board.connection->close();
    }
    acceptRetry.stop();
    acceptFailing = false;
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
    return listener.errorString();
}

void TcpServer::accept(int descriptor)
{
    acceptFailing = false;
    auto* connection = new DialInConnection(descriptor, ++lastId, run, this);
    connections.insert(connection->id(), connection);
    unidentified.append(connection->id());
    if (unidentified.size() > maxUnidentified)
        connections.value(unidentified.takeFirst())->close();
    poller.watch(connection->id(), connection->relaySocket());
}

// The listener has paused (out of descriptors, most likely). It tries again
// when one of its connections ends or after a short while. Descriptors free
// up one by one, so a shortage comes and goes many times: it is told once a
// start.
void TcpServer::acceptFailed(int error)
{
    if (!shortageTold)
        qCWarning(lcComm) << "TcpServer could not accept a connection on" << address << port << ":"
                          << std::strerror(error);
    shortageTold = true;
    acceptFailing = true;
    acceptRetry.start();
}

void TcpServer::identified(quint64 id, const QString& boardName, const QString& userId)
{
    // Gone already, or closed here to make room for newer connections.
    if (!unidentified.removeOne(id))
        return;
    DialInConnection* connection = connections.value(id);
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
            endedModules.removeOne(board.key());
            if (board->connection)
                board->connection->close();
            board->connection = connection;
            lendRelaySocket(*board->relay, connection->relaySocket());
            g_tcpServerMap[key].clients[board.key()].connection = connection;
            return;
        }
    }

    const QString clientKey = remoteIp + "_" + QString::number(remotePort);
    endedModules.removeOne(clientKey);
    g_tcpServerMap[key].clients[clientKey].connection = connection;
    RemoteBoardContext& board = boards[clientKey];
    board.remoteAddress = remoteIp;
    board.remotePort = remotePort;
    board.connection = connection;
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
    unidentified.removeOne(id);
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
    dropModulesEndedLongAgo();
    if (acceptFailing)
        listener.resume();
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
    while (endedModules.size() > maxEndedModules) {
        const QString clientKey = endedModules.takeFirst();
        emit sigTCPServerBoardDropped(key, clientKey);
        // What the receiver left (no tree listens) goes here.
        const auto server = g_tcpServerMap.find(key);
        if (server != g_tcpServerMap.end())
            server->clients.remove(clientKey);
        const auto remaining = g_tcpServerBoardMap.find(key);
        if (remaining != g_tcpServerBoardMap.end())
            remaining->remove(clientKey);
    }
}
