/*
 * Tests the CSV playback reader QCSVFileData, which after start() reads rows on its own thread,
 * emits each parsed row through sigOnDataCome and ends a pass with sigStop. Each test sets up a
 * reader through play(), which applies columns, pace and file name before starting, and a Receiver
 * collects the non-stale samples on the test thread. The tests cover row parsing, a
 * writer-to-reader round trip, odd lines, pause and resume, clearing during and after a pass, the
 * bound on queued samples at zero pace, idle sleeping and an unopenable file. Some tests block the
 * test thread without serving events to act like a busy window. Others look at the reader thread's
 * state, found by its object name, through helpers.
 */
#include "app/globals.h"
#include "charts/csvplaybackrow.h"
#include "charts/csvtimestamp.h"
#include "charts/qcsvfile.h"
#include "charts/qcsvfiledata.h"
#include "csvtestfiles.h"
#include "threadsleeps.h"

#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cmath>

namespace {

// One delivered row: the time in seconds since the epoch and one value per selected column.
struct Sample
{
    double time;
    QVector<double> values;
};

// Collects what a window would draw: every delivered sample that is not stale.
struct Receiver
{
    explicit Receiver(QCSVFileData& reader)
    {
        // Because context is the connection context, deliveries are queued to the test thread and
        // end when the Receiver is destroyed. Staleness is checked at delivery time, so rows
        // already queued before a clear are dropped here.
        QObject::connect(&reader, &QCSVFileData::sigOnDataCome, &context, [this, &reader](double t, QVariant v) {
            if (!reader.rowIsStale())
                samples.append({t, v.value<QVector<double>>()});
        });
        QObject::connect(&reader, &QCSVFileData::sigStop, &context, [this](bool) { ++stops; });
    }
    QObject context;
    QList<Sample> samples;
    int stops = 0;
};

// Maps each column index to a name, e.g. {0, 1, 5} gives 0 to "CH0", 1 to "CH1" and 5 to "CH5".
QMap<int, QString> columns(std::initializer_list<int> numbers)
{
    QMap<int, QString> map;
    for (int n : numbers)
        map.insert(n, "CH" + QString::number(n));
    return map;
}

// Makes values comparable as strings, with NaN written "nan", e.g. {7, -7, NaN} gives "7 -7 nan".
QString text(const QVector<double>& values)
{
    QStringList parts;
    for (double v : values)
        parts << (std::isnan(v) ? "nan" : QString::number(v));
    return parts.join(' ');
}

// The local time written in the stamps of the test lines, as a base for expected sample times.
const QDateTime t0(QDate(2024, 1, 15), QTime(13, 45, 30, 123));

// Waits while this thread serves no events, as a busy window would; true
// when the condition came true within the time.
template <typename Condition>
bool waitServingNoEvents(Condition condition, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        // Sleeping instead of serving events leaves queued signals from the reader undelivered.
        QThread::msleep(5);
    }
    return true;
}

} // namespace

class TestQCSVFileData : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir tmp;
    QString write(const QByteArray& bytes) { return writeTestFile(tmp, bytes); }
    // Columns, pace and file name are all set before the start so that the pass uses them.
    static void play(QCSVFileData& reader, const QString& path, const QMap<int, QString>& map, int intervalMs = 0)
    {
        reader.slotColumnSet(8, QVariant::fromValue(map));
        // The pace is given in milliseconds between rows; 0 plays without delay.
        emit reader.sigInterVal(intervalMs);
        reader.setFileName(path);
        emit reader.sigStart(true);
    }

private slots:
    void initTestCase()
    {
        // Lets QVector<double> be carried inside the QVariant that sigOnDataCome delivers across
        // threads.
        qRegisterMetaType<QVector<double>>();
    }

    void rowTimeIsLocalSecondsWithMillis()
    {
        const PlaybackRow row = parsePlaybackRow("[2024-01-15 13:45:30.123] ,1.5,2,\r\n", {0, 1});
        QVERIFY(row.valid);
        // Stamps are local time. The 123 ms become the fractional part of the seconds.
        QCOMPARE(row.time, double(t0.toMSecsSinceEpoch()) / 1000.0);
        QCOMPARE(row.values, (QVector<double>{1.5, 2}));
    }

    void badLines_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("values");
        QTest::newRow("register-map row") << QByteArray("[2024-01-15 13:45:30.123] ,1,2,3,\n") << true << "1 2 3";
        // A second stamp format, with slashes and a dash, is accepted as well.
        QTest::newRow("pralu row") << QByteArray("2024/01/15-13:45:30.123,4,5,6,\n") << true << "4 5 6";
        QTest::newRow("header") << QByteArray("Time,A,B,C,\n") << false << "";
        QTest::newRow("no comma") << QByteArray("[2024-01-15 13:45:30.123] \n") << false << "";
        QTest::newRow("empty") << QByteArray("\n") << false << "";
        // Missing columns become NaN rather than shifting later values, e.g. one value for three
        // columns gives "1 nan nan".
        QTest::newRow("fewer values keep their places") << QByteArray("[2024-01-15 13:45:30.123] ,1,\n") << true << "1 nan nan";
        // A non-numeric value reads as 0 and does not make the row invalid.
        QTest::newRow("text value") << QByteArray("[2024-01-15 13:45:30.123] ,x,2,3") << true << "0 2 3";
        // An impossible date rejects the whole row.
        QTest::newRow("month 13") << QByteArray("[2024-13-15 13:45:30.123] ,1,2,3,\n") << false << "";
    }
    void badLines()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, valid);
        QFETCH(QString, values);
        // Three columns are asked for, so a valid row yields three values, while an invalid row
        // yields none and prints as "".
        const PlaybackRow row = parsePlaybackRow(line, {0, 1, 2});
        QCOMPARE(row.valid, valid);
        QCOMPARE(text(row.values), values);
    }

    // Written by the CSV writer, read back by the playback reader.
    void writerToReaderRoundTrip()
    {
        const QString dir = tmp.filePath("round");
        g_settings.saveDataType = 2;
        {
            QCSVFile writer;
            // The reader later opens the file the writer names from these three parts and the day
            // of the rows.
            writer.setInfo(dir, "127.0.0.7", "502", "Zemko-62");
            writer.start();
            writer.appendRow({"Time", "AI0", "AI1"});
            for (int i = 0; i < 50; ++i)
                writer.appendRow({bracketedTimeField(t0.addMSecs(i * 100)), QString::number(i), QString::number(-i)});
            // The writer stops and is destroyed at the end of the scope, before the reader opens
            // the file.
            writer.stop();
        }
        QCSVFileData reader;
        reader.start();
        Receiver receiver(reader);
        // The file has only two value columns, so column 5 reads as NaN in every sample.
        play(reader, dir + "/127.0.0.7_502_Zemko-62_20240115.csv", columns({0, 1, 5}));
        QTRY_COMPARE(receiver.stops, 1);
        QCOMPARE(receiver.samples.size(), 50);
        // Row i is stamped t0 plus 100 i ms, so sample 7 lies 700 ms after t0.
        QCOMPARE(receiver.samples.at(7).time, double(t0.addMSecs(700).toMSecsSinceEpoch()) / 1000.0);
        QCOMPARE(text(receiver.samples.at(7).values), QString("7 -7 nan"));
    }

    void fileOfOddLines()
    {
        QByteArray bytes = "Time,A,\n[2024-01-15 13:45:30.123] ,1,\n";
        bytes += QByteArray(3000, 'x') + "\n";                 // over-long, no time stamp
        bytes += "[2024-01-15 13:45:31.000] ,5," + QByteArray(2100, '7') + ",\n"; // cut at 2047 bytes
        bytes += QByteArray("\0,\0\n", 4);                     // zero byte
        bytes += "Time,A,B,\n";                                // header of a second run
        bytes += "2024/01/15-13:45:32.000,3,\n";               // Pralu-21 stamp
        bytes += "[2024-01-15 13:45:33.000] ,4";                // no last line end
        QCSVFileData reader;
        reader.start();
        Receiver receiver(reader);
        play(reader, write(bytes), columns({0, 1}));
        QTRY_COMPARE(receiver.stops, 1);
        QStringList got;
        for (const Sample& s : receiver.samples)
            got << text(s.values);
        // Both headers, the over-long line and the zero-byte line give nothing. The cut row keeps
        // 5 and reads 0, and the last line is read without a line end.
        QCOMPARE(got, QStringList({"1 nan", "5 0", "3 nan", "4 nan"}));
    }

    // A reader that is not playing sleeps until it is started; it does not
    // wake to look whether it was.
    void idleReaderDoesNotPoll()
    {
        QCSVFileData idle;
        idle.setObjectName("idlereader");
        idle.start();
        // Waits until the idle thread has reached its first sleep, so the count below starts from
        // a settled state.
        QTRY_VERIFY(sleepsOfThread("idlereader") >= 1);
        const qint64 before = sleepsOfThread("idlereader");
        // Meanwhile a second reader plays ten rows, 100 ms apart.
        QCSVFileData player;
        player.start();
        Receiver receiver(player);
        play(player, write(numberedCsvRows(10)), columns({0}), 100);
        QTRY_COMPARE_WITH_TIMEOUT(receiver.stops, 1, 30000);
        QCOMPARE(receiver.samples.size(), 10);
        // A reader looking every 100 ms would have slept ten times.
        const qint64 sleeps = sleepsOfThread("idlereader") - before;
        // Playback took about a second, so a polling reader would show about ten sleeps here; at
        // most one is allowed.
        QVERIFY2(sleeps <= 1, qPrintable(QString::number(sleeps)));
    }

    void pauseAndResumeLoseNothing()
    {
        const QByteArray bytes = numberedCsvRows(2000);
        QCSVFileData reader;
        reader.setObjectName("pausedreader");
        reader.start();
        Receiver receiver(reader);
        // Connected after the Receiver's slot, so it runs once the sample is appended and asks for
        // the pause at the tenth sample. The reader may already have sent more by then.
        QObject::connect(&reader, &QCSVFileData::sigOnDataCome, &receiver.context, [&](double, QVariant) {
            if (receiver.samples.size() == 10)
                emit reader.sigStart(false);
        });
        play(reader, write(bytes), columns({0}));
        QTRY_VERIFY(receiver.samples.size() >= 10);
        // Paused, the reader waits for the next start; no one else holds its
        // locks now. Every sample it sent before is then posted here already.
        QTRY_VERIFY(threadWaitsOnFutex("pausedreader"));
        QCoreApplication::sendPostedEvents();
        const int paused = receiver.samples.size();
        QVERIFY2(paused < 2000, qPrintable(QString::number(paused)));
        QCOMPARE(receiver.stops, 0);
        // Checking a second time shows that no sample arrived while paused.
        QVERIFY(threadWaitsOnFutex("pausedreader"));
        QCoreApplication::sendPostedEvents();
        QCOMPARE(receiver.samples.size(), paused);
        emit reader.sigStart(true);
        QTRY_COMPARE(receiver.stops, 1);
        QCOMPARE(receiver.samples.size(), 2000);
        // After the resume, every row arrives exactly once and in order.
        for (int i = 0; i < 2000; ++i)
            QCOMPARE(receiver.samples.at(i).values.value(0), double(i));
    }

    void newFileWhilePausedIsPlayed()
    {
        QCSVFileData reader;
        reader.start();
        Receiver receiver(reader);
        const QString first = write("[2024-01-15 13:45:30.123] ,1,\n[2024-01-15 13:45:30.123] ,2,\n");
        const QString second = write("[2024-01-15 13:45:30.123] ,9,\n");
        // A 300 ms pace keeps the first file from finishing before it is paused and replaced.
        play(reader, first, columns({0}), 300);
        QTRY_COMPARE(receiver.samples.size(), 1);
        emit reader.sigStart(false);
        reader.setFileName(second);
        emit reader.sigStart(true);
        QTRY_COMPARE(receiver.stops, 1);
        QCOMPARE(text(receiver.samples.last().values), QString("9"));
    }

    // After a clear, rows of the old pass still on their way stay out of the new one.
    void closeRewindsAndDropsRowsInFlight()
    {
        const QByteArray bytes = numberedCsvRows(5000);
        QCSVFileData reader;
        reader.start();
        Receiver receiver(reader);
        bool cleared = false;
        QObject::connect(&reader, &QCSVFileData::sigOnDataCome, &receiver.context, [&](double, QVariant) {
            // At the 100th sample, the clear rewinds the pass. Rows already queued are stale and
            // dropped by the Receiver, and the flag keeps this from running again.
            if (!cleared && receiver.samples.size() == 100) {
                cleared = true;
                emit reader.sigClose();
                receiver.samples.clear();
            }
        });
        play(reader, write(bytes), columns({0}));
        QTRY_COMPARE(receiver.stops, 1);
        // All 5000 rows arrive, starting from row 0, which shows that the pass began again from
        // the first row.
        QCOMPARE(receiver.samples.size(), 5000);
        QCOMPARE(receiver.samples.first().values.value(0), 0.0);
    }

    // A clear pressed after the reader had reached the end, before its last
    // rows were delivered, let those rows onto the emptied graphs.
    void closeAfterEndDropsRowsInFlight()
    {
        QCSVFileData reader;
        reader.start();
        Receiver receiver(reader);
        std::atomic<bool> ended{false};
        // The direct connection runs on the reader thread, so the flag is atomic.
        QObject::connect(&reader, &QCSVFileData::sigStop, &receiver.context, [&](bool) { ended = true; },
                         Qt::DirectConnection);
        play(reader, write(numberedCsvRows(10)), columns({0}));
        // The test thread serves no events, so all ten samples are still queued when the clear is
        // sent.
        QVERIFY(waitServingNoEvents([&] { return ended.load(); }, 20000));
        emit reader.sigClose();
        QTRY_COMPARE(receiver.stops, 1);
        // The queued sigStop is still counted, but every queued sample is dropped as stale.
        QCOMPARE(receiver.samples.size(), 0);
    }

    // At a pace of 0 ms a window that is busy must not find more samples
    // waiting than the reader's bound, however long it was busy.
    void zeroPaceWaitsForABusyWindow()
    {
        constexpr int bound = 256;
        QCSVFileData reader;
        reader.start();
        Receiver receiver(reader);
        std::atomic<int> sent{0};
        // Counts emits on the reader thread as they happen, not as they are delivered.
        QObject::connect(&reader, &QCSVFileData::sigOnDataCome, &receiver.context, [&](double, QVariant) { ++sent; },
                         Qt::DirectConnection);
        play(reader, write(numberedCsvRows(5000)), columns({0}));
        // The reader can send up to the bound while the test thread serves no events.
        QVERIFY(waitServingNoEvents([&] { return sent.load() >= bound; }, 20000));
        // For 300 ms more it sends nothing beyond the bound, which shows that it waits for the
        // window.
        QVERIFY(!waitServingNoEvents([&] { return sent.load() > bound; }, 300));
        // Once events are served, the reader goes on, and no row is lost.
        QTRY_COMPARE_WITH_TIMEOUT(receiver.stops, 1, 20000);
        QCOMPARE(receiver.samples.size(), 5000);
    }

    // A file that cannot be opened was retried every 100 ms, forever.
    void unopenableFileEndsPlayback()
    {
        QCSVFileData reader;
        reader.start();
        Receiver receiver(reader);
        QSignalSpy failed(&reader, &QCSVFileData::sigOpenFailed);
        play(reader, tmp.filePath("absent.csv"), columns({0}));
        QTRY_COMPARE(receiver.stops, 1);
        // The failure is reported once, with the path as its argument, and the pass ends with a
        // single sigStop.
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().first().toString(), tmp.filePath("absent.csv"));
    }
};

// Runs the tests under a QCoreApplication; the moc include is needed because the Q_OBJECT class is
// defined in this file.
QTEST_GUILESS_MAIN(TestQCSVFileData)
#include "tst_qcsvfiledata.moc"
