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
