#pragma once

#include <QByteArray>
#include <cstdint>

// Plain Modbus framing used by our transport where libmodbus 3.1.6 gives no
// frames back (frame-returning transfers, UDP, RTU slave ids above 247).
// A PDU is function code plus data; an ADU adds the RTU address and CRC or
// the MBAP header.
namespace ModbusFrames {

uint16_t crc16(const uint8_t *data, int length);

// Request PDUs of the transfers: reads, the two multiple writes and the
// single-register write.
QByteArray readRequestPdu(int function, int address, int count);
QByteArray writeRegistersPdu(int address, int count, const uint16_t *values);
QByteArray writeRegisterPdu(int address, uint16_t value);
QByteArray writeBitsPdu(int address, int count, const uint8_t *bits);

QByteArray rtuAdu(int slave, const QByteArray& pdu);
QByteArray mbapAdu(uint16_t transactionId, int unit, const QByteArray& pdu);

// Total length of an RTU reply once its first bytes are known: 0 while more
// bytes are needed to tell, -1 for a function this layer never asks for.
int rtuReplyLength(const uint8_t *frame, int received);

// Checks a reply PDU against the request; fills dest only when it fits.
// Returns the count transferred, or -1 with errno set as libmodbus would
// (exception code, EMBBADDATA for a mismatch).
int takeReply(const QByteArray& requestPdu, const uint8_t *replyPdu, int replyLength,
              int count, void *dest);

} // namespace ModbusFrames
