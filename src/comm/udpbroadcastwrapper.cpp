#include "comm/udpbroadcastwrapper.h"

#include "app/logcategories.h"

#include "comm/searchreply.h"

#include <QDebug>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QUdpSocket>

namespace {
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

void UdpBroadCastWrapper::setup(const QString& address, int searchPort)
{
    socket->close();
    localAddress = address;
    destPort = static_cast<quint16>(searchPort);
    socket->bind(QHostAddress(localAddress), 0);
}

void UdpBroadCastWrapper::sendSearch()
{
    socket->writeDatagram(buildSearchRequest(), QHostAddress::Broadcast, destPort);
}

void UdpBroadCastWrapper::close()
{
    socket->close();
}

void UdpBroadCastWrapper::slotreadyRead()
{
    while (socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket->receiveDatagram();
        const QByteArray bytes = datagram.data();
        if (!datagram.isValid() || !isSearchReply(bytes))
            continue;
        const QString name = searchReplyName(bytes);
        const QString ip = datagram.senderAddress().toString();
        emit sigFindBoard(name, ip);
        qCDebug(lcComm).noquote() << "UdpBroadCastWrapper::slotreadyRead" << hexDump(bytes) << name << ip;
    }
}
