/*
 * Packs the Zemko-52 logger's values into holding-register words and unpacks them, and turns them
 * into the texts the panel shows. Texts are UTF-8 in a fixed block of registers. 32-bit integers
 * and floats share one byte order, since putFloat and takeFloat only copy the float's bits through
 * putUint32 and takeUint32. Range codes map to combo indexes through a small table. The clock is
 * shifted by eight hours before display. All functions are free and stateless.
 */
#include "panels/zemko52/zemko52codec.h"

#include <QByteArray>

#include <cmath>
#include <cstring>

namespace Zemko52Codec {

namespace {

constexpr int TextBytes = TextRegisters * 2;
// Added to the logger's seconds before they are shown as UTC, so the text reads as UTC+8 wall time
// on any PC.
constexpr qint64 ClockOffsetSeconds = 8 * 3600;

struct RangePair
{
    quint16 code;
    int index;
};

// Code and combo index pairs, searched in both directions; for example code 14 gives index 5 and
// index 5 gives code 14.
constexpr RangePair rangeCodeTable[] = {{12, 0}, {11, 1}, {10, 2}, {9, 3},
                                        {8, 4},  {14, 5}, {13, 6}, {130, 7}};

bool isUtf8Continuation(char byte)
{
    // UTF-8 continuation bytes have the form 10xxxxxx; lead and ASCII bytes never do.
    return (uchar(byte) & 0xc0) == 0x80;
}

} // namespace

QVector<quint16> textToRegisters(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    if (bytes.size() > TextBytes) {
        // Never leave half a character: back up to the start of the one cut.
        int end = TextBytes;
        // The byte at TextBytes is the first one dropped: if it continues a character, that
        // character started earlier and must go too. With 31 ASCII bytes followed by a three-byte
        // character, end backs up from 32 to 31.
        while (end > 0 && isUtf8Continuation(bytes.at(end)))
            --end;
        bytes.truncate(end);
    }
    // Pads to exactly TextBytes so every register below has both of its bytes.
    bytes.append(QByteArray(TextBytes - bytes.size(), '\0'));
    QVector<quint16> regs(TextRegisters);
    for (int i = 0; i < TextRegisters; ++i)
        regs[i] = quint16((uchar(bytes.at(2 * i)) << 8) | uchar(bytes.at(2 * i + 1)));
    return regs;
}

QString registersToText(const quint16* regs)
{
    QByteArray bytes;
    for (int i = 0; i < TextRegisters; ++i) {
        bytes.append(char(regs[i] >> 8));
        bytes.append(char(regs[i] & 0xff));
    }
    const int zero = bytes.indexOf('\0');
    // Without a zero byte all 32 bytes are decoded.
    return QString::fromUtf8(bytes.constData(), zero < 0 ? bytes.size() : zero);
}

void putUint32(quint32 value, quint16* regs)
{
    // For 0x12345678 this gives regs[0] = 0x7856 and regs[1] = 0x3412; takeUint32 reverses it
    // exactly.
    regs[0] = quint16(((value & 0xff) << 8) | ((value >> 8) & 0xff));
    regs[1] = quint16((((value >> 16) & 0xff) << 8) | (value >> 24));
}

quint32 takeUint32(const quint16* regs)
{
    return quint32(regs[0] >> 8) | (quint32(regs[0] & 0xff) << 8) | (quint32(regs[1] >> 8) << 16)
        | (quint32(regs[1] & 0xff) << 24);
}

void putFloat(float value, quint16* regs)
{
    quint32 bits;
    // memcpy moves the IEEE bits unchanged, so a float takes the same byte order as a quint32.
    std::memcpy(&bits, &value, sizeof bits);
    putUint32(bits, regs);
}

float takeFloat(const quint16* regs)
{
    const quint32 bits = takeUint32(regs);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

QString versionText(quint16 word)
{
    // Word 0x0105 gives "v1.05"; word 0x010C gives "v1.12".
    return QString("v%1.%2").arg(word >> 8).arg(word & 0xff, 2, 10, QChar('0'));
}

QString capacityText(float gb)
{
    return QString::number(double(gb), 'f', 4) + " GB";
}

std::optional<int> usedShare(float totalGb, float freeGb)
{
    // A total of 0 would divide by zero, and NaN or infinity would give a meaningless share.
    if (!std::isfinite(totalGb) || !std::isfinite(freeGb) || totalGb <= 0)
        return std::nullopt;
    // Total 8 GB with 2 GB free gives 75.0; the int cast truncates, so 74.9 shows as 74.
    const double share = (double(totalGb) - double(freeGb)) * 100.0 / double(totalGb);
    // A free value above the total, or a negative free value, lands outside 0..100 and gives no
    // share.
    if (share < 0 || share > 100)
        return std::nullopt;
    return int(share);
}

int rangeIndexOf(quint16 code)
{
    for (const RangePair& pair : rangeCodeTable)
        if (pair.code == code)
            return pair.index;
    return -1;
}

quint16 rangeCodeOf(int index)
{
    for (const RangePair& pair : rangeCodeTable)
        if (pair.index == index)
            return pair.code;
    return 0;
}

QDateTime clockDateTime(quint32 seconds)
{
    // The zone is given as UTC on purpose, so the eight added hours are not shifted again by the
    // PC's local zone.
    return QDateTime::fromSecsSinceEpoch(qint64(seconds) + ClockOffsetSeconds, Qt::UTC);
}

QString clockText(quint32 seconds)
{
    return clockDateTime(seconds).toString("yyyy/M/d H:mm:ss");
}

quint32 clockSeconds(qint64 secondsSinceEpoch)
{
    // Only the low 32 bits are kept; a negative time wraps modulo 2^32.
    return quint32(quint64(secondsSinceEpoch) & 0xffffffffu);
}

QString floatText(float value)
{
    return QString::number(double(value), 'f', 6);
}

std::optional<quint16> parseModuleAddress(const QString& text)
{
    bool ok = false;
    const int address = text.trimmed().toInt(&ok, 10);
    // "0", "256", "12a" and an empty text are refused; " 12 " passes after trimming.
    if (!ok || address < 1 || address > 255)
        return std::nullopt;
    return quint16(address);
}

std::optional<float> parseFiniteFloat(const QString& text)
{
    bool ok = false;
    const float value = text.trimmed().toFloat(&ok);
    // toFloat accepts "inf" and "nan" as numbers, and an out-of-range text can overflow to
    // infinity; both are refused here.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace Zemko52Codec
