#pragma once

#include <QByteArray>
#include <QString>

// Modbus TCP application data units as the dial-in masters (RelaySocket)
// send and expect them: MBAP header (transaction id, protocol id 0, length, unit id 0), then
// the function code and its data, 16-bit quantities big-endian.

constexpr int mbapHeaderSize = 7;

// Function 3, 2 or 1 request, 12 bytes.
QByteArray buildReadRequest(quint16 transactionId, int function, int startAddress, int count);
// Function 16 request, 13 + 2 * count bytes; the values are taken in host order.
QByteArray buildWriteRegistersRequest(quint16 transactionId, int startAddress, int count,
                                      const quint16* values);
// Function 15 request, 13 + ceil(count / 8) bytes; coil i is on when values[i] != 0.
QByteArray buildWriteBitsRequest(quint16 transactionId, int startAddress, int count,
                                 const quint8* values);

quint16 mbapTransactionId(const QByteArray& frame);

// Size of the normal reply to a request: 9 + data bytes for reads, 12 for writes.
int expectedReplySize(int function, int count);

// True when `reply` is the normal (not exception) reply to a request of
// `function` for `count` items: right size, protocol id, function code and,
// for reads, byte count. The transaction id is the receiver's business.
bool isNormalReply(const QByteArray& reply, int function, int count);

// Register values of an accepted function-3 reply, in host order.
void decodeRegisters(const QByteArray& reply, int count, quint16* destination);
// Coils or inputs of an accepted function-1 or 2 reply, one byte 0 or 1 each.
void decodeBits(const QByteArray& reply, int count, quint8* destination);

// Packet-row text of a Modbus TCP frame: a blank, then every byte as two
// lower-case hex digits followed by a blank (" 00 01 ").
QString tcpPacketText(const QByteArray& frame);
