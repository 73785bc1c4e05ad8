/*
 * Checks the conversion between a 32-bit value and a pair of 16-bit registers in the four byte
 * orders, where orders 0 to 3 stand for ABCD, DCBA, BADC and CDAB. The tests cover a fixed table,
 * reading in one order and writing in another, bit-exact round trips of unusual float patterns,
 * and agreement with the libmodbus float getters. They also check that an order outside 0 to 3
 * decodes to an empty optional, makes the writers return false and leaves the output registers
 * untouched.
 */
#include "panels/zemko63/byteorder.h"

#include <QtTest>

#include <modbus.h>

#include <cstring>

// The four byte orders of the module's 32-bit values, both ways.
class TstZemko63ByteOrder : public QObject
{
    Q_OBJECT

private slots:
    void byteTable_data();
    void byteTable();
    void crossOrderGoldens();
    void bitsSurviveTheRoundTrip_data();
    void bitsSurviveTheRoundTrip();
    void readsAgreeWithLibmodbusGetters_data();
    void readsAgreeWithLibmodbusGetters();
    void unknownOrderDecodesAndWritesNothing_data();
    void unknownOrderDecodesAndWritesNothing();
};

namespace {

// Copies the float's bytes into an integer so tests compare exact bits: a float comparison would
// fail for NaN and would treat -0.0 as equal to 0.0.
quint32 floatBits(float value)
{
    quint32 bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// memcpy reinterprets the bits without the aliasing problems of a pointer cast.
float bitsFloat(quint32 bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace

void TstZemko63ByteOrder::byteTable_data()
{
    QTest::addColumn<int>("order");
    QTest::addColumn<quint16>("int0");
    QTest::addColumn<quint16>("int1");
    QTest::addColumn<quint16>("float0");
    QTest::addColumn<quint16>("float1");
    // 0x11223344 and 1.0 (bytes 3F 80 00 00) as they travel in each order.
    QTest::newRow("ABCD") << 0 << quint16(0x1122) << quint16(0x3344) << quint16(0x3F80) << quint16(0x0000);
    // DCBA reverses all four bytes, so 11 22 33 44 travels as 44 33 22 11, giving registers 0x4433
    // and 0x2211.
    QTest::newRow("DCBA") << 1 << quint16(0x4433) << quint16(0x2211) << quint16(0x0000) << quint16(0x803F);
    // BADC swaps the bytes inside each register but keeps the registers in order.
    QTest::newRow("BADC") << 2 << quint16(0x2211) << quint16(0x4433) << quint16(0x803F) << quint16(0x0000);
    // CDAB swaps the two registers but keeps the byte order inside each one.
    QTest::newRow("CDAB") << 3 << quint16(0x3344) << quint16(0x1122) << quint16(0x0000) << quint16(0x3F80);
}

void TstZemko63ByteOrder::byteTable()
{
    QFETCH(int, order);
    QFETCH(quint16, int0);
    QFETCH(quint16, int1);
    QFETCH(quint16, float0);
    QFETCH(quint16, float1);

    const quint16 intRegs[2] = {int0, int1};
    QCOMPARE(regsToInt32(order, intRegs), std::optional<quint32>(0x11223344u));
    // Reused for the float half; both words are overwritten, so leftovers from the integer write
    // cannot pass the float checks.
    quint16 written[2] = {0, 0};
    QVERIFY(int32ToRegs(order, 0x11223344u, written));
    QCOMPARE(written[0], int0);
    QCOMPARE(written[1], int1);

    const quint16 floatRegs[2] = {float0, float1};
    QCOMPARE(regsToFloat(order, floatRegs), std::optional<float>(1.0f));
    QVERIFY(floatToRegs(order, 1.0f, written));
    QCOMPARE(written[0], float0);
    QCOMPARE(written[1], float1);
}

void TstZemko63ByteOrder::crossOrderGoldens()
{
    // Decodes in CDAB and re-encodes in BADC: 0x3344, 0x1122 gives 0x11223344, which BADC writes
    // as the byte-swapped halves 0x2211, 0x4433.
    const quint16 cdab[2] = {0x3344, 0x1122};
    const std::optional<quint32> value = regsToInt32(ByteOrderCDAB, cdab);
    QCOMPARE(value, std::optional<quint32>(0x11223344u));
    quint16 badc[2];
    QVERIFY(int32ToRegs(ByteOrderBADC, *value, badc));
    QCOMPARE(badc[0], quint16(0x2211));
    QCOMPARE(badc[1], quint16(0x4433));

    // 12.5f has bytes 41 48 00 00. DCBA delivers them reversed as 0x0000, 0x4841, and ABCD writes
    // them straight as 0x4148, 0x0000.
    const quint16 dcba[2] = {0x0000, 0x4841};
    const std::optional<float> number = regsToFloat(ByteOrderDCBA, dcba);
    QCOMPARE(number, std::optional<float>(12.5f));
    quint16 abcd[2];
    QVERIFY(floatToRegs(ByteOrderABCD, *number, abcd));
    QCOMPARE(abcd[0], quint16(0x4148));
    QCOMPARE(abcd[1], quint16(0x0000));
}

void TstZemko63ByteOrder::bitsSurviveTheRoundTrip_data()
{
    QTest::addColumn<int>("order");
    QTest::addColumn<quint32>("bits");
    const char* names[] = {"ABCD", "DCBA", "BADC", "CDAB"};
    const struct
    {
        const char* name;
        quint32 bits;
    } values[] = {
        {"zero", 0x00000000u},      {"sign bit, -0.0", 0x80000000u}, {"all ones, a NaN", 0xFFFFFFFFu},
        {"+Inf", 0x7F800000u},      {"NaN with payload", 0x7FC00001u}, {"smallest denormal", 0x00000001u},
        {"0x11223344", 0x11223344u},
    };
    // Four orders times seven values gives 28 rows, named like "CDAB +Inf".
    for (int order = 0; order < 4; ++order)
        for (const auto& value : values)
            QTest::addRow("%s %s", names[order], value.name) << order << value.bits;
}

void TstZemko63ByteOrder::bitsSurviveTheRoundTrip()
{
    QFETCH(int, order);
    QFETCH(quint32, bits);

    quint16 regs[2];
    QVERIFY(int32ToRegs(order, bits, regs));
    QCOMPARE(regsToInt32(order, regs), std::optional<quint32>(bits));

    // The same bits go through the float path. Comparing the decoded float's bits catches any NaN
    // payload change or sign loss.
    QVERIFY(floatToRegs(order, bitsFloat(bits), regs));
    const std::optional<float> read = regsToFloat(order, regs);
    QVERIFY(read.has_value());
    QCOMPARE(floatBits(*read), bits);
    // Encoding the decoded float again must reproduce the same registers.
    quint16 again[2];
    QVERIFY(floatToRegs(order, *read, again));
    QCOMPARE(again[0], regs[0]);
    QCOMPARE(again[1], regs[1]);
}

void TstZemko63ByteOrder::readsAgreeWithLibmodbusGetters_data()
{
    QTest::addColumn<quint16>("reg0");
    QTest::addColumn<quint16>("reg1");
    QTest::newRow("1.0 ABCD") << quint16(0x3F80) << quint16(0x0000);
    QTest::newRow("12.5 DCBA") << quint16(0x0000) << quint16(0x4841);
    QTest::newRow("pi") << quint16(0x4049) << quint16(0x0FDB);
    QTest::newRow("mixed") << quint16(0x1234) << quint16(0xC5A6);
}

void TstZemko63ByteOrder::readsAgreeWithLibmodbusGetters()
{
    QFETCH(quint16, reg0);
    QFETCH(quint16, reg1);
    const quint16 regs[2] = {reg0, reg1};
    // Each order is checked against the libmodbus getter of the same name on the same two
    // registers. The dereference relies on every valid order yielding a value.
    QCOMPARE(floatBits(*regsToFloat(ByteOrderABCD, regs)), floatBits(modbus_get_float_abcd(regs)));
    QCOMPARE(floatBits(*regsToFloat(ByteOrderDCBA, regs)), floatBits(modbus_get_float_dcba(regs)));
    QCOMPARE(floatBits(*regsToFloat(ByteOrderBADC, regs)), floatBits(modbus_get_float_badc(regs)));
    QCOMPARE(floatBits(*regsToFloat(ByteOrderCDAB, regs)), floatBits(modbus_get_float_cdab(regs)));
}

void TstZemko63ByteOrder::unknownOrderDecodesAndWritesNothing_data()
{
    QTest::addColumn<int>("order");
    QTest::newRow("4") << 4;
    QTest::newRow("65535") << 65535;
    QTest::newRow("-1, never read") << -1;
}

void TstZemko63ByteOrder::unknownOrderDecodesAndWritesNothing()
{
    QFETCH(int, order);
    // The registers are preloaded with a pattern so the test can show that failed writes leave
    // them as they were.
    quint16 regs[2] = {0x1234, 0x5678};
    QVERIFY(!regsToInt32(order, regs));
    QVERIFY(!regsToFloat(order, regs));
    QVERIFY(!int32ToRegs(order, 1, regs));
    QVERIFY(!floatToRegs(order, 1.0f, regs));
    QCOMPARE(regs[0], quint16(0x1234));
    QCOMPARE(regs[1], quint16(0x5678));
}

// Runs without a QApplication, which is enough because these tests use no event loop or widgets.
QTEST_APPLESS_MAIN(TstZemko63ByteOrder)
#include "tst_zemko63byteorder.moc"
