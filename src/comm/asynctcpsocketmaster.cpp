#include "comm/asynctcpsocketmaster.h"

#include "comm/mbapframe.h"
#include "comm/tcpsocketmaster.h"

#include <QDebug>
#include <QTcpSocket>

namespace {
// Largest MBAP length field of a Modbus TCP frame (unit id + 253-byte PDU).
constexpr int maxMbapLength = 254;

int wordAt(const QByteArray& frame, int offset)
{
    return (quint8(frame.at(offset)) << 8) | quint8(frame.at(offset + 1));
}
}

AsyncTcpSocketMaster* AsyncTcpSocketMaster::of(QTcpSocket* socket)
{
    auto* master = socket->findChild<AsyncTcpSocketMaster*>(QString(), Qt::FindDirectChildrenOnly);
    return master ? master : new AsyncTcpSocketMaster(socket);
}

AsyncTcpSocketMaster::AsyncTcpSocketMaster(QTcpSocket* socket) : QObject(socket), socket(socket)
{
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    connect(&deadline, &QTimer::timeout, this, &AsyncTcpSocketMaster::timedOut);
    connect(socket, &QTcpSocket::readyRead, this, &AsyncTcpSocketMaster::takeInput);
    connect(socket, &QTcpSocket::disconnected, this, [this] { finish(false, QByteArray()); });
}

void AsyncTcpSocketMaster::exchange(const QByteArray& request, int logFlag, const QString& tag, Done done)
{
    // The caller gave up on the exchange under way; its reply, should it
    // still come, is skipped by its transaction id.
    finish(false, QByteArray());
    if (request.size() < 12 || socket->state() != QAbstractSocket::ConnectedState
        || socket->write(request) != request.size()) {
        done(false, QByteArray());
        return;
    }
    // Out now rather than when the event loop next runs; never waits.
    socket->flush();
    if (logFlag == 1)
        tcpLogFrame(0, tag, request);
    current.reset(new Exchange{request, logFlag, tag, std::move(done)});
    deadline.start(tcpResponseTimeoutMs);
    // Bytes of a reply may already wait in the socket's buffer.
    if (socket->bytesAvailable() > 0 || !input.isEmpty())
        takeInput();
}

void AsyncTcpSocketMaster::takeInput()
{
    input += socket->readAll();
    while (input.size() >= mbapHeaderSize) {
        const int length = wordAt(input, 4);
        if (length < 2 || length > maxMbapLength) {
            // No frame boundary to resynchronise on: the stream is lost.
            qDebug() << "AsyncTcpSocketMaster::takeInput dropped input that is no frame:" << tcpPacketText(input);
            const QByteArray lost = input;
            input.clear();
            finish(false, lost);
            return;
        }
        const int size = mbapHeaderSize + length - 1;
        if (input.size() < size)
            return;
        const QByteArray frame = input.left(size);
        input.remove(0, size);
        if (!current || mbapTransactionId(frame) != mbapTransactionId(current->request)) {
            qDebug() << "AsyncTcpSocketMaster::takeInput dropped a reply to an earlier request:"
                     << tcpPacketText(frame);
            continue;
        }
        const QByteArray& request = current->request;
        finish(isNormalReply(frame, quint8(request.at(7)), wordAt(request, 10)), frame);
    }
}

void AsyncTcpSocketMaster::timedOut()
{
    finish(false, input);
}

void AsyncTcpSocketMaster::finish(bool ok, const QByteArray& reply)
{
    if (!current)
        return;
    // Taken out first: the callback may start the next exchange.
    const std::unique_ptr<Exchange> ended = std::move(current);
    deadline.stop();
    if (ended->logFlag == 1)
        tcpLogFrame(1, ended->tag, reply);
    ended->done(ok, ok ? reply : QByteArray());
}
