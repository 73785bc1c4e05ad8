/*
 * Builds and checks the search frames. buildSearchRequest writes a 12-byte Modbus TCP read of 16
 * registers at 2000, with transaction id 2000 and unit 0. isSearchReply accepts only the matching
 * 41-byte reply, and searchReplyName joins its 32 data bytes. Words are big-endian.
 */
#include "comm/searchreply.h"

namespace {
constexpr int transactionId = 2000;
constexpr int firstRegister = 2000;
constexpr int registerCount = 16;
constexpr int headerSize = 9; // MBAP header, function code, byte count

int wordAt(const QByteArray& bytes, int index)
{
    // Each byte is cast to unsigned so that a byte above 0x7f is not sign-extended into the high
    // bits.
    return (static_cast<quint8>(bytes[index]) << 8) | static_cast<quint8>(bytes[index + 1]);
}

void appendWord(QByteArray& bytes, int word)
{
    bytes.append(static_cast<char>(word >> 8));
    bytes.append(static_cast<char>(word & 0xff));
}
}

QByteArray buildSearchRequest()
{
    QByteArray request;
    appendWord(request, transactionId);
    appendWord(request, 0); // protocol id
    appendWord(request, 6); // bytes that follow
    request.append('\0');   // unit id
    request.append('\x03');
    appendWord(request, firstRegister);
    appendWord(request, registerCount);
    return request;
}

bool isSearchReply(const QByteArray& datagram)
{
    const int byteCount = 2 * registerCount;
    // The length field counts from the unit id: 41 - 6 = 35, which is unit, function, byte count
    // and 32 data bytes.
    return datagram.size() == headerSize + byteCount
        && wordAt(datagram, 0) == transactionId
        && wordAt(datagram, 2) == 0
        && wordAt(datagram, 4) == datagram.size() - 6
        && datagram[7] == '\x03'
        && static_cast<quint8>(datagram[8]) == byteCount;
}

QString searchReplyName(const QByteArray& datagram)
{
    QString name;
    for (int i = headerSize; i < datagram.size(); ++i) {
        const char byte = datagram[i];
        if (byte != '\0')
            name += QString::fromUtf8(&byte, 1).trimmed();
    }
    return name;
}
