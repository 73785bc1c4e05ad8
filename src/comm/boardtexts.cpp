/*
 * Turns identification registers into text: each register gives its high byte then its low byte,
 * and the text stops at the first zero byte.
 */
#include "comm/boardtexts.h"

#include <QByteArray>

namespace {

QByteArray registerBytes(const quint16 *registers, int count)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i) {
        bytes.append(char(registers[i] >> 8));
        bytes.append(char(registers[i] & 0xff));
    }
    // 0x4142 and 0x4300 give "ABC".
    const int zero = bytes.indexOf('\0');
    return zero < 0 ? bytes : bytes.left(zero);
}

} // namespace

QString boardModelText(quint16 model, quint16 suffix)
{
    return QString::asprintf("%04x", model) + QString::fromUtf8(registerBytes(&suffix, 1)).trimmed();
}

QString boardNameText(const quint16 *registers, int count)
{
    return QString::fromLatin1(registerBytes(registers, count));
}

QString boardVersionText(quint16 version)
{
    const QString digits = QString::number(version, 16);
    // 0x1234 gives "1234", so "V12.34".
    if (digits.size() == 1)
        return QStringLiteral("V%1.%1").arg(digits);
    return QStringLiteral("V%1.%2").arg(digits.left(digits.size() - 2), digits.right(2));
}
