#include "comm/tcpserver.h"

#include "platform/logcategories.h"

#include "comm/dialinconnection.h"
#include "comm/registries.h"
#include "comm/remoterelay.h"

#include <QDebug>
#include <QHostAddress>

TcpServer::TcpServer()
{
    connect(&server, &DialInListener::descriptorAccepted, this, &TcpServer::accept);
}

TcpServer::~TcpServer()
{
    stopServer();
    for (const QPointer<DialInConnection>& connection : accepted)
        delete connection.data();
}

QString TcpServer::serverKey() const
{
    return address + "_" + QString::number(port);
}

int TcpServer::startServer(const QString& listenAddress, int listenPort)
{
    address = listenAddress;
    port = listenPort;
    if (!server.listen(QHostAddress(address), static_cast<quint16>(port))) {
        qCDebug(lcComm) << "TcpServer::startServer Server could not start!" << address << port;
        return -1;
    }
    return 0;
}

int TcpServer::stopServer()
{
    const auto boards = g_tcpServerBoardMap.value(serverKey());
    for (const RemoteBoardContext& board : boards) {
        if (board.tcpSocket && accepted.contains(board.tcpSocket))
            board.tcpSocket->close();
    }
    accepted.removeAll(nullptr);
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

void TcpServer::accept(qintptr descriptor)
{
    auto* connection = new DialInConnection(int(descriptor), this);
    connect(connection, &DialInConnection::identified, this,
            [this, connection](const QString& boardName, const QString& userId) {
                registerModule(connection, boardName, userId);
            });
    connect(connection, &QThread::finished, this, &TcpServer::connectionEnded);
    accepted.removeAll(nullptr);
    accepted.append(connection);
    connection->start();
}

void TcpServer::registerModule(DialInConnection* connection, const QString& boardName, const QString& userId)
{
    const QString remoteIp = connection->peerAddress();
    const int remotePort = connection->peerPort();
    qCDebug(lcComm) << "TcpServer::newConnection Client IP:" << remoteIp << "Client Port:" << remotePort;

    const QString key = serverKey();
    QMap<QString, RemoteBoardContext>& boards = g_tcpServerBoardMap[key];
    // A module that connects again takes over its earlier entry, so its tree
    // item, panel and relay stay: same address, board name and user id, and
    // the entry's connection gone. Without a user id, modules of one model
    // behind one router cannot be told apart, so none takes over.
    for (auto board = boards.begin(); board != boards.end() && !userId.isEmpty(); ++board) {
        if (board->remoteAddress == remoteIp && board->boardName == boardName && board->userId == userId
            && !(board->tcpSocket && board->tcpSocket->isOpen())) {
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
void TcpServer::connectionEnded()
{
    auto* connection = qobject_cast<DialInConnection*>(sender());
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
    connection->deleteLater();
}
