/*
 * Runs the CSV reader worker on files written into a temporary folder and checks the column names,
 * time texts, channel values, progress and end signals it sends. readInThread mirrors the real
 * set-up: a worker moved into its own thread, started by the thread's started signal, with its
 * signals gathered into a Result. One test calls readCsvBulk directly to check that every decimal
 * the writer puts down reads as the nearest double, with strtod_l in the C locale as the
 * reference.
 */
#include "charts/csvbulkread.h"
#include "charts/csvreaderworker.h"
#include "csvtestfiles.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Signals gathered from one worker run; if rows stays -1, dataReady never came.
struct Result
{
    QStringList names;
    int rows = -1;
    CsvTextColumn times;
    QVector<QVector<double>> channels;
    QList<int> progress;
    int finished = 0;
};

// Runs the worker the way the logger panel does: in a thread of its own.
Result readInThread(const QString& path)
{
    Result result;
    auto* thread = new QThread;
    auto* worker = new CSVReaderWorker(path);
    worker->moveToThread(thread);
    QObject::connect(thread, &QThread::started, worker, &CSVReaderWorker::process);
    // These lambdas have no context object, so they run in the worker's thread as each signal is
    // emitted; the test thread reads result after waiting for the thread to end.
    QObject::connect(worker, &CSVReaderWorker::progressUpdated, [&](int p) { result.progress << p; });
    QObject::connect(worker, &CSVReaderWorker::dataReady,
                     [&](QStringList names, int rows, CsvTextColumn times, QVector<QVector<double>> channels) {
                         // dataReady replaces the whole struct, so progress and finished are
                         // carried over from what earlier signals stored.
                         result = {names, rows, times, channels, result.progress, result.finished};
                     });
    QObject::connect(worker, &CSVReaderWorker::finished, [&] { ++result.finished; });
    // finished stops the thread's event loop and queues the worker's deletion, so the spy below
    // sees QThread::finished once the worker is done.
    QObject::connect(worker, &CSVReaderWorker::finished, thread, &QThread::quit);
    QObject::connect(worker, &CSVReaderWorker::finished, worker, &QObject::deleteLater);
    QSignalSpy ended(thread, &QThread::finished);
    thread->start();
    // Waits up to 20 s for the thread to end, then for the finished count. A hang is only warned
    // about; the test's own comparisons report what came back.
    if (!ended.wait(20000) || !QTest::qWaitFor([&] { return result.finished == 1; }))
        qWarning("reader thread did not end");
    delete thread;
    return result;
}

// Equality that also treats two NaNs as equal, since the channels a file lacks hold NaN.
bool sameValues(const QVector<double>& a, const QVector<double>& b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i]))))
            return false;
    return true;
}

const double missing = std::nan("");

// The double nearest to the number the text denotes, as the C library reads
// it in the C locale.
double denoted(const QByteArray& text)
{
    // Made once and kept; the C locale keeps '.' as the decimal point whatever locale the process
    // runs in.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return strtod_l(text.constData(), nullptr, cLocale);
}

quint64 bitsOf(double value)
{
    quint64 bits;
    // The bytes are copied so two doubles can be compared exactly, telling apart values that ==
    // would treat alike.
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// A decimal of the given number of digits, the point at a random place.
QByteArray randomDecimal(QRandomGenerator& random, int digits)
{
    // The first digit is 1 to 9, and the point goes after 1 to digits-1 of the digits, so both
    // sides have a digit and there is no leading zero. With 3 digits, 472 becomes 4.72 or 47.2.
    QByteArray text = QByteArray::number(random.bounded(1, 10));
    for (int i = 1; i < digits; ++i)
        text += char('0' + random.bounded(10));
    text.insert(random.bounded(1, digits), '.');
    return random.bounded(2) ? "-" + text : text;
}

// Value fields of every kind the writer puts down: one to three decimals,
// and plain decimals of 15, 16 and 17 significant digits.
QVector<QByteArray> decimalTexts()
{
    QVector<QByteArray> texts;
    // Covers -99.9 to 99.9 in tenths, including -0.1 to -0.9, whose sign comes from tenths because
    // the integer part is 0.
    for (int tenths = -999; tenths <= 999; ++tenths)
        texts << (tenths < 0 ? "-" : "") + QByteArray::number(std::abs(tenths) / 10) + "."
                     + QByteArray::number(std::abs(tenths) % 10);
    // Thousandths from 0.001 to 1.996, zero-padded to three fraction digits.
    for (int thousandths = 1; thousandths < 2000; thousandths += 7)
        texts << QByteArray::number(thousandths / 1000) + "." + QByteArray::number(thousandths % 1000).rightJustified(3, '0');
    // Hand-picked cases: short decimals with no exact double, and numbers at 2^53, past which not
    // every integer has a double.
    texts << "0.1" << "0.2" << "0.3" << "0.7" << "1.1" << "2.675" << "9007199254740993" << "9007199254740992.5"
          << "0.12345678901234567" << "123456789012345.67";
    // A fixed seed gives the same texts every run, so a failure can be repeated.
    QRandomGenerator random(20240115);
    for (int digits : {15, 16, 17})
        for (int i = 0; i < 2000; ++i)
            texts << randomDecimal(random, digits);
    return texts;
}

} // namespace

class TestCSVReaderWorker : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir tmp;
    QString write(const QByteArray& bytes) { return writeTestFile(tmp, bytes); }

private slots:
    void columnCounts_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QVector<double>>("firstRow");
        // The reader always returns 8 channels. Those the file lacks are filled with NaN, and a
        // ninth column is left out, though its name is kept.
        QTest::newRow("4 channels") << QByteArray("Time,A,B,C,D,\n[t1] ,1,2,3,4,\n")
                                    << QStringList{"Time", "A", "B", "C", "D"}
                                    << QVector<double>{1, 2, 3, 4, missing, missing, missing, missing};
        QTest::newRow("8 channels crlf") << QByteArray("Time,1,2,3,4,5,6,7,8,\r\n[t1] ,1,2,3,4,5,6,7,8,\r\n")
                                         << QStringList{"Time", "1", "2", "3", "4", "5", "6", "7", "8"}
                                         << QVector<double>{1, 2, 3, 4, 5, 6, 7, 8};
        QTest::newRow("9 channels, no trailing comma")
            << QByteArray("Time,1,2,3,4,5,6,7,8,9\n[t1] ,1,2,3,4,5,6,7,8,9")
            << QStringList{"Time", "1", "2", "3", "4", "5", "6", "7", "8", "9"}
            << QVector<double>{1, 2, 3, 4, 5, 6, 7, 8};
        // A text value and a blank field both read as 0.
        QTest::newRow("text value is 0, empty field is 0")
            << QByteArray("Time,A,B,C,\n[t1] ,x, ,7,\n") << QStringList{"Time", "A", "B", "C"}
            << QVector<double>{0, 0, 7, missing, missing, missing, missing, missing};
        // Without a header the first line stays data, and the names are made up as Time, then CH0
        // onwards, one per column.
        QTest::newRow("no header: first line is data")
            << QByteArray("[t1] ,1,2,\n[t2] ,3,4,\n") << QStringList{"Time", "CH0", "CH1"}
            << QVector<double>{1, 2, missing, missing, missing, missing, missing, missing};
    }
    void columnCounts()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, names);
        QFETCH(QVector<double>, firstRow);
        const Result r = readInThread(write(bytes));
        QCOMPARE(r.names, names);
        // The time field keeps its trailing blank.
        QCOMPARE(r.times.at(0), QString("[t1] "));
        QCOMPARE(r.channels.size(), 8);
        QVector<double> row;
        for (const QVector<double>& channel : r.channels)
            row << channel.value(0);
        QVERIFY2(sameValues(row, firstRow), qPrintable(QString::number(row.value(4))));
    }

    // The time column is kept as one block: every row's text comes back
    // whole and in order, whatever its length or script.
    void timeTextsInOrder()
    {
        // Rows with an empty time, a non-ASCII time and a plain word all keep their text.
        const Result r = readInThread(write(QString("Time,A,\n[2024/01/15 00:00:00.000] ,1,\n,2,\n[时间] ,3,\nx,4,\n")
                                                .toUtf8()));
        QCOMPARE(r.rows, 4);
        QStringList times;
        for (int i = 0; i < r.times.size(); ++i)
            times << r.times.at(i);
        QCOMPARE(times, (QStringList{"[2024/01/15 00:00:00.000] ", "", "[时间] ", "x"}));
        // The value column keeps its numbers whatever the time text holds.
        QCOMPARE(r.channels[0], (QVector<double>{1, 2, 3, 4}));
    }

    void hundredRowsProgressOncePerPercent()
    {
        QByteArray bytes = "Time,A,B,\n";
        for (int i = 0; i < 100; ++i)
            bytes += "[t] ," + QByteArray::number(i) + ",1,\n";
        const Result r = readInThread(write(bytes));
        QCOMPARE(r.rows, 100);
        QCOMPARE(r.times.size(), 100);
        QCOMPARE(r.channels[0].size(), 100);
        QCOMPARE(r.channels[0].last(), 99.0);
        QList<int> expected;
        for (int p = 0; p <= 99; ++p)
            expected << p;
        // With 100 rows, each percent from 0 to 99 is sent once.
        QCOMPARE(r.progress, expected);
        QCOMPARE(r.finished, 1);
    }

    void progressShare_data()
    {
        QTest::addColumn<qint64>("rows");
        QTest::addColumn<qint64>("lines");
        QTest::addColumn<int>("percent");
        QTest::newRow("half") << qint64(50) << qint64(100) << 50;
        QTest::newRow("all") << qint64(100) << qint64(100) << 100;
        // A file still being written: counted empty, rows by the time they are read.
        QTest::newRow("counted empty") << qint64(3) << qint64(0) << -1;
        // Rows read past the counted lines are held at 100.
        QTest::newRow("grew after the count") << qint64(150) << qint64(100) << 100;
    }

    void progressShare()
    {
        QFETCH(qint64, rows);
        QFETCH(qint64, lines);
        QTEST(bulkReadPercent(rows, lines), "percent");
    }

    // A second start of logging writes a second header, which is no data
    // row stamped "Time" with zeros.
    void badLines_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("lastTime");
        // A second header mid-file is skipped rather than read as a row, so rows is 2 and the last
        // time is [b] with its blank.
        QTest::newRow("header mid-file") << QByteArray("Time,A,\n[a] ,1,\nTime,A,B,\n[b] ,2,3,\n") << 2 << "[b] ";
        // Empty lines and lines without a comma are skipped. So is [b], whose only field after the
        // time is the empty one before the line end, which leaves rows at 1.
        QTest::newRow("empty and comma-less lines") << QByteArray("Time,A,\n\n[a] ,1,\nnonsense\n[b],\n") << 1 << "[a] ";
        // Zero bytes are ordinary text, so the line counts as a row with them as its time. The
        // explicit length of 22 keeps the embedded zeros in the QByteArray.
        QTest::newRow("zero byte line") << QByteArray("Time,A,\n[a] ,1,\n\0\0,5,\n", 22) << 2 << QString::fromUtf8("\0\0", 2);
        // A last line with no newline is still read.
        QTest::newRow("cut last line") << QByteArray("Time,A,B,\n[a] ,1,2,\n[b] ,3,4") << 2 << "[b] ";
        QTest::newRow("only header") << QByteArray("Time,A,\n") << 0 << "";
    }
    void badLines()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, rows);
        QFETCH(QString, lastTime);
        const Result r = readInThread(write(bytes));
        QCOMPARE(r.rows, rows);
        QCOMPARE(r.times.at(r.times.size() - 1), lastTime);
        // Every channel, including those filled with NaN, has one entry per row.
        for (const QVector<double>& channel : r.channels)
            QCOMPARE(channel.size(), rows);
    }

    void emptyFile()
    {
        const Result r = readInThread(write(""));
        QCOMPARE(r.rows, 0);
        // An empty file gives one empty name, no rows and no progress.
        QCOMPARE(r.names, QStringList{QString()});
        QVERIFY(r.progress.isEmpty());
    }

    void missingFileOnlyFinishes()
    {
        const Result r = readInThread(tmp.filePath("absent.csv"));
        // With no file, dataReady never comes, but finished still comes once.
        QCOMPARE(r.rows, -1);
        QCOMPARE(r.finished, 1);
    }

    // Every value is the double nearest to its text, bit for bit: short
    // decimals take a quicker road than long ones, and neither may drift by
    // an ulp (0.3 is not 0.30000000000000004), nor may a 16- or 17-digit
    // decimal be taken by the road that is exact only up to 15 digits.
    void decimalsAreTheNearestDoubleBitForBit()
    {
        const QVector<QByteArray> texts = decimalTexts();
        QByteArray bytes = "Time,A,B,C,D,E,F,G,H,\n";
        // Eight texts per row, one per channel. The 8295 texts fill 1036 rows plus 7 fields of a
        // 1037th, whose last field is "0" through value's default.
        for (int i = 0; i < texts.size(); i += 8) {
            bytes += "[t] ,";
            for (int k = i; k < i + 8; ++k)
                bytes += texts.value(k, "0") + ",";
            bytes += "\n";
        }
        // Reads the file directly, with no worker or thread.
        const CsvBulkData data = readCsvBulk(write(bytes), nullptr);
        QCOMPARE(data.rowCount, (texts.size() + 7) / 8);
        QStringList wrong;
        for (int i = 0; i < texts.size(); ++i) {
            // Text i sits in column i % 8 of row i / 8.
            const double read = data.channels.at(i % 8).at(i / 8);
            // The reference is strtod_l's result in the C locale.
            const double expected = denoted(texts.at(i));
            if (bitsOf(read) != bitsOf(expected))
                wrong << QString("%1 read as %2, not %3")
                             .arg(QString::fromLatin1(texts.at(i)))
                             .arg(read, 0, 'g', 17)
                             .arg(expected, 0, 'g', 17);
        }
        // Reports the number of mismatches and the first five, each with 17 significant digits,
        // enough to tell any two doubles apart.
        QVERIFY2(wrong.isEmpty(), qPrintable(QString("%1 of %2 values off, first: %3")
                                                 .arg(wrong.size())
                                                 .arg(texts.size())
                                                 .arg(wrong.mid(0, 5).join("; "))));
    }

    void linesLongerThanAChunk()
    {
        QByteArray bytes = "Time,A,\n";
        // 3 << 20 is 3,145,728 bytes of time text on one line.
        const QByteArray longTime(3 << 20, 'x');
        bytes += longTime + ",5,\n";
        const Result r = readInThread(write(bytes));
        QCOMPARE(r.rows, 1);
        QCOMPARE(r.times.at(0).size(), longTime.size());
        QCOMPARE(r.channels[0].first(), 5.0);
    }
};

QTEST_GUILESS_MAIN(TestCSVReaderWorker)
#include "tst_csvreaderworker.moc"
