#pragma once

#include <QString>

#include <optional>

// The module's engineering data formats: the data type ("3_1053"/"3_1054"),
// the conversion mode ("3_1055"/"3_1056") and the two byte orders ("3_281").
enum EngineeringType { TypeUint16 = 0, TypeInt16 = 1, TypeUint32 = 2, TypeInt32 = 3, TypeFloat = 4 };
enum ConversionMode { ConversionOff = 0, ConversionLimits = 1, ConversionKB = 2 };

// Byte orders as the module holds them; -1 while unknown (never read).
struct ByteOrders
{
    int integer = -1;
    int floating = -1;
};

struct EngineeringValue
{
    float value = 0;
    QString text; // as an AO value edit shows it
};

// One channel's value from its two registers. Nothing when the mode, the type
// or the byte order the type needs is not known: the channel keeps what it
// showed. Mode 0 holds thousandths ("%.3f"); modes 1 and 2 the number itself.
std::optional<EngineeringValue> decodeEngineeringValue(int mode, int type, const ByteOrders& orders,
                                                       const quint16* words);
// The value alone, for the live values that are shown at their own pace.
std::optional<float> decodeEngineeringNumber(int mode, int type, const ByteOrders& orders, const quint16* words);

// A typed AO value as the two registers of its channel; `wordCount` 1 for the
// 16-bit types (the second register stays as the module holds it).
struct AoEncoding
{
    int wordCount = 0;
    quint16 words[2] = {0, 0};
    QString refusal; // empty when the text was taken
    bool ok() const { return refusal.isEmpty(); }
};

// Conversion on: the text is the value in the data type (any finite number
// for float, whole numbers in the type's range otherwise). Conversion off: the
// value in thousandths, exact for up to three decimals and cut toward zero
// beyond, fitting the type.
AoEncoding encodeAoValue(const QString& text, int mode, int type, const ByteOrders& orders);
