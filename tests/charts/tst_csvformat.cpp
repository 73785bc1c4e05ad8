/*
 * Tests the text helpers the chart code uses to name, write and read CSV files: period texts and
 * file paths, the two time-stamp forms and their parsing to instants, the cached per-second row
 * clock, row bytes, header detection, the number reader and the palette. Tests that depend on
 * local time set TZ to a POSIX zone rule, then put the old value back before comparing, or unset
 * it if there was none. Most tests are data-driven, one table row per case.
 */
#include "charts/csvfilename.h"
#include "charts/csvrow.h"
#include "charts/csvrowclock.h"
#include "charts/csvtimestamp.h"
#include "charts/graphpalette.h"

#include <QtTest>

#include <cstring>

class TestCsvFormat : public QObject
{
    Q_OBJECT

private slots:
    void periodText_data()
    {
        QTest::addColumn<int>("saveDataType");
        QTest::addColumn<QString>("period");
        // From 2024-01-15 09:05:07.003, month mode keeps the year and month, day mode adds the day
        // and hour mode adds the hour; any other mode gives an empty text.
        QTest::newRow("month") << 1 << "202401";
        QTest::newRow("day") << 2 << "20240115";
        QTest::newRow("hour") << 3 << "2024011509";
        QTest::newRow("none 0") << 0 << "";
        QTest::newRow("none 4") << 4 << "";
    }
    void periodText()
    {
        QFETCH(int, saveDataType);
        QFETCH(QString, period);
        const QDateTime time(QDate(2024, 1, 15), QTime(9, 5, 7, 3));
        QCOMPARE(csvPeriodText(time, saveDataType), period);
        // The same period must come out of the stamp found in the bracketed field, so a period
        // read back from a row matches the one the file was named by.
        QCOMPARE(csvPeriodText(findCsvTimeStamp(bracketedTimeField(time)), saveDataType), period);
    }

    void filePathKeepsNamePartsInsideTheFolder_data()
    {
        QTest::addColumn<QString>("part1");
        QTest::addColumn<QString>("part3");
        QTest::addColumn<QString>("path");
        QTest::newRow("network") << "127.0.0.7" << "Zemko-62" << "/d/127.0.0.7_502_Zemko-62_20240115.csv";
        QTest::newRow("serial device") << "/dev/ttyUSB0" << "Zemko-61" << "/d/-dev-ttyUSB0_502_Zemko-61_20240115.csv";
        // Slashes and backslashes become '-' and runs of dots shrink to one dot, so "../../etc"
        // ends as ".-.-etc" and "...." as "."; no part can climb out of /d or reach into a
        // subfolder.
        QTest::newRow("climbing name") << "../../etc" << "..\\x" << "/d/.-.-etc_502_.-x_20240115.csv";
        QTest::newRow("dots only") << "...." << "a..b" << "/d/._502_a.b_20240115.csv";
    }
    void filePathKeepsNamePartsInsideTheFolder()
    {
        QFETCH(QString, part1);
        QFETCH(QString, part3);
        QFETCH(QString, path);
        QCOMPARE(csvFilePath("/d", part1, "502", part3, "20240115"), path);
    }

    void copiesOfANameEndInTheirNumber_data()
    {
        QTest::addColumn<QString>("period");
        QTest::addColumn<int>("copy");
        QTest::addColumn<QString>("path");
        // Copy 1 uses the plain name; copy n from 2 on adds "_n" before .csv, and an empty period
        // leaves two underscores side by side.
        QTest::newRow("the name itself") << "20240115" << 1 << "/d/127.0.0.7_502_Zemko-62_20240115.csv";
        QTest::newRow("copy 2") << "20240115" << 2 << "/d/127.0.0.7_502_Zemko-62_20240115_2.csv";
        QTest::newRow("copy 3, never split") << "" << 3 << "/d/127.0.0.7_502_Zemko-62__3.csv";
    }
    void copiesOfANameEndInTheirNumber()
    {
        QFETCH(QString, period);
        QFETCH(int, copy);
        QFETCH(QString, path);
        QCOMPARE(csvFilePath("/d", "127.0.0.7", "502", "Zemko-62", period, copy), path);
    }

    void timeStamps_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("local");
        // Both producers' forms are found wherever they sit in the field, and both give the same
        // local instant.
        QTest::newRow("bracketed") << "[2024-01-15 13:45:30.123] " << true << "2024-01-15 13:45:30.123";
        QTest::newRow("pralu") << "2024/01/15-13:45:30.123" << true << "2024-01-15 13:45:30.123";
        QTest::newRow("inside other text") << "x[2024-01-15 13:45:30.123]y" << true << "2024-01-15 13:45:30.123";
        QTest::newRow("header") << "Time" << false << "";
        QTest::newRow("no brackets") << "2024-01-15 13:45:30.123" << false << "";
        // Exactly three millisecond digits are needed; two do not match.
        QTest::newRow("short millis") << "[2024-01-15 13:45:30.12] " << false << "";
        QTest::newRow("empty") << "" << false << "";
        // Found only means the text has the right shape. An impossible month still matches, but no
        // instant comes out, which the empty local text stands for.
        QTest::newRow("month 13 matches, no instant") << "[2024-13-15 13:45:30.123]" << true << "";
    }
    void timeStamps()
    {
        QFETCH(QString, field);
        QFETCH(bool, found);
        QFETCH(QString, local);
        const CsvTimeStamp stamp = findCsvTimeStamp(field);
        QCOMPARE(stamp.found, found);
        qint64 msecs = 0;
        const bool instant = stamp.toMSecsSinceEpoch(&msecs);
        // An instant is expected exactly when a local text is given, and then it must equal that
        // text read as local time.
        QCOMPARE(instant, !local.isEmpty());
        if (instant)
            QCOMPARE(msecs, QDateTime::fromString(local, "yyyy-MM-dd HH:mm:ss.zzz").toMSecsSinceEpoch());
    }

    // The offset from UTC is found once a minute; rows on both sides of a
    // daylight-saving change still get their own.
    void instantsAcrossDaylightSavingChanges_data()
    {
        QTest::addColumn<QString>("earlier");
        QTest::addColumn<QString>("later");
        QTest::addColumn<qint64>("gapMs");
        // Under the zone rule, 01:59:59.999 to 03:00:00.000 is 1 ms across the spring gap and 1 h
        // + 1 ms on a plain day. On the fall-back night, when 02:00 to 03:00 comes twice, it is 2
        // h + 1 ms.
        QTest::newRow("spring forward") << "[2024-03-31 01:59:59.999]" << "[2024-03-31 03:00:00.000]" << qint64(1);
        QTest::newRow("plain hour") << "[2024-03-30 01:59:59.999]" << "[2024-03-30 03:00:00.000]" << qint64(3600001);
        QTest::newRow("fall back") << "[2024-10-27 01:59:59.999]" << "[2024-10-27 03:00:00.000]" << qint64(7200001);
    }
    void instantsAcrossDaylightSavingChanges()
    {
        QFETCH(QString, earlier);
        QFETCH(QString, later);
        QFETCH(qint64, gapMs);
        const QByteArray zone = qgetenv("TZ");
        // A POSIX rule for a zone one hour east of UTC, with daylight saving from late March to
        // late October, so the dates above fall on its change days.
        qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
        qint64 a = 0, b = 0;
        QVERIFY(findCsvTimeStamp(earlier).toMSecsSinceEpoch(&a));
        QVERIFY(findCsvTimeStamp(later).toMSecsSinceEpoch(&b));
        // TZ is restored before the comparison, since a failing QCOMPARE returns from the test at
        // once.
        zone.isNull() ? qunsetenv("TZ") : qputenv("TZ", zone);
        QCOMPARE(b - a, gapMs);
    }

    void timeFieldsOfBothProducers()
    {
        const QDateTime time(QDate(2024, 5, 1), QTime(22, 3, 4, 56));
        // The bracketed field is 26 characters: 23 for the date and time, two brackets and a
        // trailing space.
        QCOMPARE(bracketedTimeField(time), QString("[2024-05-01 22:03:04.056] "));
        QCOMPARE(bracketedTimeField(time).size(), 26);
        QCOMPARE(praluTimeField(time), QString("2024/05/01-22:03:04.056"));
    }

    // The clock formats a second once; every row of it must still read as
    // if formatted whole, across midnight, both daylight-saving changes,
    // 1970 and a clock set back.
    void rowClockMatchesTheWholeField_data()
    {
        QTest::addColumn<QString>("zone");
        QTest::addColumn<QDateTime>("around");
        const QString cet = "CET-1CEST,M3.5.0,M10.5.0/3";
        // Local midnight in a zone one hour ahead of UTC is 23:00 UTC the day before, hence the
        // hour taken off.
        QTest::newRow("new year") << cet << QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC).addSecs(-3600);
        QTest::newRow("clocks forward") << cet << QDateTime(QDate(2024, 3, 31), QTime(1, 0), Qt::UTC);
        QTest::newRow("clocks back") << cet << QDateTime(QDate(2024, 10, 27), QTime(1, 0), Qt::UTC);
        QTest::newRow("1970") << "UTC0" << QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC);
        // 18:29:59 UTC is 23:59:59 at UTC+5:30, so the sweep crosses a local midnight that falls
        // on a half hour of UTC.
        QTest::newRow("half-hour zone") << "IST-5:30" << QDateTime(QDate(2024, 6, 1), QTime(18, 29, 59), Qt::UTC);
    }
    void rowClockMatchesTheWholeField()
    {
        QFETCH(QString, zone);
        QFETCH(QDateTime, around);
        const QByteArray savedZone = qgetenv("TZ");
        qputenv("TZ", zone.toLatin1());
        CsvRowClock clock;
        QStringList got, expected;
        const qint64 middle = around.toMSecsSinceEpoch();
        QVector<qint64> instants;
        // A sweep of 1.5 s on each side in 7 ms steps crosses second boundaries at many different
        // millisecond offsets.
        for (qint64 ms = middle - 1500; ms <= middle + 1500; ms += 7)
            instants << ms;
        // These instants come after the sweep has already passed them, so the clock sees time go
        // backwards; they also sit on or just beside a second boundary.
        instants << middle - 999 << middle - 1000 << middle - 1 << middle;
        for (qint64 ms : instants) {
            got << clock.bracketedAt(ms);
            expected << bracketedTimeField(QDateTime::fromMSecsSinceEpoch(ms));
        }
        // The zone goes back before QCOMPARE, so a mismatch cannot leave the rest of the run in
        // this zone.
        savedZone.isNull() ? qunsetenv("TZ") : qputenv("TZ", savedZone);
        QCOMPARE(got, expected);
    }

    void numberTexts()
    {
        // Covers one and two digits, the step to more digits and the largest quint16.
        for (int number : {0, 1, 9, 10, 99, 65535})
            QCOMPARE(csvNumberText(quint16(number)), QString::number(number));
    }

    void rowBytes()
    {
        QByteArray out;
        appendCsvRow(out, {"Time", "通道1", "a,b"});
        appendCsvRow(out, {});
        // Each field is followed by a comma and each row by a newline, so an empty row is a bare
        // newline. Text is UTF-8, and a comma inside a field is written as it stands, so the line
        // reads as four fields.
        QCOMPARE(out, QByteArray("Time,\xe9\x80\x9a\xe9\x81\x93" "1,a,b,\n\n"));
    }

    void trailingEmptyFieldIsNoValue()
    {
        // Only the empty field left by a row's closing comma is dropped; a row that is a single
        // empty field keeps it.
        QCOMPARE(withoutTrailingEmptyField({"t", "1", ""}), QStringList({"t", "1"}));
        QCOMPARE(withoutTrailingEmptyField({"t", "1"}), QStringList({"t", "1"}));
        QCOMPARE(withoutTrailingEmptyField({""}), QStringList({""}));
    }

    void headerRows_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("header");
        // The first field counts as a header when, with spaces and tabs trimmed, it is exactly
        // Time. A longer or shorter word, another word after it, or an empty line is data.
        QTest::newRow("writer header") << QByteArray("Time,CH0,") << true;
        QTest::newRow("blanks") << QByteArray(" Time ,CH0,") << true;
        QTest::newRow("only") << QByteArray("Time") << true;
        QTest::newRow("data") << QByteArray("[2024-01-15 13:45:30.123] ,1,") << false;
        QTest::newRow("longer word") << QByteArray("Timer,1,") << false;
        QTest::newRow("empty") << QByteArray("") << false;
        QTest::newRow("word after blanks") << QByteArray("Time x,1,") << false;
        QTest::newRow("shorter") << QByteArray("Tim") << false;
        QTest::newRow("trailing tabs") << QByteArray("Time\t\t") << true;
    }
    void headerRows()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, header);
        QCOMPARE(isCsvHeaderLine(line.constData(), line.constData() + line.size()), header);
        // The byte-range check and the split-field check must agree on every line.
        QCOMPARE(isCsvHeaderRow(QString::fromUtf8(line).split(',')), header);
    }

    void values_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<double>("value");
        QTest::newRow("integer") << "12" << 12.0;
        QTest::newRow("blanks") << "  -3.5 " << -3.5;
        QTest::newRow("plus") << "+2" << 2.0;
        QTest::newRow("exponent") << "1e3" << 1000.0;
        // Anything that is not wholly a number after trimming blanks reads as 0.
        QTest::newRow("text") << "abc" << 0.0;
        QTest::newRow("cut number") << "12x" << 0.0;
        QTest::newRow("empty") << "" << 0.0;
        // Short decimals take a quicker road than the rest; both round alike.
        QTest::newRow("decimal") << "12.34" << 12.34;
        QTest::newRow("tenths") << "0.3" << 0.3;
        QTest::newRow("no integer part") << ".5" << 0.5;
        QTest::newRow("no fraction digits") << "5." << 5.0;
        // A double holds any 15-digit decimal without loss, so these two rows sit on either side
        // of that limit.
        QTest::newRow("15 digits") << "-1234567.89012345" << -1234567.89012345;
        QTest::newRow("17 digits") << "0.12345678901234567" << 0.12345678901234567;
        // A second point, or a sign or point with no digit, is no number.
        QTest::newRow("two points") << "1.2.3" << 0.0;
        QTest::newRow("sign alone") << "-" << 0.0;
        QTest::newRow("point alone") << "." << 0.0;
    }
    void values()
    {
        QFETCH(QString, field);
        QFETCH(double, value);
        QCOMPARE(csvValue(field), value);
    }

    // Texts that are no finite number are read as any other text.
    void textsThatAreNoFiniteNumber_data()
    {
        QTest::addColumn<QString>("field");
        QTest::newRow("plus then minus") << "+-5";
        QTest::newRow("two pluses") << "++5";
        QTest::newRow("plus then minus, decimal") << " +-2.5 ";
        // Overflow to infinity counts as text too, not as an infinite value.
        QTest::newRow("beyond the largest double") << "1e400";
        QTest::newRow("beyond the largest double, negative") << "-1e400";
        QTest::newRow("infinity") << "inf";
        QTest::newRow("infinity, signed") << "+inf";
        QTest::newRow("infinity, long") << "-infinity";
        QTest::newRow("not a number") << "nan";
    }
    void textsThatAreNoFiniteNumber()
    {
        QFETCH(QString, field);
        // The value that any plain text reads as serves as the reference.
        const double text = csvValue(QString("abc"));
        const double read = csvValue(field);
        // Bytes are compared rather than values, since == never matches a NaN and would let -0.0
        // pass for 0.0.
        QVERIFY2(std::memcmp(&read, &text, sizeof read) == 0, qPrintable(QString::number(read)));
    }

    void paletteWrapsPastItsEnd()
    {
        // Index 60 gives the colour of index 0 again.
        QCOMPARE(paletteColor(0), QColor(255, 128, 128));
        QCOMPARE(paletteColor(59), QColor(104, 198, 196));
        QCOMPARE(paletteColor(60), paletteColor(0));
        QCOMPARE(paletteColor(61), QColor(255, 255, 128));
    }
};

QTEST_APPLESS_MAIN(TestCsvFormat)
#include "tst_csvformat.moc"
