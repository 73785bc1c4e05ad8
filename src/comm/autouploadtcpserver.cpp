/*
 * Accepts descriptors from a PausingListener, wraps each in a QTcpSocket with its own framer, and
 * turns reads into raw and framed signals. The connections list orders sockets by silence and the
 * states hash holds each one's framer and heard flag; both always gain and lose a socket together.
 * At maxConnections a newcomer closes the front entry.
 */
#include "comm/autouploadtcpserver.h"

#include "platform/logcategories.h"

#include <QDebug>
#include <QHostAddress>
#include <QTcpSocket>

#include <algorithm>

#include <unistd.h>

AutoUpLoadTcpServer::AutoUpLoadTcpServer()
{
    connect(&listener, &PausingListener::descriptorAccepted, this, &AutoUpLoadTcpServer::newConnection);
}

AutoUpLoadTcpServer::~AutoUpLoadTcpServer()
{
    stopServer();
}

int AutoUpLoadTcpServer::startServer(const QString& listenAddress, int listenPort)
{
    address = listenAddress;
    port = listenPort;
    // Reset so the over-limit warning is logged once per start.
    boundTold = false;
    // Returns -1 when the address cannot be bound, 0 otherwise.
    if (!listener.listen(QHostAddress(address), static_cast<quint16>(port))) {
        qCDebug(lcComm) << "AutoUpLoadTcpServer::startServer Server could not start!" << address << port;
        return -1;
    }
    return 0;
}

int AutoUpLoadTcpServer::stopServer()
{
    // on_close removes each entry as its socket disconnects.
    const QList<QTcpSocket*> sockets = connections;
    for (QTcpSocket* socket : sockets)
        socket->close();
    if (listener.isListening())
        listener.close();
    return 0;
}

void AutoUpLoadTcpServer::setFrameLayout(int first, int count)
{
    firstChannel = first;
    wordCount = count;
}

void AutoUpLoadTcpServer::newConnection(int descriptor)
{
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        ::close(descriptor);
        delete socket;
        return;
    }
    if (connections.size() == maxConnections) {
        if (!boundTold)
            qCWarning(lcComm) << "AutoUpLoadTcpServer keeps at most" << maxConnections
                              << "connections open on" << address << port << ": closing the one silent longest";
        boundTold = true;
        // Taken off the list here; its states entry goes in on_close.
        connections.takeFirst()->close();
    }
    // Not heard yet: behind the others never heard, before any that were.
    const auto firstHeard = std::find_if(connections.cbegin(), connections.cend(),
                                         [this](QTcpSocket* open) { return states.constFind(open)->heard; });
    connections.insert(firstHeard - connections.cbegin(), socket);
    states.insert(socket, Connection());
    connect(socket, &QTcpSocket::readyRead, this, &AutoUpLoadTcpServer::on_read);
    connect(socket, &QTcpSocket::disconnected, this, &AutoUpLoadTcpServer::on_close);
    qCDebug(lcComm) << "AutoUpLoadTcpServer::newConnection Client IP:"
             << QHostAddress(socket->peerAddress().toIPv4Address()).toString()
             << "Client Port:" << socket->peerPort();
}

void AutoUpLoadTcpServer::on_read()
{
    auto* socket = qobject_cast<QTcpSocket*>(sender());
    // Reads of a socket already removed are ignored.
    const auto state = states.find(socket);
    if (state == states.end())
        return;
    const QByteArray data = socket->readAll();
    if (data.isEmpty())
        return;
    state->heard = true;
    // Moved to the back as the one heard most recently.
    connections.removeOne(socket);
    connections.append(socket);
    // The framer sees the layout current at this read, even for bytes buffered under an earlier
    // one.
    const QVector<quint16> frame = state->framer.append(data, firstChannel, wordCount);
    qCDebug(lcTransfer) << "AutoUpLoadTcpServer::on_read" << data;
    emit signal_on_read(data);
    if (!frame.isEmpty())
        emit signal_on_frame(firstChannel, frame,
                             QHostAddress(socket->peerAddress().toIPv4Address()).toString());
}

// An incomplete frame of the closed connection is dropped with its framer.
void AutoUpLoadTcpServer::on_close()
{
    auto* socket = qobject_cast<QTcpSocket*>(sender());
    // remove returns 0 for a socket already handled, so a second disconnect does nothing.
    if (!socket || !states.remove(socket))
        return;
    connections.removeOne(socket);
    socket->close();
    socket->deleteLater();
    // Lets the listener know a descriptor is free again.
    PausingListener::descriptorFreed();
    qCDebug(lcComm) << "AutoUpLoadTcpServer::on_close";
    emit signal_on_close();
}
