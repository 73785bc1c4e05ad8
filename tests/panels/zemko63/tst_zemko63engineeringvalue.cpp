/*
 * Checks the engineering-value codec on its own. The decode rows pair two raw words, a conversion
 * mode and a data type with the float and the text the value must show, and
 * decodeEngineeringNumber must agree with decodeEngineeringValue on every row. The encode rows go
 * the other way, from typed text to one or two words, and a refused row must leave no words at
 * all. Unless a row names other orders, both byte orders are ABCD, so expected words can be
 * written out by hand or built with floatWord.
 */
#include "panels/zemko63/byteorder.h"
#include "panels/zemko63/engineeringvalue.h"

#include <QtTest>

// Engineering values of the AI and AO channels: decoding as the module holds
// them, and the typed AO value encoded for writing.
class TstZemko63EngineeringValue : public QObject
{
    Q_OBJECT

private slots:
    void decode_data();
    void decode();
    void decodeNothing_data();
    void decodeNothing();
    void encode_data();
    void encode();
    void encodeRefused_data();
    void encodeRefused();
    void everyThreeDecimalTextIsExact();
};

namespace {

// Both the integer order and the float order are ABCD, so an int32 of 12500 is simply 0x0000
// followed by 0x30D4.
const ByteOrders kAbcd{ByteOrderABCD, ByteOrderABCD};

// Builds an expected register for a float by packing the value under ABCD and returning word 0 or
// word 1 of the pair; floatWord(12.5f, 0) is the high half.
quint16 floatWord(float value, int word)
{
    quint16 regs[2];
    floatToRegs(ByteOrderABCD, value, regs);
    return regs[word];
}

} // namespace

void TstZemko63EngineeringValue::decode_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("type");
    QTest::addColumn<quint16>("word0");
    QTest::addColumn<quint16>("word1");
    QTest::addColumn<float>("value");
    QTest::addColumn<QString>("text");
    // Mode 0 reads a raw count in thousandths: 0x000030D4 is 12500, so the value is 12.5 and the
    // text has three decimals. The 16-bit rows use only word0. The float row shows that mode 0
    // scales a float too, so 4200 becomes 4.2.
    QTest::newRow("off int32 thousandths") << 0 << int(TypeInt32) << quint16(0x0000) << quint16(0x30D4)
                                           << 12.5f << "12.500";
    QTest::newRow("off int16 -1") << 0 << int(TypeInt16) << quint16(0xFFFF) << quint16(0) << -0.001f << "-0.001";
    QTest::newRow("off uint16 max") << 0 << int(TypeUint16) << quint16(0xFFFF) << quint16(0) << 65.535f << "65.535";
    QTest::newRow("off float") << 0 << int(TypeFloat) << floatWord(4200.f, 0) << floatWord(4200.f, 1) << 4.2f
                               << "4.200";
    // Modes 1 and 2 take the number as it stands and show it without padded decimals. 0xEE6B2800
    // is 4000000000, and 0xFFFFFFFB is -5 as an int32.
    QTest::newRow("KB float") << 2 << int(TypeFloat) << floatWord(12.5f, 0) << floatWord(12.5f, 1) << 12.5f
                              << "12.5";
    QTest::newRow("limits uint32") << 1 << int(TypeUint32) << quint16(0xEE6B) << quint16(0x2800)
                                   << 4000000000.f << "4000000000";
    QTest::newRow("limits int32 negative") << 1 << int(TypeInt32) << quint16(0xFFFF) << quint16(0xFFFB) << -5.f
                                           << "-5";
    // The same word 0x8000 gives -32768 or 32768, depending only on whether the type is signed.
    QTest::newRow("KB int16") << 2 << int(TypeInt16) << quint16(0x8000) << quint16(0) << -32768.f << "-32768";
    QTest::newRow("KB uint16") << 2 << int(TypeUint16) << quint16(0x8000) << quint16(0) << 32768.f << "32768";
}

void TstZemko63EngineeringValue::decode()
{
    QFETCH(int, mode);
    QFETCH(int, type);
    QFETCH(quint16, word0);
    QFETCH(quint16, word1);
    QFETCH(float, value);
    QFETCH(QString, text);
    const quint16 words[2] = {word0, word1};
    // Both decoders are checked on the same words, so the number path cannot drift from the text
    // path.
    const std::optional<EngineeringValue> decoded = decodeEngineeringValue(mode, type, kAbcd, words);
    QVERIFY(decoded.has_value());
    QCOMPARE(decoded->value, value);
    QCOMPARE(decoded->text, text);
    const std::optional<float> number = decodeEngineeringNumber(mode, type, kAbcd, words);
    QVERIFY(number.has_value());
    QCOMPARE(*number, value);
}

void TstZemko63EngineeringValue::decodeNothing_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("intOrder");
    QTest::addColumn<int>("floatOrder");
    // Each row breaks one input: a mode or type outside the known ones, or a 32-bit or float type
    // whose needed byte order is -1, 4 or 65535. Either decoder must then return no value.
    QTest::newRow("mode 3") << 3 << int(TypeInt16) << 0 << 0;
    QTest::newRow("type 5") << 0 << 5 << 0 << 0;
    QTest::newRow("int32, integer order unknown") << 0 << int(TypeInt32) << -1 << 0;
    QTest::newRow("uint32, integer order 4") << 1 << int(TypeUint32) << 4 << 0;
    QTest::newRow("float, float order 65535") << 2 << int(TypeFloat) << 0 << 65535;
}

void TstZemko63EngineeringValue::decodeNothing()
{
    QFETCH(int, mode);
    QFETCH(int, type);
    QFETCH(int, intOrder);
    QFETCH(int, floatOrder);
    const quint16 words[2] = {0x3F80, 0x0000};
    QVERIFY(!decodeEngineeringValue(mode, type, ByteOrders{intOrder, floatOrder}, words));
    QVERIFY(!decodeEngineeringNumber(mode, type, ByteOrders{intOrder, floatOrder}, words));
}

void TstZemko63EngineeringValue::encode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("wordCount");
    QTest::addColumn<quint16>("word0");
    QTest::addColumn<quint16>("word1");
    // In mode 0 the text becomes thousandths, and digits past the third decimal are cut, not
    // rounded: 12.3456 gives 12345, not 12346. -1.5 gives -1500, stored as 0xFA24. 2097.111 as an
    // int32 gives 2097111, sent as 0x001F then 0xFFD7.
    QTest::newRow("off int16, digits beyond thousandths cut") << "12.3456" << 0 << int(TypeInt16) << 1
                                                              << quint16(12345) << quint16(0);
    QTest::newRow("off int16 negative") << "-1.5" << 0 << int(TypeInt16) << 1 << quint16(0xFA24) << quint16(0);
    QTest::newRow("off int16 4.2 exact") << "4.2" << 0 << int(TypeInt16) << 1 << quint16(4200) << quint16(0);
    QTest::newRow("off int16 -32.767 exact") << "-32.767" << 0 << int(TypeInt16) << 1 << quint16(0x8001)
                                             << quint16(0);
    QTest::newRow("off uint16 top") << "65.535" << 0 << int(TypeUint16) << 1 << quint16(65535) << quint16(0);
    QTest::newRow("off int32") << "2097.111" << 0 << int(TypeInt32) << 2 << quint16(0x001F) << quint16(0xFFD7);
    // A float in mode 0 is scaled too, so 4.2 is written as the float 4200. In KB mode, 2.5 is
    // written as it is.
    QTest::newRow("off float 4.2") << "4.2" << 0 << int(TypeFloat) << 2 << floatWord(4200.f, 0)
                                   << floatWord(4200.f, 1);
    QTest::newRow("KB float 2.5") << "2.5" << 2 << int(TypeFloat) << 2 << floatWord(2.5f, 0) << floatWord(2.5f, 1);
    QTest::newRow("limits int32 -5") << "-5" << 1 << int(TypeInt32) << 2 << quint16(0xFFFF) << quint16(0xFFFB);
    QTest::newRow("limits uint32 top") << "4294967295" << 1 << int(TypeUint32) << 2 << quint16(0xFFFF)
                                       << quint16(0xFFFF);
    // Blanks around the text are accepted, and the int16 minimum fits exactly.
    QTest::newRow("limits int16 blanks around") << " -32768 " << 1 << int(TypeInt16) << 1 << quint16(0x8000)
                                                << quint16(0);
}

void TstZemko63EngineeringValue::encode()
{
    QFETCH(QString, text);
    QFETCH(int, mode);
    QFETCH(int, type);
    QFETCH(int, wordCount);
    QFETCH(quint16, word0);
    QFETCH(quint16, word1);
    const AoEncoding encoding = encodeAoValue(text, mode, type, kAbcd);
    QCOMPARE(encoding.refusal, QString());
    // A 16-bit type fills one word and a 32-bit or float type fills two. Word 1 is compared only
    // when two words were filled.
    QCOMPARE(encoding.wordCount, wordCount);
    QCOMPARE(encoding.words[0], word0);
    if (wordCount == 2)
        QCOMPARE(encoding.words[1], word1);
}

void TstZemko63EngineeringValue::encodeRefused_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("intOrder");
    QTest::addColumn<int>("floatOrder");
    // The refusals cover range (65536 past uint16, 32.768 past int16 in thousandths, 2147483648
    // past int32) and a fraction where mode 1 needs a whole number. They also cover unparsable,
    // empty, infinite or beyond-single-precision text, and a byte order, type or mode the encoder
    // does not know.
    QTest::newRow("uint16 -1") << "-1" << 1 << int(TypeUint16) << 0 << 0;
    QTest::newRow("uint16 65536") << "65536" << 1 << int(TypeUint16) << 0 << 0;
    QTest::newRow("off int16 32.768") << "32.768" << 0 << int(TypeInt16) << 0 << 0;
    QTest::newRow("off uint16 negative") << "-0.001" << 0 << int(TypeUint16) << 0 << 0;
    QTest::newRow("int16 not whole") << "2.5" << 1 << int(TypeInt16) << 0 << 0;
    QTest::newRow("int32 beyond") << "2147483648" << 2 << int(TypeInt32) << 0 << 0;
    QTest::newRow("letters, conversion on") << "abc" << 2 << int(TypeFloat) << 0 << 0;
    QTest::newRow("letters, conversion off") << "abc" << 0 << int(TypeInt16) << 0 << 0;
    QTest::newRow("empty") << "" << 0 << int(TypeInt16) << 0 << 0;
    QTest::newRow("float infinite") << "inf" << 1 << int(TypeFloat) << 0 << 0;
    QTest::newRow("float beyond single precision") << "1e39" << 1 << int(TypeFloat) << 0 << 0;
    QTest::newRow("float, float order unknown") << "1" << 1 << int(TypeFloat) << 0 << -1;
    QTest::newRow("int32, integer order 4") << "1" << 0 << int(TypeInt32) << 4 << 0;
    QTest::newRow("type 5") << "1" << 0 << 5 << 0 << 0;
    QTest::newRow("mode 3") << "1" << 3 << int(TypeInt16) << 0 << 0;
}

void TstZemko63EngineeringValue::encodeRefused()
{
    QFETCH(QString, text);
    QFETCH(int, mode);
    QFETCH(int, type);
    QFETCH(int, intOrder);
    QFETCH(int, floatOrder);
    const AoEncoding encoding = encodeAoValue(text, mode, type, ByteOrders{intOrder, floatOrder});
    // A refusal must report itself through ok() and leave wordCount at 0, so a caller has no words
    // to write.
    QVERIFY(!encoding.ok());
    QCOMPARE(encoding.wordCount, 0);
}

void TstZemko63EngineeringValue::everyThreeDecimalTextIsExact()
{
    // The texts a user types with at most three decimals each give their own
    // count of thousandths, with no count lost to binary rounding.
    for (int count = -32768; count <= 32767; ++count) {
        // The sign is written separately because abs(count) / 1000 is 0 for -999..-1, so %d alone
        // would turn -1 into 0.001. Count -1 gives -0.001, 4200 gives 4.200, and -32768 gives
        // -32.768.
        const QString text = QString::asprintf("%s%d.%03d", count < 0 ? "-" : "", std::abs(count) / 1000,
                                               std::abs(count) % 1000);
        const AoEncoding encoding = encodeAoValue(text, ConversionOff, TypeInt16, kAbcd);
        // Only the first word matters for int16, and the failing text is named in the failure
        // message.
        if (encoding.words[0] != quint16(count))
            QFAIL(qPrintable(text));
    }
}

// The codec uses no widgets, so the test runs without an application object.
QTEST_APPLESS_MAIN(TstZemko63EngineeringValue)
#include "tst_zemko63engineeringvalue.moc"
