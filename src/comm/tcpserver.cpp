#include "comm/tcpserver.h"

#include "app/logcategories.h"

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

// Reads one 16-register name; false when the module did not answer.
bool readName(QTcpSocket* socket, int firstRegister, QString& text)
{
    quint16 registers[nameRegisters] = {};
    if (tcpReadRegisters(socket, firstRegister, nameRegisters, registers, 0, QString()) != 0)
        return false;
    text = registersToText(registers, nameRegisters);
    return true;
}

bool performRelayed(QTcpSocket* socket, RelayRequest& request, int flag, const QString& tag)
{
    switch (request.funcType) {
    case RelayReadRegisters:
        return tcpReadRegisters(socket, request.addr, request.nb, request.registers, flag, tag) == 0;
    case RelayWriteRegisters:
        return tcpWriteRegisters(socket, request.addr, request.nb, request.registers, flag, tag) == 0;
    case RelayReadBits:
        return tcpReadBits(socket, request.addr, request.nb, request.bits, flag, tag) == 0;
    case RelayWriteBits:
        return tcpWriteBits(socket, request.addr, request.nb, request.bits, flag, tag) == 0;
    case RelayReadInputBits:
        return tcpReadInputBits(socket, request.addr, request.nb, request.bits, flag, tag) == 0;
    }
    return false;
}

// A module's earlier connection may have ended before the event loop saw it
// (its new connection is handled first): a zero-time wait lets the socket
// notice an end of stream that has already arrived.
bool stillConnected(QTcpSocket* socket)
{
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return false;
    socket->waitForReadyRead(0);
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
    QString boardName;
    if (!readName(socket, boardNameRegister, boardName))
        return;
    QString userId;
    readName(socket, userIdRegister, userId);

    const QString remoteIp = QHostAddress(socket->peerAddress().toIPv4Address()).toString();
    const int remotePort = socket->peerPort();
    qCDebug(lcComm) << "TcpServer::newConnection Client IP:" << remoteIp << "Client Port:" << remotePort;

    const QString key = serverKey();
    QMap<QString, RemoteBoardContext>& boards = g_tcpServerBoardMap[key];
    // A module that connects again takes over its earlier entry (same address
    // and board name, connection gone): its tree item, panel and relay stay.
    for (auto board = boards.begin(); board != boards.end(); ++board) {
        if (board->remoteAddress == remoteIp && board->boardName == boardName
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
    emit sigTCPServerBoardFind(address, port, remoteIp, remotePort, boardName, userId);
}

// The registries hold guarded pointers, which read as null once the socket is gone.
void TcpServer::socketDisconnected()
{
    auto* socket = qobject_cast<QTcpSocket*>(sender());
    if (!socket)
        return;
    qCDebug(lcComm) << "Client disconnected";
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
    const QPointer<QTcpSocket> socket = board->tcpSocket;
    RelayRequest request;
    if (!takeRelayRequest(*relay, func_type, addr, nb, request))
        return;
    // A module without a connection fails at once instead of letting the
    // worker wait out its polls.
    const bool succeeded = socket && performRelayed(socket, request, flag, parts.first());
    finishRelayRequest(*relay, request, succeeded);
}
