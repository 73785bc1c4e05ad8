#pragma once

#include <QString>

// Texts a serial board gives in its identification registers.

// Register 128 as four lower-case hex digits, then the suffix in register 129
// (high byte first, up to the first zero byte, UTF-8, trimmed): 0x1234 and
// 0x5200 give "1234R".
QString boardModelText(quint16 model, quint16 suffix);

// The board name of registers 2000 on: two Latin-1 characters per register,
// high byte first, up to the first zero byte; not trimmed.
QString boardNameText(const quint16 *registers, int count);

// Register 131 as the version text: its hex digits D as "V" + D without the
// last two + "." + the last two ("V1.05" for 0x105, "V.23" for 0x23); a
// single digit stands on both sides ("V5.5").
QString boardVersionText(quint16 version);
