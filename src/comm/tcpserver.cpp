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
    connect(&server, &DialInListener::descriptorAccepted, this, &TcpServer::accept);
    connect(&server, &DialInListener::acceptFailed, this, &TcpServer::acceptFailed);
    connect(&poller, &DialInPoller::identified, this, &TcpServer::identified);
    connect(&poller, &DialInPoller::ended, this, &TcpServer::connectionEnded);
    acceptRetry.setSingleShot(true);
    acceptRetry.setInterval(acceptRetryMs);
    connect(&acceptRetry, &QTimer::timeout, &server, &DialInListener::resume);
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
    if (!server.listen(QHostAddress(address), static_cast<quint16>(port))) {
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
        if (board.tcpSocket && board.tcpSocket->parent() == this)
            board.tcpSocket->close();
    }
    acceptRetry.stop();
    acceptFailing = false;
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
    return server.errorString();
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
    unidentified.removeOne(id);
    qCDebug(lcComm) << "Client disconnected";
    const auto boards = g_tcpServerBoardMap.constFind(serverKey());
    if (boards != g_tcpServerBoardMap.constEnd()) {
        for (const RemoteBoardContext& board : *boards) {
            if (board.tcpSocket == connection)
                lendRelaySocket(*board.relay, nullptr);
        }
    }
    delete connection;
    if (acceptFailing)
        server.resume();
}
