#include "comm/tcpserver.h"

#include "comm/asynctcpsocketmaster.h"
#include "comm/mbapframe.h"
#include "comm/registertext.h"
#include "comm/registries.h"
#include "comm/remoterelay.h"
#include "comm/tcpsocketmaster.h"

#include <QDebug>
#include <QHostAddress>
#include <QTcpSocket>

namespace {
constexpr int boardNameRegister = 2000;
constexpr int userIdRegister = 2016;
constexpr int nameRegisters = 16;

// Reads one 16-register name; `done` gets false when the module did not answer.
void readName(QTcpSocket* socket, int firstRegister, std::function<void(bool, const QString&)> done)
{
    AsyncTcpSocketMaster::of(socket)->exchange(
        tcpRequestFrame(3, firstRegister, nameRegisters), 0, QString(),
        [done = std::move(done)](bool ok, const QByteArray& reply) {
            quint16 registers[nameRegisters] = {};
            if (ok)
                decodeRegisters(reply, nameRegisters, registers);
            done(ok, ok ? registersToText(registers, nameRegisters) : QString());
        });
}

// The request frame of a relayed transaction, its data from the request's images.
QByteArray relayedFrame(const RelayRequest& request)
{
    switch (request.funcType) {
    case RelayReadRegisters:
        return tcpRequestFrame(3, request.addr, request.nb);
    case RelayWriteRegisters:
        return tcpRequestFrame(16, request.addr, request.nb, request.registers);
    case RelayReadBits:
        return tcpRequestFrame(1, request.addr, request.nb);
    case RelayWriteBits:
        return tcpRequestFrame(15, request.addr, request.nb, nullptr, request.bits);
    case RelayReadInputBits:
        return tcpRequestFrame(2, request.addr, request.nb);
    }
    return QByteArray();
}

// Lets the socket take in what has already arrived (a zero-time wait): an
// end of stream the event loop has not seen yet, or a reply to a request
// under way, which unread would make closing reset the connection.
void takeArrivedInput(QTcpSocket* socket)
{
    socket->waitForReadyRead(0);
}

// A module's earlier connection may have ended before the event loop saw it
// (its new connection is handled first).
bool stillConnected(QTcpSocket* socket)
{
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return false;
    takeArrivedInput(socket);
    return socket->state() == QAbstractSocket::ConnectedState;
}
}

TcpServer::TcpServer()
{
    connect(&server, &QTcpServer::newConnection, this, &TcpServer::newConnection);
}

TcpServer::~TcpServer()
{
    stopServer();
    // While this object is whole: a connection still being identified may
    // call back into it as it ends.
    for (const QPointer<QTcpSocket>& socket : accepted)
        delete socket.data();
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
        qDebug() << "TcpServer::startServer Server could not start!" << address << port;
        return -1;
    }
    return 0;
}

int TcpServer::stopServer()
{
    const auto boards = g_tcpServerBoardMap.value(serverKey());
    for (const RemoteBoardContext& board : boards) {
        if (board.tcpSocket && accepted.contains(board.tcpSocket)) {
            takeArrivedInput(board.tcpSocket);
            board.tcpSocket->close();
        }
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

void TcpServer::newConnection()
{
    QTcpSocket* socket = server.nextPendingConnection();
    if (!socket)
        return;
    connect(socket, &QTcpSocket::disconnected, this, &TcpServer::socketDisconnected);
    accepted.removeAll(nullptr);
    accepted.append(socket);

    // A connection that cannot tell its board name is no module; it stays
    // open, unregistered, until the peer closes it.
    const QPointer<QTcpSocket> guarded(socket);
    readName(socket, boardNameRegister, [this, guarded](bool ok, const QString& boardName) {
        if (!ok || !guarded)
            return;
        readName(guarded, userIdRegister, [this, guarded, boardName](bool, const QString& userId) {
            if (guarded)
                registerModule(guarded, boardName, userId);
        });
    });
}

void TcpServer::registerModule(QTcpSocket* socket, const QString& boardName, const QString& userId)
{
    const QString remoteIp = QHostAddress(socket->peerAddress().toIPv4Address()).toString();
    const int remotePort = socket->peerPort();
    qDebug() << "TcpServer::newConnection Client IP:" << remoteIp << "Client Port:" << remotePort;

    const QString key = serverKey();
    QMap<QString, RemoteBoardContext>& boards = g_tcpServerBoardMap[key];
    // A module that connects again takes over its earlier entry, so its tree
    // item, panel and relay stay: same address, board name and user id, and
    // the entry's connection gone. Without a user id, modules of one model
    // behind one router cannot be told apart, so none takes over.
    for (auto board = boards.begin(); board != boards.end() && !userId.isEmpty(); ++board) {
        if (board->remoteAddress == remoteIp && board->boardName == boardName && board->userId == userId
            && !stillConnected(board->tcpSocket)) {
            board->tcpSocket = socket;
            g_tcpServerMap[key].clients[board.key()].tcpSocket = socket;
            return;
        }
    }

    const QString clientKey = remoteIp + "_" + QString::number(remotePort);
    g_tcpServerMap[key].clients[clientKey].tcpSocket = socket;
    RemoteBoardContext& board = boards[clientKey];
    board.remoteAddress = remoteIp;
    board.remotePort = remotePort;
    board.tcpSocket = socket;
    board.boardName = boardName;
    board.userId = userId;
    emit sigTCPServerBoardFind(address, port, remoteIp, remotePort, boardName, userId);
}

// The registries hold guarded pointers, which read as null once the socket is gone.
void TcpServer::socketDisconnected()
{
    auto* socket = qobject_cast<QTcpSocket*>(sender());
    if (!socket)
        return;
    qDebug() << "Client disconnected";
    socket->deleteLater();
}

void TcpServer::slotRemoteFunction(int func_type, QString id, int addr, int nb, int flag)
{
    const QStringList parts = id.split("_");
    if (parts.size() != 2 || func_type < RelayReadRegisters || func_type > RelayReadInputBits)
        return;
    const auto boards = g_tcpServerBoardMap.constFind(serverKey());
    if (boards == g_tcpServerBoardMap.constEnd())
        return;
    const auto board = boards->constFind(id);
    if (board == boards->constEnd())
        return;

    const std::shared_ptr<RemoteRelayState> relay = board->relay;
    auto request = std::make_shared<RelayRequest>();
    if (!takeRelayRequest(*relay, func_type, addr, nb, *request))
        return;
    // A module without a connection fails at once instead of letting the
    // worker wait out its time.
    if (!board->tcpSocket) {
        finishRelayRequest(*relay, *request, false);
        return;
    }
    AsyncTcpSocketMaster::of(board->tcpSocket)
        ->exchange(relayedFrame(*request), flag, parts.first(), [relay, request](bool ok, const QByteArray& reply) {
            if (ok && request->funcType == RelayReadRegisters)
                decodeRegisters(reply, request->nb, request->registers);
            if (ok && (request->funcType == RelayReadBits || request->funcType == RelayReadInputBits))
                decodeBits(reply, request->nb, request->bits);
            finishRelayRequest(*relay, *request, ok);
        });
}
