/*
 * Wraps one blocking QTcpSocket for a module's command port. connectToServer and send each wait at
 * most 500 ms; getInfo and setInfo gather a JSON reply up to their limit through readJsonReply,
 * while getInfoForLine gathers one line. Each read loop runs against a deadline started after the
 * send, and waitForData caps every single wait at 500 ms or the time left. Replies are copied raw
 * into the caller's buffer with no terminating zero added.
 */
#include "comm/tcpclient.h"

#include "platform/logcategories.h"

#include "comm/jsonreplystate.h"

#include <QDebug>

#include <cstring>

namespace {
constexpr int waitMs = 500;
// One deadline for every client, set by setReplyDeadline.
int replyDeadlineMs = 2000;

int copyReply(const QByteArray& reply, char* dest, int& nb)
{
    // dest must hold reply.size() bytes; each caller bounds the reply by its limit.
    std::memcpy(dest, reply.constData(), static_cast<size_t>(reply.size()));
    nb = reply.size();
    return nb;
}
}

TcpClient::TcpClient(QObject* parent)
    : QObject(parent)
{
    connect(&socket, SIGNAL(connected()), this, SLOT(onConnected()));
}

void TcpClient::setReplyDeadline(int ms)
{
    replyDeadlineMs = ms;
}

QString TcpClient::replyText(const QByteArray& buffer, int count)
{
    // count is clamped into 0..size, and qstrnlen stops at the first zero: with buffer "ab\0cd"
    // and count 5 the text is "ab".
    const int length = int(qstrnlen(buffer.constData(), uint(qBound(0, count, buffer.size()))));
    return QString::fromUtf8(buffer.constData(), length);
}

bool TcpClient::waitForData(const QDeadlineTimer& deadline)
{
    const qint64 left = deadline.remainingTime();
    // With 1200 ms left it waits 500 ms, with 300 ms left it waits 300 ms, and with nothing left
    // it returns false without waiting.
    return left > 0 && socket.waitForReadyRead(int(qMin<qint64>(waitMs, left)));
}

bool TcpClient::connectToServer(const QString& address, int port)
{
    socket.connectToHost(address, static_cast<quint16>(port), QIODevice::ReadWrite,
                         QAbstractSocket::AnyIPProtocol);
    return socket.waitForConnected(waitMs);
}

void TcpClient::send(const QString& text)
{
    socket.write(text.toUtf8());
    socket.waitForBytesWritten(waitMs);
}

int TcpClient::getInfo(const QString& str, char* dest, int& nb)
{
    return readJsonReply(str, dest, nb, getInfoLimit);
}

int TcpClient::setInfo(const QString& str, char* dest, int& nb)
{
    return readJsonReply(str, dest, nb, setInfoLimit);
}

// A module may split its reply over several segments: keep reading until the
// JSON value closes, the limit is reached or no more data comes for 500 ms.
int TcpClient::readJsonReply(const QString& str, char* dest, int& nb, int limit)
{
    send(str);
    const QDeadlineTimer deadline(replyDeadlineMs);
    QByteArray reply;
    while (reply.size() < limit) {
        // Bytes already buffered are read before any wait, so a reply that arrived together with
        // the send costs no wait.
        if (socket.bytesAvailable() == 0 && !waitForData(deadline))
            break;
        // Reads only the room that is left: with limit 1400 and 1000 bytes in, it reads at most
        // 400 more.
        reply += socket.read(limit - reply.size());
        if (jsonReplyState(reply) != JsonReplyState::Incomplete)
            break;
    }
    // A partial reply cut off by the deadline is still returned; -1 only when nothing came.
    if (reply.isEmpty())
        return -1;
    return copyReply(reply, dest, nb);
}

int TcpClient::getInfoForLine(const QString& str, char* dest, int& nb)
{
    send(str);
    const QDeadlineTimer deadline(replyDeadlineMs);
    // Waits until a whole line is buffered or lineLimit bytes are available; readLine(lineLimit +
    // 1) returns at most lineLimit bytes, up to and including the line feed.
    while (!socket.canReadLine() && socket.bytesAvailable() < lineLimit) {
        if (!waitForData(deadline))
            return -1;
    }
    return copyReply(socket.readLine(lineLimit + 1), dest, nb);
}

void TcpClient::onConnected()
{
    qCDebug(lcComm) << "TcpClient::onConnected Connected!";
}
