/*
 * Answers every datagram on the bound socket with the greeting and keeps one record per sender in
 * the global UDP server maps, keyed by server "address_port" and client "ip_port". Only the first
 * datagram from a sender emits sigUDPServerBoardFind. startServer must bind before readyRead has
 * anything to read.
 */
#include "comm/udpserver.h"

#include "platform/logcategories.h"

#include "comm/registries.h"

#include <QDebug>
#include <QHostAddress>
#include <QNetworkDatagram>

namespace {
const char greeting[] = "Hello from UDP Server!";
const char boardName[] = "Zemko-41X";
const char userId[] = "DTU001";

// One text per sender, whether the socket reports it as IPv4 or IPv4-mapped IPv6.
QString senderText(const QHostAddress& sender)
{
    bool isIpv4 = false;
    const quint32 ipv4 = sender.toIPv4Address(&isIpv4);
    return isIpv4 ? QHostAddress(ipv4).toString() : sender.toString();
}
}

UdpServer::UdpServer()
{
    connect(&socket, &QUdpSocket::readyRead, this, &UdpServer::readyRead);
}

int UdpServer::startServer(const QString& bindAddress, int bindPort)
{
    // Address and port are kept even when the bind fails; they form the server key of every
    // record.
    address = bindAddress;
    port = bindPort;
    return socket.bind(QHostAddress(address), static_cast<quint16>(port)) ? 0 : -1;
}

void UdpServer::readyRead()
{
    while (socket.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket.receiveDatagram();
        if (!datagram.isValid())
            continue;
        const QString remoteIp = senderText(datagram.senderAddress());
        const int remotePort = datagram.senderPort();
        // The reply goes to the sender's address as the socket reported it, not to the converted
        // text.
        socket.writeDatagram(QByteArray(greeting), datagram.senderAddress(),
                             static_cast<quint16>(remotePort));
        qCDebug(lcComm) << "UdpServer::readyRead Received from" << remoteIp << ":" << remotePort;

        const QString key = address + "_" + QString::number(port);
        const QString clientKey = remoteIp + "_" + QString::number(remotePort);
        QMap<QString, RemoteBoardContext>& boards = g_udpServerBoardMap[key];
        // A sender is announced once: the main window adds a tree row per announcement.
        const bool known = boards.contains(clientKey);
        g_udpServerMap[key].clients[clientKey].udpSocket = &socket;
        // operator[] inserts the record, which is why known is taken before this line. Every
        // datagram refreshes the fields.
        RemoteBoardContext& board = boards[clientKey];
        board.remoteAddress = remoteIp;
        board.remotePort = remotePort;
        board.udpSocket = &socket;
        board.boardName = boardName;
        if (!known)
            emit sigUDPServerBoardFind(address, port, remoteIp, remotePort, boardName, userId);
    }
}
