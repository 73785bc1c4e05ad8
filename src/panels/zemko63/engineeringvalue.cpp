/*
 * Turns the register words of an engineering channel into a float and its display text, and turns
 * a typed AO text back into register words. Decoding runs rawNumber (type and byte order), then
 * engineeringNumber (mode), where conversion off scales thousandths to units. Encoding first
 * checks the mode, the type and the byte order that type needs. It then parses the text as
 * thousandths or as a plain number, by mode, and range-checks and places it through encodeInteger
 * or encodeFloat. A failure yields nothing when decoding and a refusal text when encoding.
 */
#include "panels/zemko63/engineeringvalue.h"

#include "panels/zemko63/byteorder.h"
#include "panels/zemko63/zemko63texts.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace {

bool isKnownMode(int mode)
{
    return mode >= ConversionOff && mode <= ConversionKB;
}

bool isKnownType(int type)
{
    return type >= TypeUint16 && type <= TypeFloat;
}

// The number the registers hold, in double (exact for every type).
std::optional<double> rawNumber(int type, const ByteOrders& orders, const quint16* words)
{
    switch (type) {
    case TypeUint16:
        return double(words[0]);
    case TypeInt16:
        // The signed cast reads 0xFFFE as -2.
        return double(qint16(words[0]));
    case TypeUint32:
    case TypeInt32: {
        const std::optional<quint32> raw = regsToInt32(orders.integer, words);
        if (!raw)
            return std::nullopt;
        return type == TypeUint32 ? double(*raw) : double(qint32(*raw));
    }
    case TypeFloat: {
        const std::optional<float> raw = regsToFloat(orders.floating, words);
        if (!raw)
            return std::nullopt;
        return double(*raw);
    }
    default:
        return std::nullopt;
    }
}

// The plain text of a raw number: whole numbers in full, floats as "%g".
QString rawText(int type, double raw)
{
    return type == TypeFloat ? QString::number(raw, 'g', 6) : QString::number(qint64(raw));
}

float engineeringNumber(int mode, double raw)
{
    // Mode 0 holds thousandths, so raw 12345 gives 12.345; the other modes keep the raw number.
    return mode == ConversionOff ? float(raw / 1000.0) : float(raw);
}

struct TypeRange
{
    qint64 lowest;
    qint64 highest;
};

TypeRange integerRange(int type)
{
    switch (type) {
    case TypeUint16:
        return {0, 65535};
    case TypeInt16:
        return {-32768, 32767};
    case TypeUint32:
        return {0, 4294967295LL};
    default:
        return {-2147483648LL, 2147483647LL};
    }
}

// A plain decimal as a count of thousandths: digits beyond the third decimal
// are cut toward zero. Nothing for anything else or more than 15 digits before
// the point (beyond every type).
std::optional<qint64> parseThousandths(const QString& text)
{
    static const QRegularExpression pattern("^\\s*([+-]?)(\\d*)(?:\\.(\\d*))?\\s*$");
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QString whole = match.captured(2);
    const QString fraction = match.captured(3);
    // A sign or a point alone is refused, and the 15-digit cap keeps units * 1000 within qint64.
    if ((whole.isEmpty() && fraction.isEmpty()) || whole.size() > 15)
        return std::nullopt;
    const qint64 units = whole.isEmpty() ? 0 : whole.toLongLong();
    // The fraction is cut to three digits and padded on the right: "-1.23456" gives 1 and "234",
    // so -1234; "2.5" gives 2500 and ".5" gives 500.
    const qint64 thousandths = fraction.left(3).leftJustified(3, '0').toLongLong();
    const qint64 count = units * 1000 + thousandths;
    return match.captured(1) == "-" ? -count : count;
}

AoEncoding refused(const QString& why)
{
    AoEncoding encoding;
    encoding.refusal = why;
    return encoding;
}

// An integer that fits the type, into its registers.
AoEncoding encodeInteger(qint64 value, int type, const ByteOrders& orders)
{
    const TypeRange range = integerRange(type);
    if (value < range.lowest || value > range.highest)
        return refused(QStringLiteral("数值超出数据类型范围"));
    AoEncoding encoding;
    if (type == TypeUint16 || type == TypeInt16) {
        encoding.wordCount = 1;
        // The cast keeps the low 16 bits, so an Int16 value of -5 is stored as 65531.
        encoding.words[0] = quint16(value);
        return encoding;
    }
    encoding.wordCount = 2;
    // encodeAoValue has already checked the integer byte order for the 32-bit types, so this call
    // does not fail here.
    int32ToRegs(orders.integer, quint32(value), encoding.words);
    return encoding;
}

AoEncoding encodeFloat(double value, const ByteOrders& orders)
{
    // Non-finite values and magnitudes above the float maximum are refused before the narrowing
    // cast.
    if (!std::isfinite(value) || std::fabs(value) > double(std::numeric_limits<float>::max()))
        return refused(QStringLiteral("数值超出浮点数范围"));
    AoEncoding encoding;
    encoding.wordCount = 2;
    floatToRegs(orders.floating, float(value), encoding.words);
    return encoding;
}

} // namespace

std::optional<EngineeringValue> decodeEngineeringValue(int mode, int type, const ByteOrders& orders,
                                                       const quint16* words)
{
    if (!isKnownMode(mode))
        return std::nullopt;
    const std::optional<double> raw = rawNumber(type, orders, words);
    if (!raw)
        return std::nullopt;
    const float value = engineeringNumber(mode, *raw);
    // With conversion off the text shows three decimals of the scaled value; the other modes show
    // the raw number in its own form.
    return EngineeringValue{value, mode == ConversionOff ? QString::asprintf("%.3f", double(value)) : rawText(type, *raw)};
}

std::optional<float> decodeEngineeringNumber(int mode, int type, const ByteOrders& orders, const quint16* words)
{
    if (!isKnownMode(mode))
        return std::nullopt;
    const std::optional<double> raw = rawNumber(type, orders, words);
    if (!raw)
        return std::nullopt;
    return engineeringNumber(mode, *raw);
}

AoEncoding encodeAoValue(const QString& text, int mode, int type, const ByteOrders& orders)
{
    if (!isKnownMode(mode) || !isKnownType(type))
        return refused(QStringLiteral("AO数据类型或换算模式未知"));
    if ((type == TypeUint32 || type == TypeInt32) && !isKnownByteOrder(orders.integer))
        return refused(QStringLiteral("整形字节序未知"));
    if (type == TypeFloat && !isKnownByteOrder(orders.floating))
        return refused(QStringLiteral("浮点字节序未知"));

    if (mode == ConversionOff) {
        const std::optional<qint64> thousandths = parseThousandths(text);
        if (!thousandths)
            return refused(QStringLiteral("请输入数值"));
        // With conversion off, a float channel also takes thousandths: "1.5" is written as the
        // float 1500.
        if (type == TypeFloat)
            return encodeFloat(double(*thousandths), orders);
        return encodeInteger(*thousandths, type, orders);
    }
    if (type == TypeFloat) {
        bool ok = false;
        const double value = text.trimmed().toDouble(&ok);
        if (!ok)
            return refused(QStringLiteral("请输入数值"));
        return encodeFloat(value, orders);
    }
    const TypeRange range = integerRange(type);
    // With conversion on, an integer must be whole and inside the type's range; encodeInteger
    // checks the range again.
    const std::optional<qint64> whole = parseBoundedInteger(text, range.lowest, range.highest);
    if (!whole)
        return refused(QStringLiteral("请输入数据类型范围内的整数"));
    return encodeInteger(*whole, type, orders);
}
