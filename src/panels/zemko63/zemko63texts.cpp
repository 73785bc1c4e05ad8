/*
 * Converts module registers to display text and parses typed text back into register values. Each
 * parser returns nothing on invalid input rather than a partial value.
 */
#include "panels/zemko63/zemko63texts.h"

#include <QDate>
#include <QRegularExpression>
#include <QTime>

#include <cstring>

void decodeNameRegisters(const quint16* registers, char* out32)
{
    std::memset(out32, 0, 32);
    for (int i = 0; i < 16; ++i) {
        // The high byte comes first: register 0x4142 gives bytes 0x41, 0x42.
        out32[2 * i] = char(registers[i] >> 8);
        out32[2 * i + 1] = char(registers[i] & 0xff);
    }
}

QString nameRegistersText(const quint16* registers)
{
    char bytes[32];
    decodeNameRegisters(registers, bytes);
    const void* zero = std::memchr(bytes, 0, sizeof bytes);
    // With no zero byte, all 32 bytes are used; registers 0x4142, 0x4300 give "ABC".
    const int length = zero ? int(static_cast<const char*>(zero) - bytes) : int(sizeof bytes);
    return QString::fromUtf8(bytes, length);
}

QString clockText(const quint16* clock)
{
    // Fields are not zero-padded, and a year word of 24 prints as 2024.
    return QString("%1-%2-%3 %4:%5:%6")
        .arg(clock[0] + 2000)
        .arg(clock[1])
        .arg(clock[2])
        .arg(clock[3])
        .arg(clock[4])
        .arg(clock[5]);
}

QString softwareVersionText(quint16 mainVersion, quint32 number)
{
    // The main version's bytes print in hex, the low byte padded to two digits: 0x0102 gives
    // "V1.02." followed by the decimal number.
    return QString::asprintf("V%x.%02x.", mainVersion >> 8, mainVersion & 0xff) + QString::number(number);
}

QString uniqueIdText(const quint16* id)
{
    QString text;
    for (int i = 0; i < 3; ++i)
        text += QString::asprintf("%02x%02x", id[i] & 0xff, id[i] >> 8);
    return text;
}

QString temperatureText(quint16 tenths)
{
    // The register is read as signed: 0xFF9C is -100, printed as "-10.0".
    return QString::asprintf("%.1f", qint16(tenths) * 0.1);
}

QString dottedAddressText(const quint16* octets)
{
    return QString("%1.%2.%3.%4").arg(octets[0]).arg(octets[1]).arg(octets[2]).arg(octets[3]);
}

std::optional<std::array<quint16, 6>> parseClockText(const QString& text)
{
    // The pattern is unanchored, so the first date-time in longer text is used. A four-digit year
    // keeps year - 2000 within quint16.
    static const QRegularExpression pattern(
        "(\\d{4})-(\\d{1,2})-(\\d{1,2}) (\\d{1,2}):(\\d{1,2}):(\\d{1,2})");
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    std::array<int, 6> fields;
    for (int i = 0; i < 6; ++i)
        fields[std::size_t(i)] = match.captured(i + 1).toInt();
    // QDate and QTime reject impossible values, such as "2023-2-29 1:2:3" or minute 60.
    if (fields[0] < 2000 || !QDate::isValid(fields[0], fields[1], fields[2])
        || !QTime::isValid(fields[3], fields[4], fields[5]))
        return std::nullopt;
    std::array<quint16, 6> words;
    words[0] = quint16(fields[0] - 2000);
    for (std::size_t i = 1; i < 6; ++i)
        words[i] = quint16(fields[i]);
    return words;
}

std::optional<std::array<quint16, 4>> parseIpv4Octets(const QString& text)
{
    static const QRegularExpression pattern("^\\s*(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\s*$");
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    std::array<quint16, 4> octets;
    for (int i = 0; i < 4; ++i) {
        const int octet = match.captured(i + 1).toInt();
        // Each octet allows up to three digits, so 256 to 999 are refused here. Leading zeros
        // pass: "010" reads as 10.
        if (octet > 255)
            return std::nullopt;
        octets[std::size_t(i)] = quint16(octet);
    }
    return octets;
}

std::optional<qint64> parseBoundedInteger(const QString& text, qint64 lowest, qint64 highest)
{
    // Allowing at most 15 digits keeps toLongLong far from overflow before the range check.
    static const QRegularExpression pattern("^\\s*[+-]?\\d{1,15}\\s*$");
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    const qint64 value = text.trimmed().toLongLong();
    if (value < lowest || value > highest)
        return std::nullopt;
    return value;
}
