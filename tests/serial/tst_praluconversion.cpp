/*
 * Checks how 16-bit raw samples become shown values and texts. convertByRange maps a raw code onto
 * a fixed range chosen by a range code, and convertCustom maps it onto user bounds in double
 * precision. formatPraluValues picks one of these per channel by show type. praluChartValues and
 * chartRangeForGather decide what a chart plots and over what span, falling back to raw codes
 * whenever the channels disagree. The range table is checked for size, order and lookup.
 */
#include "serial/praluconversion.h"
#include "serial/praluranges.h"

#include <QtTest>

#include <cmath>

// Golden values come from an independent single-precision computation of the
// module's formula; texts round as Qt's formatter does.
class TestPraluConversion : public QObject
{
    Q_OBJECT

private slots:
    // Each range code is sampled at both ends, at the quarter points and on both sides of the
    // middle, which pins scale, offset and sign near zero.
    void engineeringValues_data()
    {
        QTest::addColumn<quint16>("code");
        QTest::addColumn<quint16>("raw");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        // For code 9, raw 1 lies 20/65536 = 0.00030517578125 above -10, and raw 32767 and 32768
        // sit at minus and plus 10/65536 around zero, so the middle of the scale is never shown as
        // an exact 0.
        QTest::addRow("code 9 raw 0") << quint16(9) << quint16(0) << -10.0 << QString("-10");
        QTest::addRow("code 9 raw 1") << quint16(9) << quint16(1) << -9.99969482421875 << QString("-10");
        QTest::addRow("code 9 raw 16384") << quint16(9) << quint16(16384) << -4.9999237060546875 << QString("-5");
        // Text is rounded to the range's decimals with trailing zeros dropped, yet the sign stays,
        // so -0.000152587890625 shows as "-0".
        QTest::addRow("code 9 raw 32767") << quint16(9) << quint16(32767) << -0.000152587890625 << QString("-0");
        QTest::addRow("code 9 raw 32768") << quint16(9) << quint16(32768) << 0.000152587890625 << QString("0");
        QTest::addRow("code 9 raw 49152") << quint16(9) << quint16(49152) << 5.0002288818359375 << QString("5");
        QTest::addRow("code 9 raw 65534") << quint16(9) << quint16(65534) << 9.99969482421875 << QString("10");
        QTest::addRow("code 9 raw 65535") << quint16(9) << quint16(65535) << 10.0 << QString("10");
        QTest::addRow("code 8 raw 0") << quint16(8) << quint16(0) << -5.0 << QString("-5");
        // Code 8 keeps four decimals: -4.999847412109375 shows as "-4.9998".
        QTest::addRow("code 8 raw 1") << quint16(8) << quint16(1) << -4.999847412109375 << QString("-4.9998");
        QTest::addRow("code 8 raw 16384") << quint16(8) << quint16(16384) << -2.4999618530273438 << QString("-2.5");
        QTest::addRow("code 8 raw 32767") << quint16(8) << quint16(32767) << -7.62939453125e-05 << QString("-0.0001");
        QTest::addRow("code 8 raw 32768") << quint16(8) << quint16(32768) << 7.62939453125e-05 << QString("0.0001");
        QTest::addRow("code 8 raw 49152") << quint16(8) << quint16(49152) << 2.5001144409179688 << QString("2.5001");
        QTest::addRow("code 8 raw 65534") << quint16(8) << quint16(65534) << 4.999847412109375 << QString("4.9998");
        QTest::addRow("code 8 raw 65535") << quint16(8) << quint16(65535) << 5.0 << QString("5");
        QTest::addRow("code 6 raw 0") << quint16(6) << quint16(0) << -1.0 << QString("-1");
        QTest::addRow("code 6 raw 1") << quint16(6) << quint16(1) << -0.999969482421875 << QString("-1");
        QTest::addRow("code 6 raw 16384") << quint16(6) << quint16(16384) << -0.49999237060546875 << QString("-0.5");
        QTest::addRow("code 6 raw 32767") << quint16(6) << quint16(32767) << -1.52587890625e-05 << QString("-0");
        QTest::addRow("code 6 raw 32768") << quint16(6) << quint16(32768) << 1.52587890625e-05 << QString("0");
        QTest::addRow("code 6 raw 49152") << quint16(6) << quint16(49152) << 0.5000228881835938 << QString("0.5");
        QTest::addRow("code 6 raw 65534") << quint16(6) << quint16(65534) << 0.999969482421875 << QString("1");
        QTest::addRow("code 6 raw 65535") << quint16(6) << quint16(65535) << 1.0 << QString("1");
        QTest::addRow("code 5 raw 0") << quint16(5) << quint16(0) << -500.0 << QString("-500");
        // Code 5 keeps two decimals, so -499.9847412109375 rounds to "-499.98".
        QTest::addRow("code 5 raw 1") << quint16(5) << quint16(1) << -499.9847412109375 << QString("-499.98");
        QTest::addRow("code 5 raw 16384") << quint16(5) << quint16(16384) << -249.99618530273438 << QString("-250");
        QTest::addRow("code 5 raw 32767") << quint16(5) << quint16(32767) << -0.00762939453125 << QString("-0.01");
        QTest::addRow("code 5 raw 32768") << quint16(5) << quint16(32768) << 0.00762939453125 << QString("0.01");
        QTest::addRow("code 5 raw 49152") << quint16(5) << quint16(49152) << 250.011474609375 << QString("250.01");
        QTest::addRow("code 5 raw 65534") << quint16(5) << quint16(65534) << 499.9847412109375 << QString("499.98");
        QTest::addRow("code 5 raw 65535") << quint16(5) << quint16(65535) << 500.0 << QString("500");
        QTest::addRow("code 4 raw 0") << quint16(4) << quint16(0) << -150.0 << QString("-150");
        QTest::addRow("code 4 raw 1") << quint16(4) << quint16(1) << -149.99542236328125 << QString("-150");
        QTest::addRow("code 4 raw 16384") << quint16(4) << quint16(16384) << -74.99885559082031 << QString("-75");
        QTest::addRow("code 4 raw 32767") << quint16(4) << quint16(32767) << -0.002288818359375 << QString("-0");
        QTest::addRow("code 4 raw 32768") << quint16(4) << quint16(32768) << 0.002288818359375 << QString("0");
        QTest::addRow("code 4 raw 49152") << quint16(4) << quint16(49152) << 75.00343322753906 << QString("75");
        QTest::addRow("code 4 raw 65534") << quint16(4) << quint16(65534) << 149.99542236328125 << QString("150");
        QTest::addRow("code 4 raw 65535") << quint16(4) << quint16(65535) << 150.0 << QString("150");
        // Code 14 starts at 0, and its raw 1 lies about 10/65535 above the low end, not a
        // power-of-two step as with code 9; codes 11, 13 and 128 step the same way.
        QTest::addRow("code 14 raw 0") << quint16(14) << quint16(0) << 0.0 << QString("0");
        QTest::addRow("code 14 raw 1") << quint16(14) << quint16(1) << 0.00015259021893143654 << QString("0");
        QTest::addRow("code 14 raw 16384") << quint16(14) << quint16(16384) << 2.5000381469726562 << QString("2.5");
        QTest::addRow("code 14 raw 32767") << quint16(14) << quint16(32767) << 4.9999237060546875 << QString("5");
        QTest::addRow("code 14 raw 32768") << quint16(14) << quint16(32768) << 5.0000762939453125 << QString("5");
        QTest::addRow("code 14 raw 49152") << quint16(14) << quint16(49152) << 7.500114440917969 << QString("7.5");
        QTest::addRow("code 14 raw 65534") << quint16(14) << quint16(65534) << 9.999847412109375 << QString("10");
        QTest::addRow("code 14 raw 65535") << quint16(14) << quint16(65535) << 10.0 << QString("10");
        QTest::addRow("code 13 raw 0") << quint16(13) << quint16(0) << 0.0 << QString("0");
        QTest::addRow("code 13 raw 1") << quint16(13) << quint16(1) << 7.629510946571827e-05 << QString("0.0001");
        QTest::addRow("code 13 raw 16384") << quint16(13) << quint16(16384) << 1.2500190734863281 << QString("1.25");
        QTest::addRow("code 13 raw 32767") << quint16(13) << quint16(32767) << 2.4999618530273438 << QString("2.5");
        QTest::addRow("code 13 raw 32768") << quint16(13) << quint16(32768) << 2.5000381469726562 << QString("2.5");
        QTest::addRow("code 13 raw 49152") << quint16(13) << quint16(49152) << 3.7500572204589844 << QString("3.7501");
        QTest::addRow("code 13 raw 65534") << quint16(13) << quint16(65534) << 4.9999237060546875 << QString("4.9999");
        QTest::addRow("code 13 raw 65535") << quint16(13) << quint16(65535) << 5.0 << QString("5");
        // Code 130 spans 1 to 5, matching its "1 ～ 5 V" entry in the range table checked below.
        QTest::addRow("code 130 raw 0") << quint16(130) << quint16(0) << 1.0 << QString("1");
        QTest::addRow("code 130 raw 1") << quint16(130) << quint16(1) << 1.00006103515625 << QString("1.0001");
        QTest::addRow("code 130 raw 16384") << quint16(130) << quint16(16384) << 2.0000152587890625 << QString("2");
        QTest::addRow("code 130 raw 32767") << quint16(130) << quint16(32767) << 2.999969482421875 << QString("3");
        QTest::addRow("code 130 raw 32768") << quint16(130) << quint16(32768) << 3.000030517578125 << QString("3");
        QTest::addRow("code 130 raw 49152") << quint16(130) << quint16(49152) << 4.0000457763671875 << QString("4");
        QTest::addRow("code 130 raw 65534") << quint16(130) << quint16(65534) << 4.99993896484375 << QString("4.9999");
        QTest::addRow("code 130 raw 65535") << quint16(130) << quint16(65535) << 5.0 << QString("5");
        QTest::addRow("code 10 raw 0") << quint16(10) << quint16(0) << -20.0 << QString("-20");
        // Code 10 keeps three decimals, as -19.9993896484375 becoming "-19.999" shows.
        QTest::addRow("code 10 raw 1") << quint16(10) << quint16(1) << -19.9993896484375 << QString("-19.999");
        QTest::addRow("code 10 raw 16384") << quint16(10) << quint16(16384) << -9.999847412109375 << QString("-10");
        QTest::addRow("code 10 raw 32767") << quint16(10) << quint16(32767) << -0.00030517578125 << QString("-0");
        QTest::addRow("code 10 raw 32768") << quint16(10) << quint16(32768) << 0.00030517578125 << QString("0");
        QTest::addRow("code 10 raw 49152") << quint16(10) << quint16(49152) << 10.000457763671875 << QString("10");
        QTest::addRow("code 10 raw 65534") << quint16(10) << quint16(65534) << 19.9993896484375 << QString("19.999");
        QTest::addRow("code 10 raw 65535") << quint16(10) << quint16(65535) << 20.0 << QString("20");
        QTest::addRow("code 11 raw 0") << quint16(11) << quint16(0) << 0.0 << QString("0");
        QTest::addRow("code 11 raw 1") << quint16(11) << quint16(1) << 0.0003051804378628731 << QString("0");
        QTest::addRow("code 11 raw 16384") << quint16(11) << quint16(16384) << 5.0000762939453125 << QString("5");
        QTest::addRow("code 11 raw 32767") << quint16(11) << quint16(32767) << 9.999847412109375 << QString("10");
        QTest::addRow("code 11 raw 32768") << quint16(11) << quint16(32768) << 10.000152587890625 << QString("10");
        QTest::addRow("code 11 raw 49152") << quint16(11) << quint16(49152) << 15.000228881835938 << QString("15");
        QTest::addRow("code 11 raw 65534") << quint16(11) << quint16(65534) << 19.99969482421875 << QString("20");
        QTest::addRow("code 11 raw 65535") << quint16(11) << quint16(65535) << 20.0 << QString("20");
        // Code 12 spans 4 to 20, the range that formatByShowType uses for its engineering row.
        QTest::addRow("code 12 raw 0") << quint16(12) << quint16(0) << 4.0 << QString("4");
        QTest::addRow("code 12 raw 1") << quint16(12) << quint16(1) << 4.000244140625 << QString("4");
        QTest::addRow("code 12 raw 16384") << quint16(12) << quint16(16384) << 8.00006103515625 << QString("8");
        QTest::addRow("code 12 raw 32767") << quint16(12) << quint16(32767) << 11.9998779296875 << QString("12");
        QTest::addRow("code 12 raw 32768") << quint16(12) << quint16(32768) << 12.0001220703125 << QString("12");
        QTest::addRow("code 12 raw 49152") << quint16(12) << quint16(49152) << 16.00018310546875 << QString("16");
        QTest::addRow("code 12 raw 65534") << quint16(12) << quint16(65534) << 19.999755859375 << QString("20");
        QTest::addRow("code 12 raw 65535") << quint16(12) << quint16(65535) << 20.0 << QString("20");
        QTest::addRow("code 128 raw 0") << quint16(128) << quint16(0) << 0.0 << QString("0");
        QTest::addRow("code 128 raw 1") << quint16(128) << quint16(1) << 0.0003356984816491604 << QString("0");
        QTest::addRow("code 128 raw 16384") << quint16(128) << quint16(16384) << 5.500083923339844 << QString("5.5");
        QTest::addRow("code 128 raw 32767") << quint16(128) << quint16(32767) << 10.999832153320312 << QString("11");
        QTest::addRow("code 128 raw 32768") << quint16(128) << quint16(32768) << 11.000167846679688 << QString("11");
        QTest::addRow("code 128 raw 49152") << quint16(128) << quint16(49152) << 16.50025177001953 << QString("16.5");
        QTest::addRow("code 128 raw 65534") << quint16(128) << quint16(65534) << 21.999664306640625 << QString("22");
        QTest::addRow("code 128 raw 65535") << quint16(128) << quint16(65535) << 22.0 << QString("22");
        // -444.625 is exact in binary, so this row fixes how a tie rounds: to "-444.63", away from
        // zero.
        QTest::addRow("code 5 raw 3629") << quint16(5) << quint16(3629) << -444.625 << QString("-444.63");
    }
    void engineeringValues()
    {
        QFETCH(quint16, code);
        QFETCH(quint16, raw);
        QFETCH(double, value);
        QFETCH(QString, text);
        QString shown;
        // The result is widened to double before it is compared with the single-precision golden
        // values.
        QCOMPARE(double(convertByRange(code, raw, &shown)), value);
        QCOMPARE(shown, text);
    }

    void codesWithoutRangeHaveNoValue_data()
    {
        QTest::addColumn<quint16>("code");
        // 0, 7 (between 6 and 8), 129 (between 128 and 130) and 131 (above 130) have no range.
        QTest::newRow("0") << quint16(0);
        QTest::newRow("7") << quint16(7);
        QTest::newRow("129") << quint16(129);
        QTest::newRow("131") << quint16(131);
    }
    void codesWithoutRangeHaveNoValue()
    {
        QFETCH(quint16, code);
        // The text starts non-empty, so the check proves the call clears it.
        QString shown = "old";
        QVERIFY(std::isnan(convertByRange(code, 1234, &shown)));
        QVERIFY(shown.isEmpty());
    }

    void customValuesInDouble_data()
    {
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        QTest::addColumn<quint16>("raw");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        // Custom scaling is low + raw × (high − low) / 65535 in double. Raw 32768 on 0..100 gives
        // 3276800/65535 = 50.000762951…, and the text always keeps two decimals, "0.00" included.
        QTest::addRow("0 to 100 raw 0") << 0.0 << 100.0 << quint16(0) << 0.0 << QString("0.00");
        QTest::addRow("0 to 100 raw 65535") << 0.0 << 100.0 << quint16(65535) << 100.0 << QString("100.00");
        QTest::addRow("0 to 100 raw 32768") << 0.0 << 100.0 << quint16(32768) << 50.000762951094835 << QString("50.00");
        // Reversed bounds scale downward: 100 − 16384 × 100 / 65535 = 74.9996185….
        QTest::addRow("100 to 0 raw 16384") << 100.0 << 0.0 << quint16(16384) << 74.99961852445259 << QString("75.00");
        // The sign survives rounding here too, giving "-0.00".
        QTest::addRow("-50 to 50 raw 32767") << -50.0 << 50.0 << quint16(32767) << -0.0007629510948348184 << QString("-0.00");
        QTest::addRow("0 to 100000 raw 65534") << 0.0 << 100000.0 << quint16(65534) << 99998.47409781034 << QString("99998.47");
        // 1000000 + 100 × 100 / 65535 = 1000000.15259…, and only double precision keeps the
        // hundredths.
        QTest::addRow("1000000 to 1000100 raw 100") << 1000000.0 << 1000100.0 << quint16(100) << 1000000.1525902189 << QString("1000000.15");
    }
    void customValuesInDouble()
    {
        QFETCH(double, low);
        QFETCH(double, high);
        QFETCH(quint16, raw);
        QFETCH(double, value);
        QFETCH(QString, text);
        QString shown;
        QCOMPARE(convertCustom({"u", low, high}, raw, &shown), value);
        QCOMPARE(shown, text);
    }

    void formatByShowType_data()
    {
        QTest::addColumn<quint16>("showType");
        QTest::addColumn<quint16>("raw");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        // Type 0 goes through convertByRange with code 12, so the value is the single-precision
        // 8.00006103515625f and the text is "8".
        QTest::newRow("engineering 4-20 mA") << quint16(0) << quint16(16384) << double(8.00006103515625f) << "8";
        QTest::newRow("raw code") << quint16(1) << quint16(123) << 123.0 << "123";
        // Type 2 uses the channel's bounds of 0 to 100, so raw 65535 gives "100.00".
        QTest::newRow("custom") << quint16(2) << quint16(65535) << 100.0 << "100.00";
        // Type 3 yields NaN and empty text.
        QTest::newRow("type 3 has no meaning") << quint16(3) << quint16(123) << qQNaN() << "";
    }
    void formatByShowType()
    {
        QFETCH(quint16, showType);
        QFETCH(quint16, raw);
        QFETCH(double, value);
        QFETCH(QString, text);
        const quint16 range = 12;
        const SelfRange self{"%", 0, 100};
        // The outputs start with values the call must overwrite, so a skipped write shows up.
        double shown = -1;
        QString shownText = "old";
        // The call takes parallel per-channel arrays; a count of 1 lets pointers to single
        // variables serve as those arrays.
        formatPraluValues(1, &raw, &showType, &range, &self, &shown, &shownText);
        // NaN never equals itself, so NaN-ness is compared first, and the value only when it is a
        // number.
        QCOMPARE(std::isnan(shown), std::isnan(value));
        if (!std::isnan(value))
            QCOMPARE(shown, value);
        QCOMPARE(shownText, text);
    }

    void chopTrailingRemovesOnlyTheEnd()
    {
        QString text = "100.0500";
        // Only trailing characters are removed: the zero inside "100.05" stays.
        chopTrailing(text, '0');
        QCOMPARE(text, QString("100.05"));
        text = "0.000";
        // Trimming "0.000" takes two calls, first the zeros and then the point, and the first call
        // stops at the point, so the leading "0" is left.
        chopTrailing(text, '0');
        chopTrailing(text, '.');
        QCOMPARE(text, QString("0"));
    }

    void chartValuesFollowTheMode()
    {
        const quint16 raw[2] = {10, 20};
        const double values[2] = {1.5, qQNaN()};
        // Raw mode plots the raw codes and ignores the values.
        QCOMPARE(praluChartValues(ChartRaw, raw, values, 2), QVector<double>({10, 20}));
        // Engineering mode plots the given values, NaN included.
        const QVector<double> engineering = praluChartValues(ChartEngineering, raw, values, 2);
        QCOMPARE(engineering.size(), 2);
        QCOMPARE(engineering.at(0), 1.5);
        QVERIFY(std::isnan(engineering.at(1)));
        // Mode 5 yields an empty vector.
        QVERIFY(praluChartValues(5, raw, values, 2).isEmpty());
    }

    // Each row builds 24 channels, either all alike or with one changed, and gives the expected
    // mode and axis bounds.
    void chartRange_data()
    {
        QTest::addColumn<QVector<double>>("setup"); // per channel: range code, show type, low, high
        QTest::addColumn<int>("mode");
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        // When every channel shares one range code with show type 0, the chart uses engineering
        // mode over that range.
        QTest::newRow("all 0-20 mA") << channels(11, 0, 0, 0) << int(ChartEngineering) << 0.0 << 20.0;
        QTest::newRow("all -1-1 V") << channels(6, 0, 0, 0) << int(ChartEngineering) << -1.0 << 1.0;
        // One channel on a different range code sends the whole chart back to raw codes over 0 to
        // 65535, and the other mismatch rows below do the same.
        QTest::newRow("one channel on 4-20 mA") << channels(11, 0, 0, 0, {5, 12, 0, 0, 0}) << int(ChartRaw) << 0.0 << 65535.0;
        // Code 7 has no range, so even a uniform setup falls back to raw.
        QTest::newRow("code without a range") << channels(7, 0, 0, 0) << int(ChartRaw) << 0.0 << 65535.0;
        // All channels custom with equal bounds plot in custom mode over those bounds.
        QTest::newRow("all custom 0-50") << channels(11, 2, 0, 50) << int(ChartCustom) << 0.0 << 50.0;
        QTest::newRow("one custom high 49") << channels(11, 2, 0, 50, {3, 11, 2, 0, 49}) << int(ChartRaw) << 0.0 << 65535.0;
        // A narrower and a wider high bound both fall back, so the bounds must match, not merely
        // nest.
        QTest::newRow("one custom high 51") << channels(11, 2, 0, 50, {3, 11, 2, 0, 51}) << int(ChartRaw) << 0.0 << 65535.0;
        // Disjoint custom bounds fall back as well.
        QTest::newRow("custom 0-100 and -1000 to -500") << channels(11, 2, 0, 100, {7, 11, 2, -1000, -500}) << int(ChartRaw) << 0.0 << 65535.0;
        // Bounds that differ by 5e-7 still count as equal, and the chart reports 0 to 50.
        QTest::newRow("custom within a millionth") << channels(11, 2, 0, 50, {3, 11, 2, 0.0000005, 50.0000005}) << int(ChartCustom) << 0.0 << 50.0;
        // Mixing engineering and raw show types falls back.
        QTest::newRow("mixed types") << channels(11, 0, 0, 0, {0, 11, 1, 0, 0}) << int(ChartRaw) << 0.0 << 65535.0;
        // All channels on show type 1 give raw mode.
        QTest::newRow("all raw") << channels(11, 1, 0, 0) << int(ChartRaw) << 0.0 << 65535.0;
    }
    void chartRange()
    {
        QFETCH(QVector<double>, setup);
        QFETCH(int, mode);
        QFETCH(double, low);
        QFETCH(double, high);
        // Parallel arrays sized for 24 channels, filled from setup at four doubles per channel.
        quint16 ranges[24], types[24];
        SelfRange self[24];
        for (int n = 0; n < 24; ++n) {
            ranges[n] = quint16(setup.at(n * 4));
            types[n] = quint16(setup.at(n * 4 + 1));
            self[n].selfLow = setup.at(n * 4 + 2);
            self[n].selfHigh = setup.at(n * 4 + 3);
        }
        const PraluChartRange chart = chartRangeForGather(24, ranges, types, self);
        QCOMPARE(chart.mode, mode);
        QCOMPARE(chart.low, low);
        QCOMPARE(chart.high, high);
        // The title is the same in every row.
        QCOMPARE(chart.title, QString::fromUtf8("幅值"));
    }

    void rangeTableListsTwelveRangesInComboOrder()
    {
        QStringList texts;
        // The table is read in its own order, and the first and last entries pin that order.
        for (const PraluRange& range : praluRangeTable())
            texts << range.text;
        QCOMPARE(texts.size(), 12);
        QCOMPARE(texts.first(), QString::fromUtf8("-10 ～ 10 V"));
        QCOMPARE(texts.last(), QString::fromUtf8("0 ～ 22 mA"));
        // Lookup is by range code, not by position in the table.
        QCOMPARE(findPraluRange(130)->text, QString::fromUtf8("1 ～ 5 V"));
        // An unknown code yields a null pointer.
        QVERIFY(!findPraluRange(15));
    }

private:
    // 24 channels alike, then one channel changed: {channel, code, type, low, high}.
    static QVector<double> channels(int code, int type, double low, double high, QVector<double> change = {})
    {
        // Every channel gets the same four values: code, type, low and high.
        QVector<double> setup;
        for (int n = 0; n < 24; ++n)
            setup << code << type << low << high;
        if (!change.isEmpty())
            std::copy(change.begin() + 1, change.end(), setup.begin() + int(change.at(0)) * 4);
        return setup;
    }
};

// Runs the tests with only a core application.
QTEST_GUILESS_MAIN(TestPraluConversion)
#include "tst_praluconversion.moc"
