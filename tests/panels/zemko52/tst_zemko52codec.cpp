/*
 * Tests the Zemko52Codec helpers that turn panel values into 16-bit register words and back: text,
 * floats, 32-bit clock seconds, version words, capacities, used shares, range codes and typed-in
 * input. Each slot with a _data table is run once per row by QtTest. Register results are compared
 * as hex strings from hexWords, so a failure prints every word. For text, wordsOf builds the
 * expected registers from raw bytes, and the codec's output must match them.
 */
#include "panels/zemko52/zemko52codec.h"

#include <QtTest>

#include <cmath>
#include <limits>

using namespace Zemko52Codec;

namespace {

// Renders each word as four lowercase hex digits joined by spaces, e.g. {0x0000, 0x803f} gives
// "0000 803f", so a failing QCOMPARE shows readable register dumps.
QString hexWords(const QVector<quint16>& words)
{
    QStringList parts;
    for (quint16 w : words)
        parts << QString("%1").arg(w, 4, 16, QChar('0'));
    return parts.join(' ');
}

// Packs bytes two per register into TextRegisters zeroed words, the even byte in the high half:
// "ab" gives 0x6162. Bytes past 2 * TextRegisters are dropped, an odd count leaves the last word's
// low byte zero, and unused words stay zero.
QVector<quint16> wordsOf(const QByteArray& bytes)
{
    QVector<quint16> regs(TextRegisters, 0);
    for (int i = 0; i < bytes.size() && i < 2 * TextRegisters; ++i)
        regs[i / 2] |= quint16(uchar(bytes.at(i)) << (i % 2 ? 0 : 8));
    return regs;
}

} // namespace

class TestZemko52Codec : public QObject
{
    Q_OBJECT

private slots:
    void textWritten_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("short") << "Logger A" << QByteArray("Logger A");
        QTest::newRow("chinese") << "温度1" << QByteArray("温度1");
        QTest::newRow("spaces kept") << " a " << QByteArray(" a ");
        // Expects the codec to keep at most 32 bytes of UTF-8.
        QTest::newRow("40 letters cut to 32") << QString(40, 'x') << QByteArray(32, 'x');
        // 11 three-byte characters: ten whole ones, never a split eleventh
        QTest::newRow("cut between characters") << QString(11, QChar(0x6e29)) << QString(10, QChar(0x6e29)).toUtf8();
        QTest::newRow("empty") << "" << QByteArray();
    }

    void textWritten()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        // Both sides are full TextRegisters-word blocks, so trailing zero words are compared too.
        QCOMPARE(hexWords(textToRegisters(text)), hexWords(wordsOf(bytes)));
    }

    void textRead_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("chinese") << QByteArray("温度1") << "温度1";
        // Reading stops at the first zero byte, so "cd" after it is ignored.
        QTest::newRow("up to the first zero") << QByteArray("ab\0cd", 5) << "ab";
        QTest::newRow("full 32 bytes") << QByteArray(32, 'Z') << QString(32, 'Z');
        // Each invalid UTF-8 byte is expected to become one replacement character.
        QTest::newRow("not UTF-8") << QByteArray("\xff\xfe") << QString(2, QChar::ReplacementCharacter);
        QTest::newRow("spaces kept") << QByteArray(" a ") << " a ";
    }

    void textRead()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        // registersToText gets a raw pointer; wordsOf always supplies TextRegisters words, so a
        // full-block read stays in bounds.
        QCOMPARE(registersToText(wordsOf(bytes).constData()), text);
    }

    void floats_data()
    {
        QTest::addColumn<float>("value");
        QTest::addColumn<QString>("words");
        QTest::newRow("1.0") << 1.0f << "0000 803f";
        QTest::newRow("20.0") << 20.0f << "0000 a041";
        QTest::newRow("-0.5") << -0.5f << "0000 00bf";
        QTest::newRow("K 0.0152587890625") << 0.0152587890625f << "0000 7a3c";
    }

    void floats()
    {
        QFETCH(float, value);
        QFETCH(QString, words);
        QVector<quint16> regs(2);
        putFloat(value, regs.data());
        QCOMPARE(hexWords(regs), words);
        // Decoding the written words must give back the exact float.
        QCOMPARE(takeFloat(regs.constData()), value);
    }

    void clockWords_data()
    {
        QTest::addColumn<quint32>("seconds");
        QTest::addColumn<QString>("words");
        // 0x11223344 gives "4433 2211": the first word holds the low two bytes with 0x44 in its
        // high half, the second word the high two bytes swapped the same way.
        QTest::newRow("least significant byte in the high byte") << quint32(0x11223344) << "4433 2211";
        QTest::newRow("zero") << quint32(0) << "0000 0000";
        QTest::newRow("highest") << quint32(0xffffffff) << "ffff ffff";
    }

    void clockWords()
    {
        QFETCH(quint32, seconds);
        QFETCH(QString, words);
        QVector<quint16> regs(2);
        putUint32(seconds, regs.data());
        QCOMPARE(hexWords(regs), words);
        QCOMPARE(takeUint32(regs.constData()), seconds);
    }

    void versions_data()
    {
        QTest::addColumn<int>("word");
        QTest::addColumn<QString>("text");
        // Expected: high byte as major, low byte as decimal minor padded to two digits, so 0x010A
        // gives "v1.10" and 0x0164 gives "v1.100".
        QTest::newRow("0105") << 0x0105 << "v1.05";
        QTest::newRow("010A") << 0x010A << "v1.10";
        QTest::newRow("0164") << 0x0164 << "v1.100";
        QTest::newRow("zero") << 0 << "v0.00";
    }

    void versions()
    {
        QFETCH(int, word);
        QTEST(versionText(quint16(word)), "text");
    }

    void capacity()
    {
        QCOMPARE(capacityText(7.4f), QString("7.4000 GB"));
        QCOMPARE(capacityText(0.0f), QString("0.0000 GB"));
    }

    void share_data()
    {
        const float inf = std::numeric_limits<float>::infinity();
        const float nan = std::numeric_limits<float>::quiet_NaN();
        QTest::addColumn<float>("total");
        QTest::addColumn<float>("free");
        QTest::addColumn<int>("share"); // -1: the bar is left alone
        QTest::newRow("8/2") << 8.0f << 2.0f << 75;
        // Used share (7.4 - 2) / 7.4 is about 72.97%, expected as 72, so the share is cut, not
        // rounded.
        QTest::newRow("7.4/2") << 7.4f << 2.0f << 72;
        QTest::newRow("empty card") << 8.0f << 8.0f << 0;
        QTest::newRow("full card") << 8.0f << 0.0f << 100;
        // From here on usedShare must give no value: zero or negative total, NaN or infinite
        // inputs, or free above total.
        QTest::newRow("total 0") << 0.0f << 0.0f << -1;
        QTest::newRow("negative total") << -4.0f << 1.0f << -1;
        QTest::newRow("NaN total") << nan << 1.0f << -1;
        QTest::newRow("NaN free") << 8.0f << nan << -1;
        QTest::newRow("infinite total") << inf << 1.0f << -1;
        QTest::newRow("infinite free") << 8.0f << -inf << -1;
        QTest::newRow("free above total") << 8.0f << 9.0f << -1;
    }

    void share()
    {
        QFETCH(float, total);
        QFETCH(float, free);
        QFETCH(int, share);
        // value_or(-1) maps an empty result onto the table's -1.
        QCOMPARE(usedShare(total, free).value_or(-1), share);
    }

    void ranges_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("index");
        QTest::newRow("4~20mA") << 12 << 0;
        QTest::newRow("0~20mA") << 11 << 1;
        QTest::newRow("-20~20mA") << 10 << 2;
        QTest::newRow("-10~10V") << 9 << 3;
        QTest::newRow("-5~5V") << 8 << 4;
        QTest::newRow("0~10V") << 14 << 5;
        QTest::newRow("0~5V") << 13 << 6;
        QTest::newRow("1~5V") << 130 << 7;
        QTest::newRow("code 0") << 0 << -1;
        QTest::newRow("code 7") << 7 << -1;
    }

    void ranges()
    {
        QFETCH(int, code);
        QFETCH(int, index);
        QCOMPARE(rangeIndexOf(quint16(code)), index);
        // Only valid indices are mapped back, checking that code and index round-trip.
        if (index >= 0)
            QCOMPARE(int(rangeCodeOf(index)), code);
    }

    void noRangeWritesCode0()
    {
        // An index outside 0..7 writes code 0, which rangeIndexOf itself refuses.
        QCOMPARE(int(rangeCodeOf(-1)), 0);
        QCOMPARE(int(rangeCodeOf(8)), 0);
    }

    void clock_data()
    {
        QTest::addColumn<QByteArray>("tz");
        QTest::newRow("China") << QByteArray("CST-8");
        QTest::newRow("UTC") << QByteArray("UTC0");
        QTest::newRow("New York") << QByteArray("EST5EDT");
    }

    // The logger's clock shows UTC+8 whatever the PC's zone.
    void clock()
    {
        QFETCH(QByteArray, tz);
        // TZ is saved and restored around the calls, with tzset after each change, so clockText
        // runs under the row's zone and the old zone is back before a failing QCOMPARE returns.
        const QByteArray old = qgetenv("TZ");
        qputenv("TZ", tz);
        tzset();
        const QString start = clockText(0);
        const QString end = clockText(0xffffffff);
        qputenv("TZ", old);
        tzset();
        QCOMPARE(start, QString("1970/1/1 8:00:00"));
        // 0xffffffff seconds is 2106/2/7 6:28:15 UTC; plus eight hours gives 14:28:15, so the full
        // unsigned range is read without sign wrap.
        QCOMPARE(end, QString("2106/2/7 14:28:15"));
    }

    void calibrationKeepsTheLow32Bits()
    {
        QCOMPARE(clockSeconds(1700000000), quint32(1700000000));
        // 0x100000005 keeps only its low 32 bits, 5.
        QCOMPARE(clockSeconds(0x100000005LL), quint32(5));
    }

    void moduleAddress_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("address"); // -1: refused
        QTest::newRow("3") << "3" << 3;
        QTest::newRow("255") << "255" << 255;
        QTest::newRow("0") << "0" << -1;
        QTest::newRow("256") << "256" << -1;
        // 65539 is 65536 + 3, which would become 3 if narrowed to quint16; it must be refused
        // instead.
        QTest::newRow("65539") << "65539" << -1;
        QTest::newRow("-1") << "-1" << -1;
        QTest::newRow("abc") << "abc" << -1;
        QTest::newRow("2.5") << "2.5" << -1;
        QTest::newRow("empty") << "" << -1;
    }

    void moduleAddress()
    {
        QFETCH(QString, text);
        QFETCH(int, address);
        const std::optional<quint16> parsed = parseModuleAddress(text);
        QCOMPARE(parsed ? int(*parsed) : -1, address);
    }

    void finiteFloat_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::newRow("20.5") << "20.5" << true;
        QTest::newRow("-0.000001") << "-0.000001" << true;
        QTest::newRow("letters") << "abc" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("nan") << "nan" << false;
        QTest::newRow("inf") << "inf" << false;
        // 1e40 exceeds the largest finite float, so it would convert to infinity.
        QTest::newRow("too large for a float") << "1e40" << false;
    }

    void finiteFloat()
    {
        QFETCH(QString, text);
        QTEST(parseFiniteFloat(text).has_value(), "ok");
    }

    void tableTexts()
    {
        // Six decimals with rounding: 0.0152587... gives 0.015259.
        QCOMPARE(floatText(20.0f), QString("20.000000"));
        QCOMPARE(floatText(0.0152587890625f), QString("0.015259"));
    }
};

// The codec tests need no widgets, so a GUI-less application is enough.
QTEST_GUILESS_MAIN(TestZemko52Codec)
#include "tst_zemko52codec.moc"
