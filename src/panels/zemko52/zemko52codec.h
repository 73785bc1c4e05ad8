#pragma once

#include <QDateTime>
#include <QString>
#include <QVector>

#include <optional>

// How the Zemko-52 logger keeps texts, 32-bit values, versions, ranges and
// its clock in holding registers, and how the panel shows them.
namespace Zemko52Codec {

constexpr int TextRegisters = 16; // 32 bytes, first byte in the high byte

// UTF-8, cut after the last whole character that fits, zero-filled.
QVector<quint16> textToRegisters(const QString& text);
// The bytes up to the first zero byte, as UTF-8; nothing is trimmed.
QString registersToText(const quint16* regs);

// 32-bit values travel least significant byte first: high byte of the first
// register, its low byte, then the second register's high and low byte.
void putUint32(quint32 value, quint16* regs);
quint32 takeUint32(const quint16* regs);
void putFloat(float value, quint16* regs);
float takeFloat(const quint16* regs);

// "v1.05": high byte, then the low byte with at least two digits.
QString versionText(quint16 word);
// "7.4000 GB"
QString capacityText(float gb);
// The card's used share in percent, only when it makes sense (finite values,
// a total above 0, a share within 0..100).
std::optional<int> usedShare(float totalGb, float freeGb);

// Range code <-> item index of the range combo boxes; -1 / 0 for none.
int rangeIndexOf(quint16 code);
quint16 rangeCodeOf(int index);

// The logger's clock is shown in UTC+8, whatever the PC's zone.
QDateTime clockDateTime(quint32 seconds);
QString clockText(quint32 seconds);
// What calibration writes for a time given as seconds since the epoch.
quint32 clockSeconds(qint64 secondsSinceEpoch);

// Floats as the channel table shows them: six decimals.
QString floatText(float value);

// Checked inputs: a module address 1..255, a finite number.
std::optional<quint16> parseModuleAddress(const QString& text);
std::optional<float> parseFiniteFloat(const QString& text);

} // namespace Zemko52Codec
