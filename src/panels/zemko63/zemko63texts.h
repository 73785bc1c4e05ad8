#pragma once

#include <QString>

#include <array>
#include <optional>

// Names of 16 registers: register i as out[2i] = high byte, out[2i + 1] = low
// byte, the 32 bytes cleared first.
void decodeNameRegisters(const quint16* registers, char* out32);

// The name's UTF-8 text up to the first zero byte, at most 32 bytes.
QString nameRegistersText(const quint16* registers);

// Identity texts of the module's registers.
QString clockText(const quint16* clock);                  // "2024-5-7 9:3:2"
QString softwareVersionText(quint16 mainVersion, quint32 number); // "V1.02.123456"
QString uniqueIdText(const quint16* id);                  // 12 lower-case hex digits
QString temperatureText(quint16 tenths);                  // signed tenths, "-10.0"
QString dottedAddressText(const quint16* octets);         // "127.0.0.9"

// The clock words (year - 2000, month, day, hour, minute, second) of the first
// "yyyy-M-d h:m:s" in the text; nothing when there is none or it names no
// valid date and time from the year 2000 on.
std::optional<std::array<quint16, 6>> parseClockText(const QString& text);

// Exactly four dotted decimal octets 0..255.
std::optional<std::array<quint16, 4>> parseIpv4Octets(const QString& text);

// A whole decimal number in [lowest, highest]; blanks around it allowed.
std::optional<qint64> parseBoundedInteger(const QString& text, qint64 lowest, qint64 highest);
