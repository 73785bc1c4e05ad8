/*
 * Checks the Zemko-63 text helpers against fixed inputs. A local helper packs bytes into name
 * registers, which are then decoded both as a QString and as a raw 32-byte buffer. The clock, IPv4
 * and bounded-integer parsers each run through data-driven rows of accepted and rejected text,
 * while the register map and CSV helpers are checked for counts, key uniqueness and sample cells.
 * QtTest runs each *_data slot's rows through the slot of the same name, and the appless main
 * creates no application object.
 */
#include "panels/zemko63/zemko63csv.h"
#include "panels/zemko63/zemko63registermap.h"
#include "panels/zemko63/zemko63texts.h"

#include <QtTest>

#include <cstring>
#include <vector>

// The Zemko-63 module's texts: names, identity, the clock and address
// parsers, the register map's shape and the CSV rows.
class TstZemko63Texts : public QObject
{
    Q_OBJECT

private slots:
    void names_data();
    void names();
    void identityTexts();
    void clockParse_data();
    void clockParse();
    void ipv4Parse_data();
    void ipv4Parse();
    void boundedInteger_data();
    void boundedInteger();
    void registerMap();
    void csvRows();
};

namespace {

// Text as the module stores it: UTF-8 bytes, high byte of each register first,
// zero-padded to 16 registers.
std::vector<quint16> nameRegisters(const QByteArray& bytes)
{
    // Sixteen registers hold 32 bytes, and the loop bound drops any byte past the 32nd.
    std::vector<quint16> regs(16, 0);
    for (int i = 0; i < bytes.size() && i < 32; ++i)
        regs[std::size_t(i / 2)] |= quint16(quint8(bytes[i])) << (i % 2 ? 0 : 8);
    return regs;
}

} // namespace

void TstZemko63Texts::names_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("text");
    // Each of the three characters is three UTF-8 bytes, so the ninth byte sits alone in the high
    // byte of regs[4].
    QTest::newRow("Chinese, 9 bytes") << QString("输入零").toUtf8() << "输入零";
    QTest::newRow("odd length") << QByteArray("AI1") << "AI1";
    // All 16 registers are full, so the decoders must stop at the end of the block without ever
    // meeting a zero.
    QTest::newRow("exactly 32 bytes, no zero") << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345")
                                               << "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
    QTest::newRow("all zeros") << QByteArray() << "";
    // The explicit length keeps the zero and the "CD" after it: the text stops at the zero, yet
    // the raw decode below must return all five bytes.
    QTest::newRow("ends at the first zero") << QByteArray("AB\0CD", 5) << "AB";
}

void TstZemko63Texts::names()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, text);
    const std::vector<quint16> regs = nameRegisters(stored);
    QCOMPARE(nameRegistersText(regs.data()), text);

    char bytes[32];
    // Filling with 0x55 first shows that decodeNameRegisters writes all 32 bytes, padding zeros
    // included.
    std::memset(bytes, 0x55, sizeof bytes);
    decodeNameRegisters(regs.data(), bytes);
    // leftJustified pads the stored bytes with zeros to 32, so the comparison covers the whole
    // buffer.
    QCOMPARE(QByteArray(bytes, 32), stored.leftJustified(32, '\0'));
}

void TstZemko63Texts::identityTexts()
{
    // The words are year minus 2000, month, day, hour, minute and second, printed without padding,
    // so 24 becomes 2024.
    const quint16 clock[6] = {24, 5, 7, 9, 3, 2};
    QCOMPARE(clockText(clock), QString("2024-5-7 9:3:2"));
    const quint16 id[3] = {0x3412, 0x7856, 0xBC9A};
    // Each word contributes its low byte first, so 0x3412 yields "1234".
    QCOMPARE(uniqueIdText(id), QString("123456789abc"));
    // 0xFF9C read as a signed 16-bit value is -100 tenths, which gives -10.0, and 253 gives 25.3.
    QCOMPARE(temperatureText(0xFF9C), QString("-10.0"));
    QCOMPARE(temperatureText(253), QString("25.3"));
    // Major is the high byte and minor the low byte, each as two hex digits, so 0x1A0B becomes
    // "1a.0b"; the build number prints in decimal up to the full 32-bit range.
    QCOMPARE(softwareVersionText(0x0102, 123456), QString("V1.02.123456"));
    QCOMPARE(softwareVersionText(0x1A0B, 4294967295u), QString("V1a.0b.4294967295"));
    const quint16 octets[4] = {127, 0, 0, 53};
    QCOMPARE(dottedAddressText(octets), QString("127.0.0.53"));
}

void TstZemko63Texts::clockParse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QVector<quint16>>("words");
    // The expected year word is 24 for both the short and the zero-padded spelling.
    const QVector<quint16> words{24, 1, 2, 3, 4, 5};
    QTest::newRow("short form") << "2024-1-2 3:4:5" << true << words;
    QTest::newRow("padded form") << "2024-01-02 03:04:05" << true << words;
    // The year 2000 encodes as 0, and 29 February is valid in that year because 2000 is divisible
    // by 400.
    QTest::newRow("year 2000, last second of a leap day") << "2000-2-29 23:59:59" << true
                                                          << QVector<quint16>{0, 2, 29, 23, 59, 59};
    QTest::newRow("month 13") << "2024-13-01 00:00:00" << false << QVector<quint16>();
    QTest::newRow("before 2000") << "1999-1-1 0:0:0" << false << QVector<quint16>();
    QTest::newRow("no leap day") << "2023-2-29 0:0:0" << false << QVector<quint16>();
    QTest::newRow("hour 24") << "2024-1-1 24:0:0" << false << QVector<quint16>();
    QTest::newRow("letters") << "abc" << false << QVector<quint16>();
    QTest::newRow("date only") << "2024-1-2" << false << QVector<quint16>();
}

void TstZemko63Texts::clockParse()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(QVector<quint16>, words);
    const auto parsed = parseClockText(text);
    QCOMPARE(parsed.has_value(), accepted);
    if (accepted)
        QCOMPARE(QVector<quint16>(parsed->begin(), parsed->end()), words);
}

void TstZemko63Texts::ipv4Parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("loopback") << "127.0.0.10" << true;
    QTest::newRow("top octets") << "255.255.255.255" << true;
    QTest::newRow("octet 300") << "127.0.0.300" << false;
    QTest::newRow("three parts") << "10.1.2" << false;
    QTest::newRow("trailing dot") << "10.1.2." << false;
    QTest::newRow("five parts") << "10.1.2.3.4" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("name") << "localhost" << false;
}

void TstZemko63Texts::ipv4Parse()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    const auto octets = parseIpv4Octets(text);
    QCOMPARE(octets.has_value(), accepted);
    if (accepted)
        QCOMPARE(dottedAddressText(octets->data()), text);
}

void TstZemko63Texts::boundedInteger_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<qint64>("value");
    QTest::newRow("port 8081") << "8081" << true << qint64(8081);
    QTest::newRow("top") << "65535" << true << qint64(65535);
    // 70000 is above the 65535 bound used below; the value column is not read for rejected rows.
    QTest::newRow("beyond") << "70000" << false << qint64(0);
    QTest::newRow("negative") << "-1" << false << qint64(0);
    QTest::newRow("fraction") << "1.5" << false << qint64(0);
    QTest::newRow("letters") << "x" << false << qint64(0);
    QTest::newRow("empty") << "" << false << qint64(0);
}

void TstZemko63Texts::boundedInteger()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(qint64, value);
    // Both bounds are inclusive, as the "top" row accepting 65535 shows.
    const auto parsed = parseBoundedInteger(text, 0, 65535);
    QCOMPARE(parsed.has_value(), accepted);
    if (accepted)
        QCOMPARE(*parsed, value);
}

void TstZemko63Texts::registerMap()
{
    const QVector<RegisterBlock>& blocks = zemko63RegisterBlocks();
    // The map has 47 blocks, and since the key set also ends up with 47 entries, no two blocks
    // share an area and address.
    QCOMPARE(blocks.size(), 47);
    QSet<QString> keys;
    for (const RegisterBlock& block : blocks)
        keys.insert(registerKey(block.area, block.address));
    QCOMPARE(keys.size(), 47);
    // Each of the 41 keys read at start must name a block in the map.
    QCOMPARE(zemko63InitialReadKeys().size(), 41);
    for (const QString& key : zemko63InitialReadKeys())
        QVERIFY2(keys.contains(key), qPrintable(key));
    // These keys, in area_address form, must never be in the initial read list.
    for (const char* live : {"2_1", "1_1", "3_1", "3_41", "3_65", "3_81"})
        QVERIFY(!zemko63InitialReadKeys().contains(live));
    // The two lookup tables are checked in opposite directions, code 130 to text and text to code
    // 15.
    QCOMPARE(zemko63RangeTextByCode().value(130), QString("1 ～ 5 V"));
    QCOMPARE(zemko63RangeCodeByText().value("0 ～ 2.5 V"), quint16(15));
}

void TstZemko63Texts::csvRows()
{
    // Code 99 has no text, so the AI7 heading is left with empty parentheses.
    const quint16 aiRanges[8] = {12, 15, 13, 11, 130, 12, 14, 99};
    const quint16 aoRanges[8] = {11, 13, 14, 12, 130, 11, 13, 14};
    const QStringList header = zemko63CsvHeader(aiRanges, aoRanges);
    // The header has 33 columns: Time, then eight columns each for AI, AO, DI and DO.
    QCOMPARE(header.size(), 33);
    QCOMPARE(header.mid(0, 3), (QStringList{"Time", "AI0(4 ～ 20 mA)", "AI1(0 ～ 2.5 V)"}));
    QCOMPARE(header[8], QString("AI7()"));
    QCOMPARE(header[16], QString("AO7(0 ～ 10 V)"));
    QCOMPARE(header[17], QString("DI0"));
    QCOMPARE(header[32], QString("DO7"));

    // Floats print in their shortest form, so 4.f gives "4" and 1e-7f gives "1e-07".
    const float ai[8] = {4.f, -12.345f, 20.f, 0.f, -0.001f, 12.5f, 65.536f, 100.f};
    const float ao[8] = {1.5f, 2.25f, -3.f, 0.f, 10.f, 4.2f, 1e-7f, 12.5f};
    const quint16 di[8] = {0, 1, 1, 0, 0, 0, 1, 1};
    const quint16 dout[8] = {1, 0, 1, 0, 0, 0, 0, 1};
    // The time cell passes through unchanged, including its brackets and trailing space.
    const QStringList row = zemko63CsvRow("[2024-05-07 09:03:02.045] ", ai, ao, di, dout);
    QCOMPARE(row.size(), 33);
    QCOMPARE(row[0], QString("[2024-05-07 09:03:02.045] "));
    QCOMPARE(row.mid(1, 8).join(","), QString("4,-12.345,20,0,-0.001,12.5,65.536,100"));
    QCOMPARE(row.mid(9, 8).join(","), QString("1.5,2.25,-3,0,10,4.2,1e-07,12.5"));
    // The DI flags come first, then the DO flags, all as plain 0 or 1.
    QCOMPARE(row.mid(17).join(","), QString("0,1,1,0,0,0,1,1,1,0,1,0,0,0,0,1"));
}

QTEST_APPLESS_MAIN(TstZemko63Texts)
#include "tst_zemko63texts.moc"
