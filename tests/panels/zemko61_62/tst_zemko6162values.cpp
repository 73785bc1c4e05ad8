/*
 * Checks the pure conversions of the two panels' models and the shared setting codecs against
 * fixed tables: raw register words to shown texts, typed texts to register words, and the CSV
 * header and row layout. Each data function lists an input and its expected result, with -1
 * standing for a refused input, and the matching test function runs the conversion once per row.
 * No module, socket or widget takes part.
 */
#include "panels/zemko61_62/settingcodecs.h"
#include "panels/zemko61_62/zemko61model.h"
#include "panels/zemko61_62/zemko62model.h"

#include <QtTest>

// The conversions and encoders of the Zemko-61/62 panels, without widgets.
class TestZemko6162Values : public QObject
{
    Q_OBJECT

private slots:
    void zemko62RangeValue_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("raw");
        QTest::addColumn<QString>("text");
        // Code 112 spans -40 to 1300 over the full word: raw 0 gives the low end and 65535 the
        // high end.
        QTest::newRow("K low end") << 112 << 0 << "-40.0";
        QTest::newRow("K high end") << 112 << 65535 << "1300.0";
        QTest::newRow("T middle") << 18 << 32768 << "100.0";
        QTest::newRow("B high end") << 113 << 65535 << "1800.0";
        // Without a range code the word is read as signed tenths: 0xff06 is -250, shown as -25.0,
        // and 0x8000 is -32768, the lowest, shown as -3276.8.
        QTest::newRow("no range: signed tenths") << 0 << 0xff06 << "-25.0";
        QTest::newRow("no range: most negative") << 7 << 0x8000 << "-3276.8";
    }

    void zemko62RangeValue()
    {
        QFETCH(int, code);
        QFETCH(int, raw);
        QFETCH(QString, text);
        QString shown;
        const float value = zemko62::rangeValue(quint16(code), quint16(raw), &shown);
        QCOMPARE(shown, text);
        // The returned float must print with one decimal to the same text, so the number and the
        // shown text never disagree.
        QCOMPARE(QString::asprintf("%.1f", double(value)), text);
    }

    void zemko62Texts()
    {
        QCOMPARE(zemko62::tenthsText(0xff06), QString("-25.0"));
        QCOMPARE(zemko62::tenthsText(0xff38), QString("-20.0"));
        QCOMPARE(zemko62::rangeText(23), QString("N型(0℃～1300℃)"));
        QCOMPARE(zemko62::rangeText(0), QString());
        QCOMPARE(zemko62::rangeTexts().size(), 8);
        // The range combo holds the texts in this order and writes their codes.
        const SettingsField range = zemko62::settingsFields().first();
        QCOMPARE(range.widget, QString("comboBox_channel_ai_range"));
        const FieldContext context;
        // The combo's value is the index of a text in rangeTexts, given as a string; encoding
        // turns that index into the module's code, J giving 16.
        const QString j = QString::number(zemko62::rangeTexts().indexOf("J型(0℃～1200℃)"));
        QCOMPARE(range.codec.encode(j, context).words.value_or(std::vector<quint16>()), std::vector<quint16>{16});
        // Index 8 lies past the eight texts, so the encoder yields no words.
        QVERIFY(!range.codec.encode("8", context).words);
        const quint16 n = 23;
        // Decoding goes the other way: code 23 comes back as the index of its N text.
        QCOMPARE(range.codec.decode(&n, context).value_or(QString()),
                 QString::number(zemko62::rangeTexts().indexOf("N型(0℃～1300℃)")));
    }

    void setEnableBit()
    {
        quint16 word = 0x01ff;
        // Setting bit 9 of 0x01ff gives 0x03ff, clearing bit 0 then gives 0x03fe, and bit 16 lies
        // outside the 16-bit word and changes nothing.
        zemko62::setEnableBit(&word, 9, 1);
        QCOMPARE(word, quint16(0x03ff));
        zemko62::setEnableBit(&word, 0, 0);
        QCOMPARE(word, quint16(0x03fe));
        zemko62::setEnableBit(&word, 16, 1);
        QCOMPARE(word, quint16(0x03fe));
    }

    void zemko62CsvRows()
    {
        quint16 codes[16] = {112, 0};
        const QStringList header = zemko62::csvHeader(codes);
        // 35 fields: the time, 16 values, 16 break states and 2 outputs.
        QCOMPARE(header.size(), 35);
        // A code of zero has no range text, so its column is named with empty parentheses.
        QCOMPARE(header.mid(0, 3), (QStringList{"Time", "AI0(K型(-40℃～1300℃))", "AI1()"}));
        QCOMPARE(header.last(), QString("DO1"));
        QString texts[16];
        texts[0] = "-40.0";
        texts[1] = "12.5";
        quint16 breaks[16] = {0, 1};
        const quint16 outputs[2] = {1, 0};
        const QStringList row =
            zemko62::csvRow("[2024-05-07 09:03:02.005] ", texts, breaks, outputs);
        QCOMPARE(row.size(), 35);
        // Channel 1 has its break flag set, so its text 12.5 is replaced by 8888.8 in the row.
        QCOMPARE(row.mid(0, 3), (QStringList{"[2024-05-07 09:03:02.005] ", "-40.0", "8888.8"}));
        QCOMPARE(row.mid(17, 2), (QStringList{"0", "1"}));
        QCOMPARE(row.mid(33), (QStringList{"1", "0"}));
    }

    void tenths_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("word"); // -1: refused
        // Encoding truncates toward zero: 2.57 gives 25 tenths, and -5.55 gives -55, stored as its
        // two's complement 65481.
        QTest::newRow("2.57 truncated") << "2.57" << 25;
        QTest::newRow("-5.55 toward zero") << "-5.55" << 0x10000 - 55;
        QTest::newRow("2.3 exactly") << "2.3" << 23;
        QTest::newRow("top") << "3276.7" << 32767;
        QTest::newRow("bottom") << "-3276.8" << 0x8000;
        // Values past the signed 16-bit range of tenths are refused rather than wrapped, as are
        // empty, non-numeric, nan and inf texts.
        QTest::newRow("above top") << "3276.8" << -1;
        QTest::newRow("4000 does not wrap") << "4000.0" << -1;
        QTest::newRow("empty") << "" << -1;
        QTest::newRow("not a number") << "x" << -1;
        QTest::newRow("nan") << "nan" << -1;
        QTest::newRow("inf") << "inf" << -1;
    }

    void tenths()
    {
        QFETCH(QString, text);
        QFETCH(int, word);
        const std::optional<quint16> encoded = encodeTenths(text);
        QCOMPARE(encoded ? int(*encoded) : -1, word);
    }

    void ipv4_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("high"); // -1: refused
        QTest::addColumn<int>("low");
        QTest::newRow("127.0.0.9") << "127.0.0.9" << 0x7f00 << 9;
        QTest::newRow("127.168.1.20") << "127.168.1.20" << 0x7fa8 << 0x0114;
        QTest::newRow("three parts") << "10.1.2" << -1 << -1;
        QTest::newRow("empty fourth part") << "10.1.2." << -1 << -1;
        QTest::newRow("octet above 255") << "10.1.2.256" << -1 << -1;
    }

    void ipv4()
    {
        QFETCH(QString, text);
        QFETCH(int, high);
        QFETCH(int, low);
        const auto words = encodeIpv4(text);
        QCOMPARE(words ? int(words->first) : -1, high);
        QCOMPARE(words ? int(words->second) : -1, low);
        // Every accepted address must decode back to exactly the text it came from.
        if (words)
            QCOMPARE(decodeIpv4(words->first, words->second), text);
    }

    void uploadLayout_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("valid");
        // The block must start at channel 0 to 15 and end by channel 15: 15 plus 1 fits, 15 plus 2
        // does not, an empty block at 4 is accepted, a start of 16 is not.
        QTest::newRow("last channel alone") << 15 << 1 << true;
        QTest::newRow("beyond channel 15") << 15 << 2 << false;
        QTest::newRow("all 16 from 0") << 0 << 16 << true;
        QTest::newRow("none") << 4 << 0 << true;
        QTest::newRow("first 16") << 16 << 0 << false;
    }

    void uploadLayout()
    {
        QFETCH(int, first);
        QFETCH(int, count);
        QFETCH(bool, valid);
        QCOMPARE(zemko62::uploadLayoutValid(first, count), valid);
    }

    void zemko61RangeValue_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("raw");
        QTest::addColumn<QString>("text");
        // On code 13 raw 4065 reads as 5.000, so 4095 overshoots to 5.037; on code 12 raw 0 is 4
        // mA and 3276 is 20 mA, so 4095 reaches 24.000.
        QTest::newRow("4065 on 0-5 V") << 13 << 4065 << "5.000";
        QTest::newRow("4095 on 0-5 V") << 13 << 4095 << "5.037";
        QTest::newRow("0 on 4-20 mA") << 12 << 0 << "4.000";
        QTest::newRow("3276 on 4-20 mA") << 12 << 3276 << "20.000";
        QTest::newRow("4095 on 4-20 mA") << 12 << 4095 << "24.000";
        QTest::newRow("3276 on 1-5 V") << 130 << 3276 << "5.000";
        // 65535 read as signed is -1, and the expected text for it is -0.100.
        QTest::newRow("no range") << 0 << 65535 << "-0.100";
    }

    void zemko61RangeValue()
    {
        QFETCH(int, code);
        QFETCH(int, raw);
        QFETCH(QString, text);
        QString shown;
        zemko61::rangeValue(quint16(code), quint16(raw), &shown);
        QCOMPARE(shown, text);
    }

    void aoEncoder_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("word"); // -1: refused
        // 2.5 of 5 V times 4095 is 2047.5, which becomes 2047; the top of each output range gives
        // 4095.
        QTest::newRow("2.5 V") << 13 << "2.5" << 2047;
        QTest::newRow("20 mA") << 11 << "20" << 4095;
        QTest::newRow("5 V") << 13 << "5" << 4095;
        QTest::newRow("above 5 V") << 13 << "5.001" << -1;
        QTest::newRow("negative") << 13 << "-0.1" << -1;
        QTest::newRow("not a number") << 11 << "abc" << -1;
        // Code 12 is the 4-20 mA input range in the range-value table above, so an output value
        // for it is refused.
        QTest::newRow("input range code") << 12 << "10" << -1;
        QTest::newRow("nan") << 13 << "nan" << -1;
    }

    void aoEncoder()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        QFETCH(int, word);
        const std::optional<quint16> encoded = zemko61::encodeAo(quint16(code), text);
        QCOMPARE(encoded ? int(*encoded) : -1, word);
    }
};

QTEST_GUILESS_MAIN(TestZemko6162Values)
#include "tst_zemko6162values.moc"
