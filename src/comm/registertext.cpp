/*
 * Turns registers that carry text, two bytes each, into a QString.
 */
#include "comm/registertext.h"

QString registerTextToAscii(quint16 value)
{
    const char bytes[2] = {static_cast<char>(value >> 8), static_cast<char>(value & 0xff)};
    // The length stops at the first zero byte, so a zero high byte drops the low byte too.
    const int length = bytes[0] == '\0' ? 0 : (bytes[1] == '\0' ? 1 : 2);
    return QString::fromUtf8(bytes, length).trimmed();
}

QString registersToText(const quint16* registers, int count)
{
    QString text;
    for (int i = 0; i < count; ++i)
        text += registerTextToAscii(registers[i]);
    return text;
}
