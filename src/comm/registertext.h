#pragma once

#include <QString>

// One register as text: its two bytes high first, up to the first zero byte,
// decoded as UTF-8 and trimmed (0x4100 -> "A", 0x0041 -> "", 0x2041 -> "A").
QString registerTextToAscii(quint16 value);

// A name held in consecutive registers: the texts of the registers joined.
QString registersToText(const quint16* registers, int count);
