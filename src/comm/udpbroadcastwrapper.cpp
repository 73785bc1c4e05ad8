/*
 * Searches for modules by UDP broadcast. setup binds one socket to a chosen local IPv4 address,
 * sendSearch broadcasts the request from it to destPort, and slotreadyRead turns each reply that
 * passes isSearchReply into sigFindBoard, with the name from the reply and the sender's address.
 * setup must succeed before sendSearch, and errorText holds the reason for the latest failure.
 */
#include "comm/udpbroadcastwrapper.h"

#include "platform/logcategories.h"

#include "comm/searchreply.h"

#include <QDebug>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QUdpSocket>

namespace {
// Gives two lowercase hex digits and a space per byte, trailing space included: bytes 0x01 0xab
// give "01 ab ".
QString hexDump(const QByteArray& bytes)
{
    QString dump;
    for (const char byte : bytes)
        dump += QString::asprintf("%02x ", static_cast<quint8>(byte));
    return dump;
}
}

UdpBroadCastWrapper::UdpBroadCastWrapper()
    : socket(new QUdpSocket(this))
{
    connect(socket, &QUdpSocket::readyRead, this, &UdpBroadCastWrapper::slotreadyRead);
}

UdpBroadCastWrapper::~UdpBroadCastWrapper()
{
    socket->close();
    delete socket;
}

// An unbound socket would send by whatever interface the routes pick: the
// search would reach a network the user did not choose.
int UdpBroadCastWrapper::setup(const QString& address, int searchPort)
{
    // Closing first lets setup be called again to move to another address. A failed setup leaves
    // the socket closed, so sendSearch then refuses.
    socket->close();
    localAddress = address;
    destPort = static_cast<quint16>(searchPort);
    errorText.clear();
    const QHostAddress local(localAddress);
    if (local.protocol() != QAbstractSocket::IPv4Protocol) {
        errorText = "不是IPv4地址";
        return -1;
    }
    // Port 0 lets the system pick the local port, and replies come back to it.
    if (!socket->bind(local, 0)) {
        errorText = socket->errorString();
        socket->close();
        return -1;
    }
    return 0;
}

int UdpBroadCastWrapper::sendSearch()
{
    if (socket->state() != QAbstractSocket::BoundState) {
        errorText = "未绑定本机地址";
        return -1;
    }
    if (socket->writeDatagram(buildSearchRequest(), QHostAddress::Broadcast, destPort) < 0) {
        errorText = socket->errorString();
        return -1;
    }
    return 0;
}

void UdpBroadCastWrapper::close()
{
    socket->close();
}

void UdpBroadCastWrapper::slotreadyRead()
{
    // Drains every pending datagram, since one readyRead may stand for several. Datagrams that are
    // not search replies are skipped without a trace.
    while (socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket->receiveDatagram();
        const QByteArray bytes = datagram.data();
        if (!datagram.isValid() || !isSearchReply(bytes))
            continue;
        const QString name = searchReplyName(bytes);
        // The address comes from the datagram's sender, not from its payload.
        const QString ip = datagram.senderAddress().toString();
        emit sigFindBoard(name, ip);
        qCDebug(lcComm).noquote() << "UdpBroadCastWrapper::slotreadyRead" << hexDump(bytes) << name << ip;
    }
}
