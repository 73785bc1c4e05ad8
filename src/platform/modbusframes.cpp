/*
 * Builds Modbus request frames and checks their replies for a transport that sends raw bytes. A
 * request starts as a PDU from one of the *Pdu builders and is wrapped by rtuAdu or mbapAdu for
 * the wire. While a serial reply arrives, rtuReplyLength says how many bytes to wait for.
 * takeReply then matches the reply PDU against the same request PDU and unpacks registers or bits
 * into the caller's buffer. Every multi-byte field is written high byte first, except the RTU CRC.
 */
#include "platform/modbusframes.h"

#include <modbus/modbus.h>

#include <cerrno>

namespace ModbusFrames {

namespace {

// Appends the low 16 bits of value, high byte first; 0x1234 appends 0x12 then 0x34.
void appendWord(QByteArray& out, int value)
{
    out.append(char((value >> 8) & 0xff));
    out.append(char(value & 0xff));
}

int wordAt(const uint8_t *p)
{
    return (p[0] << 8) | p[1];
}

int fail(int error)
{
    errno = error;
    return -1;
}

} // namespace

// The standard Modbus CRC-16 starts at 0xffff and shifts each byte out lowest bit first. It folds
// in the reflected polynomial 0xa001 whenever a 1 drops out.
uint16_t crc16(const uint8_t *data, int length)
{
    uint16_t crc = 0xffff;
    for (int i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xa001) : uint16_t(crc >> 1);
    }
    return crc;
}

QByteArray readRequestPdu(int function, int address, int count)
{
    QByteArray pdu(1, char(function));
    appendWord(pdu, address);
    appendWord(pdu, count);
    return pdu;
}

QByteArray writeRegistersPdu(int address, int count, const uint16_t *values)
{
    QByteArray pdu(1, char(0x10));
    appendWord(pdu, address);
    appendWord(pdu, count);
    pdu.append(char(count * 2));
    for (int i = 0; i < count; ++i)
        appendWord(pdu, values[i]);
    return pdu;
}

QByteArray writeRegisterPdu(int address, uint16_t value)
{
    QByteArray pdu(1, char(0x06));
    appendWord(pdu, address);
    appendWord(pdu, value);
    return pdu;
}

QByteArray writeBitsPdu(int address, int count, const uint8_t *bits)
{
    QByteArray pdu(1, char(0x0f));
    appendWord(pdu, address);
    appendWord(pdu, count);
    // Coils are packed eight to a byte, first coil in the lowest bit. A count of 10 gives 2 bytes,
    // the second holding coils 8 and 9 in bits 0 and 1 with zeros above.
    const int bytes = (count + 7) / 8;
    pdu.append(char(bytes));
    for (int b = 0; b < bytes; ++b) {
        uint8_t packed = 0;
        for (int i = 0; i < 8 && b * 8 + i < count; ++i)
            if (bits[b * 8 + i])
                packed |= uint8_t(1u << i);
        pdu.append(char(packed));
    }
    return pdu;
}

QByteArray rtuAdu(int slave, const QByteArray& pdu)
{
    QByteArray adu(1, char(slave));
    adu.append(pdu);
    // The CRC covers the slave byte and the PDU, and goes out low byte first.
    const uint16_t crc = crc16(reinterpret_cast<const uint8_t *>(adu.constData()), adu.size());
    adu.append(char(crc & 0xff));
    adu.append(char(crc >> 8));
    return adu;
}

QByteArray mbapAdu(uint16_t transactionId, int unit, const QByteArray& pdu)
{
    QByteArray adu;
    appendWord(adu, transactionId);
    appendWord(adu, 0);
    // The length counts everything after this field, the unit byte plus the PDU, so a 5-byte read
    // PDU gives 6.
    appendWord(adu, pdu.size() + 1);
    adu.append(char(unit));
    adu.append(pdu);
    return adu;
}

int rtuReplyLength(const uint8_t *frame, int received)
{
    if (received < 2)
        return 0;
    const int function = frame[1];
    // An exception reply sets the top bit of the function code and is slave, function, exception
    // code and CRC.
    if (function & 0x80)
        return 5;
    switch (function) {
    case 0x01: case 0x02: case 0x03: case 0x04:
        // A read reply's length is known only once its byte-count byte is in: 3 header bytes, the
        // data and a 2-byte CRC. So 4 registers (8 bytes) give 13.
        return received < 3 ? 0 : 5 + frame[2];
    case 0x05: case 0x06: case 0x0f: case 0x10:
        return 8;
    default:
        return -1;
    }
}

int takeReply(const QByteArray& requestPdu, const uint8_t *reply, int length, int count, void *dest)
{
    const auto *request = reinterpret_cast<const uint8_t *>(requestPdu.constData());
    const int function = request[0];
    // The exception code follows the flagged function code; adding it to MODBUS_ENOBASE gives the
    // errno libmodbus reports for it.
    if (length >= 2 && reply[0] == (function | 0x80))
        return fail(MODBUS_ENOBASE + reply[1]);
    if (length < 1 || reply[0] != function)
        return fail(EMBBADDATA);

    switch (function) {
    case 0x03:
    case 0x04: {
        // A register read needs 2 bytes per register: 3 registers need a length of 8 and a byte
        // count of 6.
        if (length != 2 + 2 * count || reply[1] != 2 * count)
            return fail(EMBBADDATA);
        auto *words = static_cast<uint16_t *>(dest);
        for (int i = 0; i < count; ++i)
            words[i] = uint16_t(wordAt(reply + 2 + 2 * i));
        return count;
    }
    case 0x01:
    case 0x02: {
        // 10 bits need 2 data bytes and a length of 4. Each bit is unpacked to its own 0 or 1 byte
        // in dest.
        const int bytes = (count + 7) / 8;
        if (length != 2 + bytes || reply[1] != bytes)
            return fail(EMBBADDATA);
        auto *bits = static_cast<uint8_t *>(dest);
        for (int i = 0; i < count; ++i)
            bits[i] = (reply[2 + i / 8] >> (i % 8)) & 1;
        return count;
    }
    default:
        // Writes echo address and count; a single-register write echoes
        // address and value and counts one register, as libmodbus does.
        if (length != 5 || wordAt(reply + 1) != wordAt(request + 1)
            || wordAt(reply + 3) != wordAt(request + 3))
            return fail(EMBBADDATA);
        // For 0x06 the second echoed word is the value, not a count.
        return function == 0x06 ? 1 : wordAt(reply + 3);
    }
}

} // namespace ModbusFrames
