#include "comm/tcpsocketmaster.h"

#include "app/applog.h"
#include "platform/logcategories.h"
#include "comm/mbapframe.h"

#include <QDebug>
#include <QTcpSocket>

#include <atomic>

namespace {

constexpr int waitMs = tcpResponseTimeoutMs;
constexpr int maxReadRegisters = 123;
constexpr int maxWriteRegisters = 121;
constexpr int maxCoils = 16;
// Replies to earlier requests that one exchange skips before it gives up.
constexpr int maxSkippedReplies = 8;
// Largest MBAP length field of a Modbus TCP frame (unit id + 253-byte PDU).
constexpr int maxMbapLength = 254;

quint16 newTransactionId()
{
    static std::atomic<quint16> next{1};
    return next.fetch_add(1);
}

bool isValidRequest(int startAddress, int count, int maxCount)
{
    return startAddress >= 0 && startAddress <= 0xffff && count >= 1 && count <= maxCount;
}

// Reads up to `length` bytes, waiting at most 500 ms for each piece; returns
// how many came.
int receiveUpTo(QTcpSocket* socket, char* buffer, int length)
{
    int received = 0;
    while (received < length) {
        if (socket->bytesAvailable() == 0 && !socket->waitForReadyRead(waitMs))
            break;
        const qint64 n = socket->read(buffer + received, length - received);
        if (n <= 0)
            break;
        received += int(n);
    }
    return received;
}

// Input still buffered or already at the socket belongs to an exchange that
// has ended (a reply that came after its time-out); it must not be read as
// the answer to the request about to be sent.
void discardStaleInput(QTcpSocket* socket)
{
    if (!socket->isReadable())
        return;
    socket->readAll();
    while (socket->waitForReadyRead(0))
        socket->readAll();
}

// Reads one MBAP frame into `frame`; false when it did not arrive whole
// (`frame` then holds what did).
bool receiveFrame(QTcpSocket* socket, QByteArray& frame)
{
    frame.resize(mbapHeaderSize);
    int received = receiveUpTo(socket, frame.data(), mbapHeaderSize);
    if (received < mbapHeaderSize) {
        frame.resize(received);
        return false;
    }
    const int length = (quint8(frame.at(4)) << 8) | quint8(frame.at(5));
    if (length < 2 || length > maxMbapLength)
        return false;
    const int rest = length - 1;
    frame.resize(mbapHeaderSize + rest);
    received = receiveUpTo(socket, frame.data() + mbapHeaderSize, rest);
    frame.resize(mbapHeaderSize + received);
    return received == rest;
}

// Waits for the frame that carries `transactionId`, dropping replies to
// earlier requests; false when it does not come.
bool receiveReplyTo(QTcpSocket* socket, quint16 transactionId, QByteArray& reply)
{
    for (int skipped = 0; skipped <= maxSkippedReplies; ++skipped) {
        if (!receiveFrame(socket, reply))
            return false;
        if (mbapTransactionId(reply) == transactionId)
            return true;
        qCDebug(lcTransfer) << "tcpSocketMaster dropped a reply to an earlier request:" << tcpPacketText(reply);
    }
    reply.clear();
    return false;
}

// One request and its reply. Returns 0 when the matching normal reply came
// (left in `reply`), else -1; no rows when the request could not be sent.
int exchange(QTcpSocket* socket, const QByteArray& request, int count, int logFlag,
             const QString& tag, QByteArray& reply)
{
    discardStaleInput(socket);
    if (tcpSendAll(socket, request.constData(), request.size()) != request.size())
        return -1;
    if (logFlag == 1)
        tcpLogFrame(0, tag, request);
    const bool matched = receiveReplyTo(socket, mbapTransactionId(request), reply);
    if (logFlag == 1)
        tcpLogFrame(1, tag, reply);
    const int function = quint8(request.at(7));
    return matched && isNormalReply(reply, function, count) ? 0 : -1;
}

// Function 3, 2 or 1: the destination is written only from an accepted reply.
template<typename T>
int readTransaction(QTcpSocket* socket, int function, int startAddress, int count, T* destination,
                    void (*decode)(const QByteArray&, int, T*), int logFlag, const QString& tag)
{
    const QByteArray request = tcpRequestFrame(function, startAddress, count);
    QByteArray reply;
    if (request.isEmpty() || exchange(socket, request, count, logFlag, tag, reply) != 0)
        return -1;
    decode(reply, count, destination);
    return 0;
}

// A write of function 16 or 15.
int writeTransaction(QTcpSocket* socket, int function, int startAddress, int count,
                     const quint16* registers, const quint8* bits, int logFlag, const QString& tag)
{
    const QByteArray request = tcpRequestFrame(function, startAddress, count, registers, bits);
    QByteArray reply;
    return request.isEmpty() ? -1 : exchange(socket, request, count, logFlag, tag, reply);
}

} // namespace

QByteArray tcpRequestFrame(int function, int startAddress, int count, const quint16* registers,
                           const quint8* bits)
{
    switch (function) {
    case 3:
        if (isValidRequest(startAddress, count, maxReadRegisters))
            return buildReadRequest(newTransactionId(), function, startAddress, count);
        break;
    case 1:
    case 2:
        if (isValidRequest(startAddress, count, maxCoils))
            return buildReadRequest(newTransactionId(), function, startAddress, count);
        break;
    case 16:
        if (registers && isValidRequest(startAddress, count, maxWriteRegisters))
            return buildWriteRegistersRequest(newTransactionId(), startAddress, count, registers);
        break;
    case 15:
        if (bits && isValidRequest(startAddress, count, maxCoils))
            return buildWriteBitsRequest(newTransactionId(), startAddress, count, bits);
        break;
    }
    return QByteArray();
}

void tcpLogFrame(int direction, const QString& tag, const QByteArray& frame)
{
    const QString text = tcpPacketText(frame);
    qCDebug(lcTransfer) << "tcpSocketMaster" << (direction == 0 ? "S" : "R") << text;
    addPacket(direction, tag, text);
}

int tcpSendAll(QTcpSocket* socket, const char* bytes, int length)
{
    int written = 0;
    while (written < length) {
        const qint64 n = socket->write(bytes + written, length - written);
        if (n <= 0 || !socket->waitForBytesWritten(waitMs))
            return -1;
        socket->flush();
        written += int(n);
    }
    return length;
}

int tcpReceiveExactly(QTcpSocket* socket, char* buffer, int length)
{
    return receiveUpTo(socket, buffer, length) == length ? length : -1;
}

int tcpReadRegisters(QTcpSocket* socket, int startAddress, int count, quint16* destination,
                     int logFlag, const QString& tag)
{
    return readTransaction(socket, 3, startAddress, count, destination, decodeRegisters, logFlag, tag);
}

int tcpWriteRegisters(QTcpSocket* socket, int startAddress, int count, const quint16* values,
                      int logFlag, const QString& tag)
{
    return writeTransaction(socket, 16, startAddress, count, values, nullptr, logFlag, tag);
}

int tcpReadBits(QTcpSocket* socket, int startAddress, int count, quint8* destination,
                int logFlag, const QString& tag)
{
    return readTransaction(socket, 1, startAddress, count, destination, decodeBits, logFlag, tag);
}

int tcpReadInputBits(QTcpSocket* socket, int startAddress, int count, quint8* destination,
                     int logFlag, const QString& tag)
{
    return readTransaction(socket, 2, startAddress, count, destination, decodeBits, logFlag, tag);
}

int tcpWriteBits(QTcpSocket* socket, int startAddress, int count, const quint8* values,
                 int logFlag, const QString& tag)
{
    return writeTransaction(socket, 15, startAddress, count, nullptr, values, logFlag, tag);
}

int tcpSendReadRequest(QTcpSocket* socket, int startAddress, int count)
{
    const QByteArray request = tcpRequestFrame(3, startAddress, count);
    return !request.isEmpty() && tcpSendAll(socket, request.constData(), request.size()) == request.size() ? 0 : -1;
}
