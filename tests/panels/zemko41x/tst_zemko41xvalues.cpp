/*
 * Table-driven tests for the Zemko-41X value helpers. They cover tenths text to and from 16-bit
 * register words, whole-number and poll-interval entries, input-type ranges, the 61-column CSV
 * header and data row, and failure texts from the pass table. Each entry check puts a sentinel in
 * the output first and expects it unchanged on refusal, so a refused entry writes nothing.
 */
#include "panels/zemko41x/zemko41xcsv.h"
#include "panels/zemko41x/zemko41xpasstable.h"
#include "panels/zemko41x/zemko41xvalues.h"

#include <QtTest>

class TestZemko41XValues : public QObject
{
    Q_OBJECT

private slots:
    // Signed rows read the word as two's complement. 65535 is -1 tenth, and 0xFFC9 (65481) is
    // 65481 - 65536 = -55 tenths. 0x8000 is -32768 tenths. Unsigned rows keep the word as it is,
    // so 65535 is 6553.5.
    void formatTenths_data()
    {
        QTest::addColumn<int>("word");
        QTest::addColumn<bool>("asUnsigned");
        QTest::addColumn<QString>("text");
        QTest::newRow("positive") << 235 << false << "23.5";
        QTest::newRow("zero") << 0 << false << "0.0";
        QTest::newRow("minus one tenth signed") << 65535 << false << "-0.1";
        QTest::newRow("top unsigned") << 65535 << true << "6553.5";
        QTest::newRow("minus 5.5") << 0xFFC9 << false << "-5.5";
        QTest::newRow("most negative") << 0x8000 << false << "-3276.8";
    }
    void formatTenths()
    {
        QFETCH(int, word);
        QFETCH(bool, asUnsigned);
        QFETCH(QString, text);
        // The global formatTenths needs the :: because the slot of the same name hides it inside
        // the class.
        QCOMPARE(::formatTenths(quint16(word), asUnsigned), text);
    }

    // Entries the module cannot hold are refused instead of being cut to
    // their low 16 bits (a set point of 7000 must not go out as 446.4).
    void tenthsEntries_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("asUnsigned");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("word");
        // The accepted range follows the kind of word: signed allows -32768..32767 tenths and
        // unsigned allows 0..65535. So 3276.8 (32768 tenths) is one past the signed top. Blanks
        // around the number are ignored. Empty, non-numeric and infinite text is refused.
        QTest::newRow("23.7") << "23.7" << false << true << 237;
        QTest::newRow("-5.5") << "-5.5" << false << true << 0xFFC9;
        QTest::newRow("blanks around") << " 12.3 " << false << true << 123;
        QTest::newRow("signed top") << "3276.7" << false << true << 32767;
        QTest::newRow("signed bottom") << "-3276.8" << false << true << 0x8000;
        QTest::newRow("signed above") << "3276.8" << false << false << 0;
        QTest::newRow("signed below") << "-3276.9" << false << false << 0;
        QTest::newRow("7000") << "7000" << false << false << 0;
        QTest::newRow("unsigned top") << "6553.5" << true << true << 65535;
        QTest::newRow("unsigned above") << "6553.6" << true << false << 0;
        QTest::newRow("unsigned negative") << "-0.1" << true << false << 0;
        QTest::newRow("no number") << "abc" << false << false << 0;
        QTest::newRow("empty") << "" << false << false << 0;
        QTest::newRow("infinite") << "inf" << false << false << 0;
    }
    void tenthsEntries()
    {
        QFETCH(QString, text);
        QFETCH(bool, asUnsigned);
        QFETCH(bool, accepted);
        QFETCH(int, word);
        // 4242 is a sentinel, so the second comparison proves a refusal leaves the word untouched.
        quint16 stored = 4242;
        QCOMPARE(parseTenths(text, asUnsigned, &stored), accepted);
        QCOMPARE(int(stored), accepted ? word : 4242);
    }

    void wholeNumberEntries_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("word");
        // A whole number must fit one unsigned word. A fraction such as 1.5 is refused rather than
        // rounded.
        QTest::newRow("zero") << "0" << true << 0;
        QTest::newRow("top") << "65535" << true << 65535;
        QTest::newRow("above") << "65536" << false << 0;
        QTest::newRow("negative") << "-1" << false << 0;
        QTest::newRow("fraction") << "1.5" << false << 0;
        QTest::newRow("no number") << "x" << false << 0;
    }
    void wholeNumberEntries()
    {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QFETCH(int, word);
        quint16 stored = 7;
        QCOMPARE(parseWholeNumber(text, &stored), accepted);
        QCOMPARE(int(stored), accepted ? word : 7);
    }

    void pollIntervals_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("interval");
        // Intervals run from 0 to 60000 inclusive. The -7 sentinel below shows a refusal writes
        // nothing.
        QTest::newRow("zero") << "0" << true << 0;
        QTest::newRow("default") << "500" << true << 500;
        QTest::newRow("top") << "60000" << true << 60000;
        QTest::newRow("above") << "60001" << false << 0;
        QTest::newRow("negative") << "-5" << false << 0;
        QTest::newRow("text") << "fast" << false << 0;
    }
    void pollIntervals()
    {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QFETCH(int, interval);
        int value = -7;
        QCOMPARE(parsePollInterval(text, &value), accepted);
        QCOMPARE(value, accepted ? interval : -7);
    }

    void inputTypeRanges_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        // Rows index into zemko41xInputTypes, so these pairs depend on its order.
        QTest::newRow("Pt100") << 0 << -200.0 << 600.0;
        QTest::newRow("Cu50") << 1 << -50.0 << 150.0;
        QTest::newRow("Cu100") << 2 << -50.0 << 150.0;
        QTest::newRow("BA1") << 3 << -200.0 << 650.0;
        QTest::newRow("BA2") << 4 << -200.0 << 650.0;
        QTest::newRow("G53") << 5 << -50.0 << 150.0;
    }
    void inputTypeRanges()
    {
        QFETCH(int, index);
        QFETCH(double, low);
        QFETCH(double, high);
        double foundLow = 0;
        double foundHigh = 0;
        // inputTypeRange is given the type's text, the first of the pair, not its code.
        QVERIFY(inputTypeRange(zemko41xInputTypes().at(index).first, &foundLow, &foundHigh));
        QCOMPARE(foundLow, low);
        QCOMPARE(foundHigh, high);
    }

    void textWithoutRange()
    {
        double low = 0;
        double high = 0;
        // A bare name with no range in it gives false, and so does a null string.
        QVERIFY(!inputTypeRange("Pt100", &low, &high));
        QVERIFY(!inputTypeRange(QString(), &low, &high));
    }

    void csvHeader()
    {
        // Maps each register code to its type text, the lookup the header uses to name each
        // channel's input.
        QMap<quint16, QString> names;
        for (const auto& type : zemko41xInputTypes())
            names.insert(type.second, type.first);
        // Code 99 is not in the map, so channel 6 gets empty parentheses. The header is one time
        // column plus five groups of 12, which makes 61.
        const quint16 codes[12] = {32, 64, 65, 66, 67, 68, 99, 32, 32, 32, 32, 32};
        const QStringList header = zemko41xCsvHeader(codes, names);
        QCOMPARE(header.size(), 61);
        QCOMPARE(header.at(0), QString("Time"));
        QCOMPARE(header.at(1), QString("通道0(Pt100(385)( -200℃～600℃ ))"));
        QCOMPARE(header.at(7), QString("通道6()"));
        // The groups start at 1, 13, 25, 37 and 49, so index 60 is alarm state 11.
        QCOMPARE(header.at(13), QString("通道控制输出0"));
        QCOMPARE(header.at(25), QString("输出状态0"));
        QCOMPARE(header.at(37), QString("断偶状态0"));
        QCOMPARE(header.at(60), QString("报警状态11"));
    }

    // Outputs are signed tenths: -10.0 % is logged as -100, as the table shows it.
    void csvDataRow()
    {
        QString texts[12];
        quint16 outputs[12] = {};
        // The coils are three groups of 12: output states, break states, alarm states. So
        // coils[15] is break state 3 and coils[35] is alarm state 11, landing at row indexes 40
        // and 60.
        quint8 coils[36] = {};
        for (int n = 0; n < 12; ++n)
            texts[n] = ::formatTenths(quint16(235 + n), false);
        outputs[0] = 235;
        // 65436 is 65536 - 100, which is -100 as a signed word.
        outputs[1] = 65436;
        coils[0] = 1;
        coils[12 + 3] = 1;
        coils[24 + 11] = 1;
        const QDateTime time(QDate(2026, 3, 4), QTime(5, 6, 7, 89));
        const QStringList row = zemko41xCsvRow(time, texts, outputs, coils);
        const QStringList expected = QStringList{"[2026-03-04 05:06:07.089] ", "23.5", "23.6", "23.7", "23.8",
                                                 "23.9", "24.0", "24.1", "24.2", "24.3", "24.4", "24.5", "24.6",
                                                 "235", "-100", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0",
                                                 "1", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0",
                                                 "0", "0", "0", "1", "0", "0", "0", "0", "0", "0", "0", "0",
                                                 "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "1"};
        QCOMPARE(row.size(), 61);
        QCOMPARE(row, expected);
    }

    // Rows without a failure text of their own still leave a readable trace.
    void failureTexts_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        // Code 1 has a text of its own. The write rows 506 and 535 end with an added 设置, while the
        // read row 7 shows the field name alone.
        QTest::newRow("own text") << 1 << "查询通道通道测量值";
        QTest::newRow("P write") << 506 << "通道0比例带(P),设置";
        QTest::newRow("I read") << 7 << "通道0积分时间(I)";
        QTest::newRow("dead zone write") << 535 << "通道死区设置设置";
    }
    void failureTexts()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        const auto& table = zemko41xPassTable();
        const auto row = std::find_if(table.begin(), table.end(), [&](const Zemko41XRow& r) { return r.code == code; });
        // A code missing from the table fails here instead of dereferencing end().
        QVERIFY(row != table.end());
        QCOMPARE(zemko41xFailureText(*row), text);
    }
};

QTEST_GUILESS_MAIN(TestZemko41XValues)
#include "tst_zemko41xvalues.moc"
