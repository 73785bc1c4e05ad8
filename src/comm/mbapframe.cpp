/*
 * Builds Modbus TCP request frames byte by byte, and checks and decodes replies at fixed offsets:
 * seven header bytes, the function code at 7, a read's byte count at 8 and its data from 9. The
 * decoders index the reply without checking its size, so a reply goes through isNormalReply before
 * it is decoded.
 */
#include "comm/mbapframe.h"

namespace {

void appendWord(QByteArray& frame, int value)
{
    frame.append(char((value >> 8) & 0xff));
    frame.append(char(value & 0xff));
}

quint16 wordAt(const QByteArray& frame, int offset)
{
    return quint16((quint8(frame.at(offset)) << 8) | quint8(frame.at(offset + 1)));
}

int coilBytes(int count)
{
    // Bytes needed for count bits, rounded up: 10 coils take 2.
    return (count + 7) / 8;
}

// Header and the common request start: function, start address, count.
QByteArray requestHead(quint16 transactionId, int function, int startAddress, int count,
                       int dataBytes)
{
    QByteArray frame;
    frame.reserve(12 + dataBytes + 1);
    appendWord(frame, transactionId);
    appendWord(frame, 0);
    // The MBAP length counts the bytes after it. Unit id, function, address and count make 6; a
    // write adds its byte count and its data, so two registers give 7 + 4 = 11.
    appendWord(frame, dataBytes > 0 ? 7 + dataBytes : 6);
    frame.append(char(0));
    frame.append(char(function));
    appendWord(frame, startAddress);
    appendWord(frame, count);
    if (dataBytes > 0)
        frame.append(char(dataBytes));
    return frame;
}

} // namespace

QByteArray buildReadRequest(quint16 transactionId, int function, int startAddress, int count)
{
    return requestHead(transactionId, function, startAddress, count, 0);
}

QByteArray buildWriteRegistersRequest(quint16 transactionId, int startAddress, int count,
                                      const quint16* values)
{
    QByteArray frame = requestHead(transactionId, 16, startAddress, count, 2 * count);
    for (int i = 0; i < count; ++i)
        appendWord(frame, values[i]);
    return frame;
}

QByteArray buildWriteBitsRequest(quint16 transactionId, int startAddress, int count,
                                 const quint8* values)
{
    QByteArray frame = requestHead(transactionId, 15, startAddress, count, coilBytes(count));
    QByteArray packed(coilBytes(count), '\0');
    for (int i = 0; i < count; ++i) {
        // Coils pack least significant bit first: coil 9 sets bit 1 of byte 1.
        if (values[i] != 0)
            packed[i / 8] = char(quint8(packed.at(i / 8)) | (1 << (i % 8)));
    }
    return frame + packed;
}

quint16 mbapTransactionId(const QByteArray& frame)
{
    // Frames shorter than two bytes give 0.
    return frame.size() >= 2 ? wordAt(frame, 0) : 0;
}

int expectedReplySize(int function, int count)
{
    switch (function) {
    case 3:
        return 9 + 2 * count;
    case 1:
    case 2:
        return 9 + coilBytes(count);
    default:
        // A write reply echoes the start address and the count after the function code: 7 + 1 + 2
        // + 2 = 12.
        return 12;
    }
}

bool isNormalReply(const QByteArray& reply, int function, int count)
{
    const int size = expectedReplySize(function, count);
    // The size is checked first, so the reads at offsets 2, 7 and 8 stay inside the reply. An
    // exception reply carries a different function byte and fails here.
    if (reply.size() != size || wordAt(reply, 2) != 0 || quint8(reply.at(7)) != function)
        return false;
    const bool isRead = function == 1 || function == 2 || function == 3;
    return !isRead || quint8(reply.at(8)) == size - 9;
}

void decodeRegisters(const QByteArray& reply, int count, quint16* destination)
{
    for (int i = 0; i < count; ++i)
        destination[i] = wordAt(reply, 9 + 2 * i);
}

void decodeBits(const QByteArray& reply, int count, quint8* destination)
{
    for (int i = 0; i < count; ++i)
        destination[i] = (quint8(reply.at(9 + i / 8)) >> (i % 8)) & 1;
}

QString tcpPacketText(const QByteArray& frame)
{
    QString text(" ");
    for (char byte : frame)
        text += QString::asprintf("%02x ", quint8(byte));
    return text;
}
