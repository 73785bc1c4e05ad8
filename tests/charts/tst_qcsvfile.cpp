#include "app/globals.h"
#include "charts/csvtimestamp.h"
#include "charts/qcsvfile.h"
#include "csvtestfiles.h"
#include "filesizelimit.h"
#include "platform/fileidentity.h"
#include "threadsleeps.h"
#include "wallclockshift.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

namespace {

// This test program stands in for the C library's write(), which QFile's
// writes reach through Qt with the program unchanged: while a WriteHook is
// set, every write into the file it names goes to the hook instead, so a
// test can act right after a batch goes in, or make writes fail.
using WriteCall = ssize_t (*)(int, const void*, size_t);
WriteCall systemWrite()
{
    static const auto call = reinterpret_cast<WriteCall>(dlsym(RTLD_NEXT, "write"));
    return call;
}
std::atomic<bool> hookSet{false};
QByteArray hookedPath;
std::function<ssize_t(int, const void*, size_t)> hook;

// The descriptor's file is `path`, or in the folder `path` or below it.
bool writesTo(int fd, const QByteArray& path)
{
    char target[4096];
    const ssize_t length = readlink(("/proc/self/fd/" + QByteArray::number(fd)).constData(), target, sizeof target);
    return (length == path.size() || (length > path.size() && target[path.size()] == '/'))
           && std::memcmp(target, path.constData(), size_t(path.size())) == 0;
}

} // namespace

extern "C" ssize_t write(int fd, const void* data, size_t size)
{
    if (fd > 2 && hookSet.load(std::memory_order_acquire) && writesTo(fd, hookedPath))
        return hook(fd, data, size);
    return systemWrite()(fd, data, size);
}

namespace {

// Set for the writes into the file at `path`, or into every file below the
// folder at `path` (the folder above it must exist), while it lives; every
// writer using it must be stopped before it ends.
class WriteHook
{
public:
    WriteHook(const QString& path, std::function<ssize_t(int, const void*, size_t)> call)
    {
        hookedPath = QFile::encodeName(QFileInfo(QFileInfo(path).path()).canonicalFilePath() + "/"
                                       + QFileInfo(path).fileName());
        hook = std::move(call);
        hookSet.store(true, std::memory_order_release);
    }
    ~WriteHook() { unset(); }
    static void unset() { hookSet.store(false, std::memory_order_release); }
    WriteHook(const WriteHook&) = delete;
    WriteHook& operator=(const WriteHook&) = delete;
};

// Whether this process holds the file open, seen from the kernel's side.
bool fileIsOpen(const QString& path)
{
    const QString target = QFileInfo(path).canonicalFilePath();
    const QDir fds("/proc/self/fd");
    for (const QString& fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot))
        if (QFile::symLinkTarget(fds.filePath(fd)) == target)
            return true;
    return false;
}

QStringList dataRow(const QDateTime& time, int value)
{
    return {bracketedTimeField(time), QString::number(value), QString::number(value * 2)};
}

const QStringList header{"Time", "通道0", "通道1"};
const QByteArray headerLine("Time,\xe9\x80\x9a\xe9\x81\x93" "0,\xe9\x80\x9a\xe9\x81\x93" "1,\n");
const QStringList otherHeader{"Time", "X"}; // another log's
const QDateTime noon(QDate(2024, 1, 15), QTime(12, 0, 0, 5));

// Numbered rows: "H 1 2" is the header, then the rows of values 1 and 2,
// sampled at noon on 15 January; "G" is another log's header, "H2" the
// header of run 2, and "3@16" the row of value 3 sampled on the 16th.
QStringList rowOf(const QString& token)
{
    if (token == "H")
        return header;
    if (token == "G")
        return otherHeader;
    if (token.startsWith('H'))
        return {"Time", "run" + token.mid(1)};
    const QStringList valueAndDay = token.split('@');
    return dataRow(noon.addDays(valueAndDay.value(1, "15").toInt() - 15), valueAndDay.first().toInt());
}

// The bytes the writer stores for numbered rows: each field followed by a
// comma (the exact format is pinned by goldenBytes).
QByteArray csvOf(const QString& rows)
{
    QByteArray bytes;
    for (const QString& row : rows.split(' ', Qt::SkipEmptyParts))
        bytes += rowOf(row).join(',').toUtf8() + ",\n";
    return bytes;
}

void appendRows(QCSVFile& writer, const QString& rows)
{
    for (const QString& row : rows.split(' ', Qt::SkipEmptyParts))
        writer.appendRow(rowOf(row));
}

// The texts of the message rows given so far.
QStringList toldTexts()
{
    QStringList texts;
    for (const LogEntry& entry : g_logQueue.takeAll())
        texts << entry.cells.value(3);
    return texts;
}

const QString rowsMissing("CSV数据不全：文件已被删除、移走、清空或改短，新数据继续写入：");

QCSVFile::Timing fastTiming()
{
    QCSVFile::Timing timing;
    timing.flushMs = 100;
    timing.closeMs = 100;
    return timing;
}

} // namespace

class TestQCSVFile : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir tmp;
    QString dir;
    QString file(const QString& period) const
    {
        return dir + "/127.0.0.7_502_Zemko-62_" + period + ".csv";
    }
    // The data folder becomes a plain file, so no data file can be opened
    // in it until that file is removed; gives the file's path.
    QString blockFolder()
    {
        QFile blocker(dir + "/blocked");
        if (!blocker.open(QIODevice::WriteOnly))
            qFatal("cannot create %s", qPrintable(blocker.fileName()));
        blocker.close();
        dir = blocker.fileName();
        return dir;
    }
    void startWriter(QCSVFile& writer, const QCSVFile::Timing& timing = fastTiming(),
                     const QString& part1 = "127.0.0.7", const QString& module = QString())
    {
        writer.setTiming(timing);
        QCOMPARE(writer.setInfo(dir, part1, "502", "Zemko-62", module), 0);
        writer.start();
    }
    // A writer of `module` logging under the same name parts into `folder`.
    static void startModule(QCSVFile& writer, const QString& folder, const QString& module)
    {
        writer.setTiming(fastTiming());
        QCOMPARE(writer.setInfo(folder, "127.0.0.7", "502", "Zemko-62", module), 0);
        writer.start();
    }

    // A file system may stamp changes with a clock that ticks only every few
    // milliseconds, so a change right after the writer's last write could
    // keep its change time: waits until a change gets a later one.
    bool changeTimeMovesOn(const QString& path) const
    {
        const qint64 last = FileIdentity::ofPath(path).changeTime;
        const QString probe = tmp.filePath("clock");
        const auto touched = [&] {
            QFile file(probe);
            return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
        };
        return QTest::qWaitFor([&] { return touched() && FileIdentity::ofPath(probe).changeTime > last; })
               && QFile::remove(probe);
    }

    // A writer whose batch and close fall due long after the test, once it
    // waits; gives its sleeps so far, -1 when it does not come to wait.
    qint64 startIdleWriter(QCSVFile& writer, const QString& name, const QString& part1 = "127.0.0.7",
                           const QString& module = QString())
    {
        QCSVFile::Timing timing = fastTiming();
        timing.flushMs = 600000;
        timing.closeMs = 600000;
        writer.setObjectName(name);
        startWriter(writer, timing, part1, module);
        if (QTest::currentTestFailed())
            return -1;
        return QTest::qWaitFor([&] { return threadWaitsOnFutex(name); }) ? sleepsOfThread(name) : -1;
    }
    // The first row woke the writer: once it sleeps again it has decided
    // about the rows, and a batch written too early would be on disk.
    static bool decidedSince(qint64 idle, const QString& name)
    {
        return QTest::qWaitFor([&] { return sleepsOfThread(name) > idle && threadWaitsOnFutex(name); });
    }

private slots:
    void init()
    {
        static int n = 0;
        dir = tmp.filePath(QString("data%1").arg(++n));
        QDir().mkpath(dir);
        g_settings.saveDataType = 2;
        g_logQueue.takeAll();
    }

    void cleanup()
    {
        resetWallClock();
    }

    void goldenBytes_data()
    {
        QTest::addColumn<QStringList>("nameParts");
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("register-map rows")
            << QStringList{"127.0.0.7", "502", "Zemko-62"}
            << QList<QStringList>{header, dataRow(noon, 1), {bracketedTimeField(noon), "a,b", ""}}
            << "127.0.0.7_502_Zemko-62_20240115.csv"
            << QByteArray("Time,\xe9\x80\x9a\xe9\x81\x93" "0,\xe9\x80\x9a\xe9\x81\x93" "1,\n"
                          "[2024-01-15 12:00:00.005] ,1,2,\n"
                          "[2024-01-15 12:00:00.005] ,a,b,,\n");
        QTest::newRow("Pralu rows") << QStringList{"/dev/ttyUSB0", "3", "21"}
                                    << QList<QStringList>{{"Time", "AI0"}, {praluTimeField(noon), "4.5"}}
                                    << "-dev-ttyUSB0_3_21_20240115.csv"
                                    << QByteArray("Time,AI0,\n2024/01/15-12:00:00.005,4.5,\n");
    }

    void goldenBytes()
    {
        QFETCH(QStringList, nameParts);
        QFETCH(QList<QStringList>, rows);
        QFETCH(QString, fileName);
        QCSVFile writer;
        writer.setTiming(fastTiming());
        QCOMPARE(writer.setInfo(dir, nameParts[0], nameParts[1], nameParts[2]), 0);
        writer.start();
        for (const QStringList& row : rows)
            writer.appendRow(row);
        writer.stop();
        QTEST(readTestFile(dir + "/" + fileName), "bytes");
    }

    void splittingModesNameTheFiles_data()
    {
        QTest::addColumn<int>("saveDataType");
        QTest::addColumn<QString>("period");
        QTest::newRow("month") << 1 << "202401";
        QTest::newRow("day") << 2 << "20240115";
        QTest::newRow("hour") << 3 << "2024011512";
        QTest::newRow("never split") << 0 << "";
    }
    void splittingModesNameTheFiles()
    {
        QFETCH(int, saveDataType);
        QFETCH(QString, period);
        g_settings.saveDataType = saveDataType;
        QCSVFile writer;
        startWriter(writer);
        writer.appendRow(header);
        writer.appendRow(dataRow(noon, 1));
        writer.stop();
        QCOMPARE(QDir(dir).entryList(QDir::Files), QStringList{QFileInfo(file(period)).fileName()});
    }

    // Rows sampled before midnight belong to that day's file even when the
    // batch is written after it; the new day's file starts with the header.
    void rowsFollowTheirOwnDayAndNewFileGetsHeader()
    {
        QCSVFile writer;
        startWriter(writer);
        const QDateTime late(QDate(2024, 1, 15), QTime(23, 59, 59, 900));
        writer.appendRow(header);
        writer.appendRow(dataRow(late, 1));
        writer.appendRow(dataRow(late.addMSecs(200), 2));
        writer.stop();
        QCOMPARE(readTestFile(file("20240115")),
                 headerLine + "[2024-01-15 23:59:59.900] ,1,2,\n");
        QCOMPARE(readTestFile(file("20240116")),
                 headerLine + "[2024-01-16 00:00:00.100] ,2,4,\n");
    }

    void secondRunAppendsWithItsOwnHeader()
    {
        for (int run = 0; run < 2; ++run) {
            QCSVFile writer;
            startWriter(writer);
            writer.appendRow(run == 0 ? header : QStringList{"Time", "X"});
            writer.appendRow(dataRow(noon, run));
            writer.stop();
        }
        QCOMPARE(readTestFile(file("20240115")),
                 headerLine + "[2024-01-15 12:00:00.005] ,0,0,\nTime,X,\n[2024-01-15 12:00:00.005] ,1,2,\n");
    }

    void modulesOfOneNameWriteFilesOfTheirOwn_data()
    {
        QTest::addColumn<QString>("moduleB");
        QTest::addColumn<QString>("linkB"); // B reaches the folder through a link to it ("folder") or to its parent
        QTest::addColumn<QString>("folderB"); // how B's folder is written after its path
        QTest::newRow("another module") << "B" << "" << "";
        QTest::newRow("another module, its folder written otherwise") << "B" << "" << "/./";
        QTest::newRow("another module, through a link to the folder") << "B" << "folder" << "";
        QTest::newRow("another module, through a link to the folder's parent") << "B" << "parent" << "";
        QTest::newRow("a second writer of the same module at once") << "A" << "" << "";
    }
    // Rows that get the same name parts: the file holds the rows of the
    // writer that logged first, under its header; the other's go to copy 2
    // of the name, and the user is told. A later run of the first module
    // appends to its file.
    void modulesOfOneNameWriteFilesOfTheirOwn()
    {
        QFETCH(QString, moduleB);
        QFETCH(QString, linkB);
        QFETCH(QString, folderB);
        QString folderOfB = dir;
        if (!linkB.isEmpty()) {
            const QString link = dir + "-link";
            QVERIFY(QFile::link(linkB == "folder" ? dir : QFileInfo(dir).path(), link));
            folderOfB = linkB == "folder" ? link : link + "/" + QFileInfo(dir).fileName();
        }
        QCSVFile a;
        QCSVFile b;
        startModule(a, dir, "A");
        a.appendRow(header);
        a.appendRow(dataRow(noon, 1));
        QTRY_COMPARE(readTestFile(file("20240115")), headerLine + "[2024-01-15 12:00:00.005] ,1,2,\n");
        QCOMPARE(g_logQueue.takeAll().size(), 0);
        startModule(b, folderOfB + folderB, moduleB);
        QVector<LogEntry> told;
        QTRY_VERIFY(!(told += g_logQueue.takeAll()).isEmpty());
        QCOMPARE(told.size(), 1);
        QCOMPARE(QStringList(told.first().cells.mid(1)),
                 (QStringList{"Zemko-62", "127.0.0.7", "CSV文件名以“_2.csv”结尾：同名文件已被占用"}));
        b.appendRow({"Time", "X"});
        b.appendRow(dataRow(noon, 2));
        a.appendRow(dataRow(noon, 3));
        b.appendRow(dataRow(noon, 4));
        a.stop();
        b.stop();

        QCSVFile later;
        startModule(later, dir, "A");
        later.appendRow(header);
        later.appendRow(dataRow(noon, 5));
        later.stop();
        QCOMPARE(readTestFile(file("20240115")),
                 headerLine + "[2024-01-15 12:00:00.005] ,1,2,\n[2024-01-15 12:00:00.005] ,3,6,\n" + headerLine
                     + "[2024-01-15 12:00:00.005] ,5,10,\n");
        QCOMPARE(readTestFile(dir + "/127.0.0.7_502_Zemko-62_20240115_2.csv"),
                 QByteArray("Time,X,\n[2024-01-15 12:00:00.005] ,2,4,\n[2024-01-15 12:00:00.005] ,4,8,\n"));
        QCOMPARE(QDir(dir).entryList(QDir::Files).size(), 2);
    }

    void cutOffLastLineGetsItsLineEndFirst()
    {
        QFile cut(file("20240115"));
        QVERIFY(cut.open(QIODevice::WriteOnly));
        cut.write("Time,A,\n[2024-01-15 11:00:00.000] ,1");
        cut.close();
        QCSVFile writer;
        startWriter(writer);
        writer.appendRow({bracketedTimeField(noon), "7"});
        writer.stop();
        QCOMPARE(readTestFile(file("20240115")),
                 QByteArray("Time,A,\n[2024-01-15 11:00:00.000] ,1\n[2024-01-15 12:00:00.005] ,7,\n"));
    }

    void missingFolderIsCreated()
    {
        dir += "/not/yet";
        QCSVFile writer;
        startWriter(writer);
        writer.appendRow(dataRow(noon, 1));
        writer.stop();
        QCOMPARE(readTestFile(file("20240115")), QByteArray("[2024-01-15 12:00:00.005] ,1,2,\n"));
    }

    // The day's file, or its folder, goes while rows come every 10 ms: every
    // row given after that is in a file started again at the path, under one
    // header, and the user is told once. A file renamed on its disk keeps
    // the rows it had; with the rows at the path, each is there once.
    void fileOrFolderGoneWhileLoggingIsStartedAgain_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("file removed") << "remove";
        QTest::newRow("file moved to another disk (copied, then removed)") << "copy";
        QTest::newRow("file renamed on its disk") << "rename";
        QTest::newRow("folder removed") << "folder";
    }
    void fileOrFolderGoneWhileLoggingIsStartedAgain()
    {
        QFETCH(QString, change);
        const QString path = file("20240115");
        const QString moved = tmp.filePath(QString("moved-%1.csv").arg(QTest::currentDataTag()));
        QCSVFile::Timing timing;
        timing.flushMs = 20;
        timing.closeMs = 600000; // the file stays open throughout
        QCSVFile writer;
        startWriter(writer, timing);
        writer.appendRow(header);
        int given = 0;
        int firstAfterChange = -1;
        QTimer producer;
        producer.setInterval(10);
        connect(&producer, &QTimer::timeout, [&] {
            if (firstAfterChange < 0 && readTestFile(path).count('\n') >= 3) {
                if (change == "remove")
                    QVERIFY(QFile::remove(path));
                else if (change == "copy")
                    QVERIFY(QFile::copy(path, moved) && QFile::remove(path));
                else if (change == "rename")
                    QVERIFY(QFile::rename(path, moved));
                else
                    QVERIFY(QDir(dir).removeRecursively());
                firstAfterChange = given;
            }
            writer.appendRow(dataRow(noon, given++));
        });
        producer.start();
        QTRY_VERIFY_WITH_TIMEOUT(firstAfterChange >= 0 && given >= firstAfterChange + 30, 60000);
        producer.stop();
        writer.stop();

        const QStringList lines = QString::fromUtf8(readTestFile(path)).split('\n', Qt::SkipEmptyParts);
        QVERIFY(!lines.isEmpty());
        QCOMPARE(csvFields(lines.first()), header);
        QVector<int> values;
        for (const QString& line : lines.mid(1))
            values << csvFields(line).value(1).toInt();
        QVERIFY2(!values.isEmpty() && values.first() <= firstAfterChange, qPrintable(lines.join('|')));
        for (int i = 0; i < values.size(); ++i)
            QCOMPARE(values.at(i), values.first() + i);
        QCOMPARE(values.last(), given - 1);
        if (change == "rename") {
            const QStringList before = QString::fromUtf8(readTestFile(moved)).split('\n', Qt::SkipEmptyParts);
            QCOMPARE(before.size() - 1, values.first());
        }
        QFile::remove(moved);

        const QVector<LogEntry> told = g_logQueue.takeAll();
        QCOMPARE(told.size(), 1);
        QCOMPARE(told.first().kind, 1);
        QCOMPARE(told.first().cells.value(3), rowsMissing + QFileInfo(path).fileName());
    }

    // Rows queued before new name parts are given go to the file of the name
    // they were given under, even when their batch is still to come; each
    // file begins with its own run's header.
    void rowsStayInTheFileOfTheirName_data()
    {
        QTest::addColumn<QStringList>("folders"); // given in turn, each before three rows
        QTest::addColumn<QStringList>("files");   // what each folder's file then holds
        QTest::newRow("folder changed") << QStringList{"a", "b"} << QStringList{"H 0 1 2", "H 3 4 5"};
        QTest::newRow("the same name given again") << QStringList{"a", "a"} << QStringList{"H 0 1 2 H 3 4 5"};
        QTest::newRow("three names one after another")
            << QStringList{"a", "b", "c"} << QStringList{"H 0 1 2", "H 3 4 5", "H 6 7 8"};
    }
    void rowsStayInTheFileOfTheirName()
    {
        QFETCH(QStringList, folders);
        QFETCH(QStringList, files);
        QCSVFile::Timing timing = fastTiming();
        timing.flushMs = 600000; // every row waits for its batch
        timing.closeMs = 600000;
        QCSVFile writer;
        writer.setTiming(timing);
        for (int run = 0; run < folders.size(); ++run) {
            QCOMPARE(writer.setInfo(dir + "/" + folders.at(run), "127.0.0.7", "502", "Zemko-62"), 0);
            writer.start();
            appendRows(writer, QString("H %1 %2 %3").arg(3 * run).arg(3 * run + 1).arg(3 * run + 2));
        }
        writer.stop();
        folders.removeDuplicates();
        for (int i = 0; i < folders.size(); ++i)
            QCOMPARE(readTestFile(dir + "/" + folders.at(i) + "/127.0.0.7_502_Zemko-62_20240115.csv"), csvOf(files.at(i)));
        QCOMPARE(toldTexts(), QStringList());
    }

    // Between two batches, with the file open or closed in a quiet spell,
    // its path comes to name something else. The user is told when rows
    // the writer put there are gone, and only then; the running log's header
    // goes into a file that is empty, and nowhere else. A file left without
    // its last line end gets one before the next row, and lost no row.
    void fileChangedBetweenBatches_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("open");
        QTest::addColumn<QString>("atPath"); // the rows at the path in the end
        QTest::addColumn<bool>("told");
        for (const bool open : {true, false}) {
            const auto row = [open](const char* change) -> QTestData& {
                return QTest::addRow("%s, %s", change, open ? "file open" : "file closed") << QString(change) << open;
            };
            row("removed") << "H 4 5 6" << true;
            row("renamed") << "H 4 5 6" << true;
            row("folder removed") << "H 4 5 6" << true;
            row("emptied") << "H 4 5 6" << true;
            row("replaced by a shorter file") << "H 1 4 5 6" << true;
            row("written again in place, shorter") << "H 1 4 5 6" << true;
            row("saved by an editor") << "H 1 2 3 4 5 6" << false;
            row("copied away and put back") << "H 1 2 3 4 5 6" << false;
            row("appended to by another program") << "H 1 2 3 100 4 5 6" << false;
            row("saved by an editor without its last line end") << "H 1 2 3 4 5 6" << false;
            row("written again in place without its last line end") << "H 1 2 3 4 5 6" << false;
            row("written again in place at its size without its last line end") << "H 1 2 5 4 5 6" << false;
            row("appended to by another program, its row without a line end") << "H 1 2 3 100 4 5 6" << false;
        }
    }
    void fileChangedBetweenBatches()
    {
        QFETCH(QString, change);
        QFETCH(bool, open);
        QFETCH(QString, atPath);
        QFETCH(bool, told);
        const QString path = file("20240115");
        const QString aside = tmp.filePath("aside.csv");
        QCSVFile::Timing timing = fastTiming();
        timing.closeMs = open ? 600000 : 100;
        QCSVFile writer;
        startWriter(writer, timing);
        appendRows(writer, "H 1 2 3");
        QTRY_COMPARE(readTestFile(path), csvOf("H 1 2 3"));
        if (open)
            QVERIFY(fileIsOpen(path));
        else
            QTRY_VERIFY(!fileIsOpen(path));
        QVERIFY(changeTimeMovesOn(path));
        const auto writeFile = [](const QString& name, QIODevice::OpenMode mode, const QByteArray& bytes) {
            QFile out(name);
            return out.open(mode) && out.write(bytes) == bytes.size();
        };
        if (change == "removed") {
            QVERIFY(QFile::remove(path));
        } else if (change == "renamed") {
            QVERIFY(QFile::rename(path, aside));
        } else if (change == "folder removed") {
            QVERIFY(QDir(dir).removeRecursively());
        } else if (change == "emptied") {
            QVERIFY(writeFile(path, QIODevice::WriteOnly | QIODevice::Truncate, {}));
        } else if (change == "replaced by a shorter file") {
            QVERIFY(writeFile(aside, QIODevice::WriteOnly, csvOf("H 1")) && std::rename(qPrintable(aside), qPrintable(path)) == 0);
        } else if (change == "written again in place, shorter") {
            QVERIFY(writeFile(path, QIODevice::WriteOnly | QIODevice::Truncate, csvOf("H 1")));
        } else if (change.startsWith("saved by an editor")) {
            QByteArray saved = readTestFile(path);
            if (change.endsWith("line end"))
                saved.chop(1);
            QVERIFY(writeFile(path + "~", QIODevice::WriteOnly, saved));
            QCOMPARE(std::rename(qPrintable(path + "~"), qPrintable(path)), 0);
        } else if (change == "written again in place without its last line end") {
            QVERIFY(writeFile(path, QIODevice::WriteOnly | QIODevice::Truncate, csvOf("H 1 2 3").chopped(1)));
        } else if (change == "written again in place at its size without its last line end") {
            // The last row's values made longer by as much as the line end dropped.
            const QByteArray edited = csvOf("H 1 2 5").chopped(1);
            QCOMPARE(edited.size(), csvOf("H 1 2 3").size());
            QVERIFY(writeFile(path, QIODevice::WriteOnly | QIODevice::Truncate, edited));
        } else if (change == "copied away and put back") {
            QVERIFY(QFile::copy(path, aside) && QFile::remove(path) && QFile::copy(aside, path));
        } else {
            const QByteArray row = csvOf("100");
            QVERIFY(writeFile(path, QIODevice::WriteOnly | QIODevice::Append,
                              change.endsWith("line end") ? row.chopped(1) : row));
        }
        appendRows(writer, "4 5 6");
        writer.stop();
        QCOMPARE(readTestFile(path), csvOf(atPath));
        if (change == "renamed")
            QCOMPARE(readTestFile(aside), csvOf("H 1 2 3"));
        QFile::remove(aside);
        QCOMPARE(toldTexts(), told ? QStringList{rowsMissing + QFileInfo(path).fileName()} : QStringList());
    }

    // The file is removed or renamed right after a batch went into it. A
    // removed file took the batch with it, so the batch goes again into the
    // file started at the path; a renamed one keeps it. Each row is then in
    // exactly one file, and the user is told once.
    void fileGoneRightAfterABatch_data()
    {
        QTest::addColumn<bool>("removed");
        QTest::addColumn<QString>("atPath");
        QTest::addColumn<QString>("moved"); // the rows of the renamed file
        QTest::newRow("removed") << true << "H 3 4 5 6 7 8" << "";
        QTest::newRow("renamed") << false << "H 6 7 8" << "H 1 2 3 4 5";
    }
    void fileGoneRightAfterABatch()
    {
        QFETCH(bool, removed);
        const QString path = file("20240115");
        const QString movedPath = tmp.filePath("moved.csv");
        QCSVFile::Timing timing = fastTiming();
        timing.batchRows = 3; // a batch is three rows, written as they are queued
        timing.flushMs = 600000;
        timing.closeMs = 600000;
        QCSVFile writer;
        startWriter(writer, timing);
        appendRows(writer, "H 1 2");
        QTRY_COMPARE(readTestFile(path), csvOf("H 1 2"));
        std::atomic<bool> done{false};
        WriteHook goneAfterWrite(path, [&](int fd, const void* data, size_t size) {
            const ssize_t written = systemWrite()(fd, data, size);
            WriteHook::unset();
            if (removed)
                QFile::remove(path);
            else
                QFile::rename(path, movedPath);
            done = true;
            return written;
        });
        appendRows(writer, "3 4 5");
        QTRY_VERIFY(done);
        appendRows(writer, "6 7 8");
        writer.stop();
        QFETCH(QString, atPath);
        QFETCH(QString, moved);
        QCOMPARE(readTestFile(path), csvOf(atPath));
        QCOMPARE(readTestFile(movedPath), csvOf(moved));
        QFile::remove(movedPath);
        QCOMPARE(toldTexts(), QStringList{rowsMissing + QFileInfo(path).fileName()});
    }

    // Writes fail for a while after the file was started again: the change
    // is told once, the failure once, and the header goes in once, with the
    // rows, when a write succeeds.
    void failingWritesAfterAChangeTellItOnce()
    {
        const QString path = file("20240115");
        QCSVFile::Timing timing = fastTiming();
        timing.closeMs = 600000;
        QCSVFile writer;
        startWriter(writer, timing);
        appendRows(writer, "H 1 2");
        QTRY_COMPARE(readTestFile(path), csvOf("H 1 2"));
        QVERIFY(QFile::remove(path));
        std::atomic<int> failed{0};
        WriteHook failFiveTimes(path, [&](int fd, const void* data, size_t size) {
            if (failed < 5) {
                ++failed;
                errno = ENOSPC;
                return ssize_t(-1);
            }
            return systemWrite()(fd, data, size);
        });
        appendRows(writer, "3 4 5");
        QTRY_COMPARE_WITH_TIMEOUT(readTestFile(path), csvOf("H 3 4 5"), 30000);
        writer.stop();
        QCOMPARE(failed.load(), 5);
        QCOMPARE(readTestFile(path), csvOf("H 3 4 5"));
        const QStringList told = toldTexts();
        QCOMPARE(told.size(), 3);
        QCOMPARE(told.at(0), rowsMissing + QFileInfo(path).fileName());
        QVERIFY2(told.at(1).startsWith("CSV文件写入失败：" + path), qPrintable(told.at(1)));
        QCOMPARE(told.at(2), "CSV文件恢复写入：" + path);
    }

    // A batch partly fits, then the disk is full (or the quota spent, or the
    // disk failing): the user reads why the write failed, and the part that
    // went in is cut back off, so the rows go in whole once writes work.
    void failedWriteSaysWhy_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("reason");
        QTest::newRow("disk full") << ENOSPC << "磁盘空间不足";
        QTest::newRow("quota spent") << EDQUOT << "磁盘空间不足";
        QTest::newRow("disk failing") << EIO << QString::fromLocal8Bit(std::strerror(EIO));
    }
    void failedWriteSaysWhy()
    {
        QFETCH(int, error);
        QFETCH(QString, reason);
        const QString path = file("20240115");
        std::atomic<bool> failing{true};
        std::atomic<int> calls{0};
        WriteHook partlyFits(path, [&](int fd, const void* data, size_t size) {
            if (!failing)
                return systemWrite()(fd, data, size);
            if (calls++ % 2 == 0) // each try: half of it goes in, then the rest fails
                return systemWrite()(fd, data, size / 2);
            errno = error;
            return ssize_t(-1);
        });
        QCSVFile writer;
        startWriter(writer);
        appendRows(writer, "H 1 2 3");
        QStringList told;
        QTRY_VERIFY((told += toldTexts()).size() >= 1);
        failing = false;
        QTRY_COMPARE(readTestFile(path), csvOf("H 1 2 3"));
        writer.stop();
        QCOMPARE(told + toldTexts(), (QStringList{"CSV文件写入失败：" + path + "，" + reason, "CSV文件恢复写入：" + path}));
    }

    // A folder that cannot be made as logging starts (a link to a share not
    // mounted yet) is claimed once it can be, before a row goes into it: a
    // second module of the same name parts, by the same path or the real
    // one, then writes a file of its own.
    void claimWaitsForItsFolder_data()
    {
        QTest::addColumn<bool>("byLink");
        QTest::newRow("the other module by the same link") << true;
        QTest::newRow("the other module by the real path") << false;
    }
    void claimWaitsForItsFolder()
    {
        QFETCH(bool, byLink);
        const QString real = dir + "/share/data";
        const QString link = dir + "/mounted";
        QVERIFY(QFile::link(real, link));
        QCSVFile a;
        QCSVFile b;
        startModule(a, link, "A");
        a.appendRow(header);
        a.appendRow(dataRow(noon, 1));
        QVector<LogEntry> held; // the rows wait for the folder
        QTRY_VERIFY(!(held += g_logQueue.takeAll()).isEmpty());
        QVERIFY(QDir().mkpath(real));
        const QString fileA = real + "/127.0.0.7_502_Zemko-62_20240115.csv";
        QTRY_COMPARE(readTestFile(fileA), headerLine + "[2024-01-15 12:00:00.005] ,1,2,\n");
        startModule(b, byLink ? link : real, "B");
        b.appendRow({"Time", "X"});
        b.appendRow(dataRow(noon, 2));
        a.appendRow(dataRow(noon, 3));
        a.stop();
        b.stop();
        QCOMPARE(readTestFile(fileA),
                 headerLine + "[2024-01-15 12:00:00.005] ,1,2,\n[2024-01-15 12:00:00.005] ,3,6,\n");
        QCOMPARE(readTestFile(real + "/127.0.0.7_502_Zemko-62_20240115_2.csv"),
                 QByteArray("Time,X,\n[2024-01-15 12:00:00.005] ,2,4,\n"));
    }

    // New name parts given to a running writer asleep, with no row queued
    // and its batch far away, are claimed at once, not at its next batch:
    // the copy it gets is told before any row of them.
    void runningWriterClaimsNewNameBeforeItsNextRow()
    {
        QCSVFile holder;
        startModule(holder, dir, "A");
        holder.appendRow(dataRow(noon, 0));
        QTRY_VERIFY(QFile::exists(file("20240115")));
        QCSVFile writer;
        QVERIFY(startIdleWriter(writer, "csvclaimer", "127.0.0.8", "B") >= 0);
        QCOMPARE(writer.setInfo(dir, "127.0.0.7", "502", "Zemko-62", "B"), 0);
        QVector<LogEntry> told;
        QTRY_VERIFY(!(told += g_logQueue.takeAll()).isEmpty());
        QCOMPARE(told.first().cells.value(3), QString("CSV文件名以“_2.csv”结尾：同名文件已被占用"));
        writer.appendRow(dataRow(noon, 1));
        writer.stop();
        holder.stop();
        QCOMPARE(readTestFile(dir + "/127.0.0.7_502_Zemko-62_20240115_2.csv"),
                 QByteArray("[2024-01-15 12:00:00.005] ,1,2,\n"));
    }

    // A file that cannot be opened keeps its rows, says so once and retries.
    void unopenableFileKeepsRowsReportsOnceAndRetries()
    {
        const QString blocker = blockFolder();
        QCSVFile writer;
        startWriter(writer);
        writer.appendRow(dataRow(noon, 1));
        int reports = 0;
        QTRY_VERIFY((reports += g_logQueue.takeAll().size()) > 0);
        writer.appendRow(dataRow(noon, 2));
        QTest::qWait(300); // several failed retries
        QCOMPARE(reports + g_logQueue.takeAll().size(), 1);
        QVERIFY(QFile::remove(blocker));
        QTRY_COMPARE(readTestFile(file("20240115")),
                     QByteArray("[2024-01-15 12:00:00.005] ,1,2,\n[2024-01-15 12:00:00.005] ,2,4,\n"));
        writer.stop();
    }

    // A disk that fills up keeps the rows that did not fit, tells it once,
    // and writes them when there is room again, with no half row between.
    void fullDiskKeepsRowsAndWritesThemLater()
    {
        QCSVFile writer;
        QByteArray expected;
        for (int i = 0; i < 500; ++i) {
            writer.appendRow(dataRow(noon, i));
            expected += "[2024-01-15 12:00:00.005] ," + QByteArray::number(i) + "," + QByteArray::number(i * 2) + ",\n";
        }
        int reports = 0;
        {
            FileSizeLimit limit(4000);
            startWriter(writer);
            QTRY_VERIFY((reports += g_logQueue.takeAll().size()) > 0);
            QTRY_VERIFY(!QFile::exists(file("20240115")) || readTestFile(file("20240115")).size() < 4000);
        }
        QCOMPARE(reports, 1);
        QTRY_COMPARE(readTestFile(file("20240115")), expected);
        writer.stop();
        QCOMPARE(readTestFile(file("20240115")), expected);
    }

    // Rows kept while their folder cannot be made are bounded: the oldest
    // go, but not the log's header, and the loss is told once as it begins
    // and once with its total, as soon as rows go in again or when the log
    // ends. At the end, what was not saved is also said on standard error.
    // Every count is of data rows.
    void keptRowsAreBounded_data()
    {
        QTest::addColumn<QString>("rows");
        QTest::addColumn<bool>("folderBack");
        QTest::addColumn<QStringList>("toldWhileHeld"); // after the failure
        QTest::addColumn<QString>("inFile");
        QTest::addColumn<QStringList>("toldAfter");
        QTest::addColumn<int>("unsaved"); // on standard error
        const QString dropping("CSV缓存已满（3 行），最早的数据开始被丢弃");
        const QString resumed("CSV文件恢复写入：");
        QTest::newRow("over the bound, the folder can be made again")
            << "H 1 2 3 4 5" << true << QStringList{dropping} << "H 3 4 5"
            << QStringList{resumed, "CSV缓存已满，丢弃 2 行数据"} << 0;
        QTest::newRow("over the bound, logging ends first")
            << "H 1 2 3 4 5" << false << QStringList{dropping} << ""
            << QStringList{"CSV缓存已满，丢弃 2 行数据", "CSV文件无法写入，3 行数据未能保存"} << 5;
        QTest::newRow("within the bound, logging ends first")
            << "H 1 2 3" << false << QStringList() << "" << QStringList{"CSV文件无法写入，3 行数据未能保存"} << 3;
    }
    void keptRowsAreBounded()
    {
        QFETCH(QString, rows);
        QFETCH(bool, folderBack);
        QFETCH(QStringList, toldWhileHeld);
        QFETCH(QString, inFile);
        QFETCH(QStringList, toldAfter);
        QFETCH(int, unsaved);
        const QString blocker = blockFolder();
        QCSVFile::Timing timing = fastTiming();
        timing.maxHeldRows = 3;
        QCSVFile writer;
        appendRows(writer, rows);
        startWriter(writer, timing);
        QStringList told;
        toldWhileHeld.prepend("无法创建CSV保存目录：" + blocker);
        QTRY_VERIFY((told += toldTexts()).size() >= toldWhileHeld.size());
        QCOMPARE(told, toldWhileHeld);
        told.clear();
        if (folderBack) {
            QVERIFY(QFile::remove(blocker));
            QTRY_COMPARE(readTestFile(file("20240115")), csvOf(inFile));
            // Told as the rows go in, not only once logging ends.
            toldAfter.first() += file("20240115");
            QTRY_VERIFY((told += toldTexts()).size() >= toldAfter.size());
        } else {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(
                                                   "^CSV file " + QRegularExpression::escape(blocker)
                                                   + QString("/127.0.0.7_502_Zemko-62_\\d{8}.csv: %1 rows could not be saved$").arg(unsaved)));
        }
        writer.stop();
        told += toldTexts();
        QCOMPARE(told, toldAfter);
    }

    // Logging stopped and started again while rows are held (a USB stick or
    // share out, a disk full): no row is lost, and every row stands under its
    // own run's header. Under the same name, however its folder is written,
    // they go into the same file as if logging had never stopped; under
    // another they go first into the new name's file, and the user is told
    // once how many and where. When logging ends, rows the running name's
    // file cannot take go into their own name's file if it can take them.
    // Steps: "x: rows" starts logging (again) under name x with these rows;
    // "+ rows" queues rows; "out f" takes folder f out (moved aside, a plain
    // file in its place); "in f" puts it back ("in f empty": an empty folder
    // instead); "full" makes every write fail with ENOSPC, "room" lets them
    // work; "= x rows" waits until x's file holds the rows. After " | ", the
    // messages the step gives, waited for. Names: a and b (folders a and b),
    // a8 (folder a, another address), L (folder a through a link to it),
    // a/ (folder a written with a trailing "/"). A batch is three rows.
    void heldRowsOutliveARestart_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("files"); // "x rows": x's file in the end; the others hold nothing or are out
        QTest::addColumn<QStringList>("toldAtEnd"); // after the last step that waits for messages
        QTest::addColumn<int>("maxHeldRows");
        for (const bool full : {false, true}) {
            const char* how = full ? "disk full" : "folder out";
            const QStringList out = full ? QStringList{"a: H1 0 1", "= a H1 0 1", "full", "+ 2 3 4 | full a"}
                                         : QStringList{"a: H1 0 1", "= a H1 0 1", "out a", "+ 2 3 4 | cannot open a"};
            const QString back = full ? "room" : "in a";
            for (const QString& same : QStringList{"a", "L", "a/"})
                QTest::addRow("%s, the same folder as %s", how, qPrintable(same))
                    << out + QStringList{same + ": H2 5 6 7 8 9", back} << QStringList{"a H1 0 1 2 3 4 H2 5 6 7 8 9"}
                    << QStringList{"back " + same} << 200000;
            QTest::addRow("%s, another folder", how)
                << out + QStringList{full ? "b: H2 5 6 7 8 9 | full b" : "b: H2 5 6 7 8 9 | moved 3 b", back}
                << QStringList{"a H1 0 1", "b H1 2 3 4 H2 5 6 7 8 9"}
                << (full ? QStringList{"moved 3 b", "back b"} : QStringList()) << 200000;
            QTest::addRow("%s, another address in the same folder", how)
                << out + QStringList{full ? "a8: H2 5 6 7 8 9 | full a8" : "a8: H2 5 6 7 8 9 | cannot make a8", back}
                << QStringList{"a H1 0 1", "a8 H1 2 3 4 H2 5 6 7 8 9"} << QStringList{"moved 3 a8", "back a8"}
                << 200000;
        }
        QTest::newRow("folder out, the same folder, back empty")
            << QStringList{"a: H1 0 1", "= a H1 0 1", "out a", "+ 2 3 4 | cannot open a", "a: H2 5 6", "in a empty"}
            << QStringList{"a H1 2 3 4 H2 5 6"} << QStringList{"lost a", "back a"} << 200000;
        QTest::newRow("held rows begin with their header, then another folder; a later batch")
            << QStringList{"out a", "a: H1 0 1 | cannot make a", "b: H2 2 3 | moved 2 b", "+ 4 5 6",
                           "= b H1 0 1 H2 2 3 4 5 6"}
            << QStringList{"b H1 0 1 H2 2 3 4 5 6"} << QStringList() << 200000;
        QTest::newRow("a, then b, then a again, all out; a back")
            << QStringList{"a: H1 0 1", "= a H1 0 1", "out a", "+ 2 3 4 | cannot open a", "out b",
                           "b: H2 5 6 | cannot make b", "a: H3 7 8 | cannot make a", "in a"}
            << QStringList{"a H1 0 1 2 3 4 H2 5 6 H3 7 8"} << QStringList{"moved 2 a", "back a"} << 200000;
        QTest::newRow("a full, then b out; room, and logging ends")
            << QStringList{"a: H1 0 1", "= a H1 0 1", "full", "+ 2 3 4 | full a", "out b", "b: H2 5 6 | cannot make b",
                           "room"}
            << QStringList{"a H1 0 1 2 3 4"} << QStringList{"back a", "unsaved 2"} << 200000;
        QTest::newRow("the rows of the old name pushed out over the bound")
            << QStringList{"a: H1 0 1", "= a H1 0 1", "out a", "+ 2 3 4 | cannot open a", "out b",
                           "b: H2 5 6 | cannot make b, dropping", "in b"}
            << QStringList{"b H2 5 6"} << QStringList{"back b", "dropped 3"} << 3;
    }
    void heldRowsOutliveARestart()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, files);
        QFETCH(QStringList, toldAtEnd);
        QFETCH(int, maxHeldRows);
        QVERIFY(QDir().mkpath(dir + "/a") && QDir().mkpath(dir + "/b") && QFile::link("a", dir + "/L"));
        const QHash<QString, QPair<QString, QString>> names{ // folder and address
            {"a", {"a", "127.0.0.7"}}, {"b", {"b", "127.0.0.7"}}, {"a8", {"a", "127.0.0.8"}},
            {"L", {"L", "127.0.0.7"}}, {"a/", {"a/", "127.0.0.7"}}};
        const auto folderOf = [&](const QString& name) { return dir + "/" + names.value(name).first; };
        const auto fileOf = [&](const QString& name) {
            return folderOf(name) + "/" + names.value(name).second + "_502_Zemko-62_20240115.csv";
        };
        const auto texts = [&](const QStringList& codes) {
            QStringList texts;
            for (const QString& code : codes) {
                const QStringList word = code.split(' ');
                if (code.startsWith("cannot make"))
                    texts << "无法创建CSV保存目录：" + folderOf(word.at(2));
                else if (code.startsWith("cannot open"))
                    texts << "无法打开文件：" + fileOf(word.at(2));
                else if (word.first() == "full")
                    texts << "CSV文件写入失败：" + fileOf(word.at(1)) + "，磁盘空间不足";
                else if (word.first() == "moved")
                    texts << QString("CSV数据转存：%1 行已存入 ").arg(word.at(1)) + fileOf(word.at(2));
                else if (word.first() == "back")
                    texts << "CSV文件恢复写入：" + fileOf(word.at(1));
                else if (word.first() == "lost")
                    texts << rowsMissing + QFileInfo(fileOf(word.at(1))).fileName();
                else if (word.first() == "dropping")
                    texts << QString("CSV缓存已满（%1 行），最早的数据开始被丢弃").arg(maxHeldRows);
                else if (word.first() == "dropped")
                    texts << QString("CSV缓存已满，丢弃 %1 行数据").arg(word.at(1));
                else
                    texts << QString("CSV文件无法写入，%1 行数据未能保存").arg(word.at(1));
            }
            return texts;
        };
        std::atomic<bool> full{false};
        WriteHook diskFull(dir, [&](int fd, const void* data, size_t size) {
            if (!full)
                return systemWrite()(fd, data, size);
            errno = ENOSPC;
            return ssize_t(-1);
        });
        QCSVFile::Timing timing = fastTiming();
        timing.batchRows = 3; // a batch goes as its third row comes, and is not tried again before the end
        timing.flushMs = 600000;
        timing.closeMs = 600000;
        timing.maxHeldRows = maxHeldRows;
        QCSVFile writer;
        writer.setObjectName("csvrestart");
        writer.setTiming(timing);
        QString running;
        for (const QString& step : steps) {
            const QString action = step.section(" | ", 0, 0);
            const QString verb = action.section(' ', 0, 0);
            const QString operand = action.section(' ', 1);
            if (verb.endsWith(':')) {
                running = verb.chopped(1);
                if (writer.isRunning()) {
                    QTRY_VERIFY(threadWaitsOnFutex("csvrestart"));
                    const qint64 idle = sleepsOfThread("csvrestart");
                    QCOMPARE(writer.setInfo(folderOf(running), names.value(running).second, "502", "Zemko-62"), 0);
                    QVERIFY(decidedSince(idle, "csvrestart")); // the new name taken over before anything changes
                } else {
                    QCOMPARE(writer.setInfo(folderOf(running), names.value(running).second, "502", "Zemko-62"), 0);
                    writer.start();
                }
                appendRows(writer, operand);
            } else if (verb == "+") {
                appendRows(writer, operand);
            } else if (verb == "out") {
                QVERIFY(QFile::rename(folderOf(operand), folderOf(operand) + "-out"));
                QFile plain(folderOf(operand));
                QVERIFY(plain.open(QIODevice::WriteOnly));
            } else if (verb == "in") {
                const QString folder = folderOf(operand.section(' ', 0, 0));
                const bool empty = operand.endsWith(" empty");
                const QString replacement = folder + (empty ? "-empty" : "-out");
                QVERIFY(!empty || QDir().mkpath(replacement));
                // In one step: the writer makes its folder again as it retries,
                // and must not come between the plain file going and the
                // folder coming back.
                QCOMPARE(renameat2(AT_FDCWD, QFile::encodeName(replacement).constData(), AT_FDCWD,
                                   QFile::encodeName(folder).constData(), RENAME_EXCHANGE),
                         0);
                QVERIFY(QFile::remove(replacement));
            } else if (verb == "full" || verb == "room") {
                full = verb == "full";
            } else {
                QTRY_COMPARE(readTestFile(fileOf(operand.section(' ', 0, 0))), csvOf(operand.section(' ', 1)));
            }
            const QStringList expected = texts(step.section(" | ", 1).split(", ", Qt::SkipEmptyParts));
            if (!expected.isEmpty()) {
                QStringList told;
                QTRY_VERIFY((told += toldTexts()).size() >= expected.size());
                QCOMPARE(told, expected);
            }
        }
        const int unsaved = toldAtEnd.filter("unsaved").value(0).section(' ', 1).toInt();
        if (unsaved > 0)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(
                                                   "^CSV file " + QRegularExpression::escape(fileOf(running).chopped(12))
                                                   + QString("\\d{8}.csv: %1 rows could not be saved$").arg(unsaved)));
        writer.stop();
        QCOMPARE(toldTexts(), texts(toldAtEnd));
        for (const QString& name : QStringList{"a", "b", "a8"}) {
            const QStringList in = files.filter(QRegularExpression("^" + name + " "));
            QCOMPARE(readTestFile(fileOf(name)), csvOf(in.value(0).section(' ', 1)));
        }
    }

    // A new period takes the log to a file that already holds rows, another
    // log's or its own earlier ones (the clock set back a day): the log's
    // header goes in first, so the rows after it read under their own columns.
    void headerGoesIntoTheFileAPeriodTakesTheLogTo_data()
    {
        QTest::addColumn<QString>("before"); // rows an earlier log left in the 15th's file
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QString>("on15");
        QTest::addColumn<QString>("other"); // the file of the other day
        QTest::addColumn<int>("otherDay");
        QTest::newRow("into another log's file") << "H 1" << "G 2@14 3" << "H 1 G 3" << "G 2@14" << 14;
        QTest::newRow("back to its own day") << "" << "H 1 2@16 3" << "H 1 H 3" << "H 2@16" << 16;
    }
    void headerGoesIntoTheFileAPeriodTakesTheLogTo()
    {
        QFETCH(QString, before);
        QFETCH(QString, rows);
        QFETCH(int, otherDay);
        if (!before.isEmpty()) {
            QCSVFile earlier;
            startWriter(earlier);
            appendRows(earlier, before);
            earlier.stop();
        }
        QCSVFile writer;
        startWriter(writer);
        appendRows(writer, rows);
        writer.stop();
        QFETCH(QString, on15);
        QFETCH(QString, other);
        QCOMPARE(readTestFile(file("20240115")), csvOf(on15));
        QCOMPARE(readTestFile(file(QString("202401%1").arg(otherDay))), csvOf(other));
    }

    // Writes failing for long: each batch over the bound drops rows, yet
    // the dropping is told once, and its total once rows go in again.
    void droppingIsToldOnceWhateverTheBatches()
    {
        const QString path = file("20240115");
        QCSVFile::Timing timing = fastTiming();
        timing.maxHeldRows = 3;
        std::atomic<bool> failing{true};
        QMutex attemptedMutex;
        QByteArray attempted; // the rows of the last write tried
        WriteHook failWhileAsked(path, [&](int fd, const void* data, size_t size) {
            {
                QMutexLocker lock(&attemptedMutex);
                attempted = QByteArray(static_cast<const char*>(data), int(size));
            }
            if (!failing)
                return systemWrite()(fd, data, size);
            errno = ENOSPC;
            return ssize_t(-1);
        });
        const auto tried = [&](int value) {
            return QTest::qWaitFor([&] {
                QMutexLocker lock(&attemptedMutex);
                return attempted.contains(csvOf(QString::number(value)));
            });
        };
        QCSVFile writer;
        startWriter(writer, timing);
        appendRows(writer, "H 1 2 3 4 5");
        QVERIFY(tried(5));
        appendRows(writer, "6 7");
        QVERIFY(tried(7));
        appendRows(writer, "8");
        QVERIFY(tried(8));
        failing = false;
        QTRY_COMPARE(readTestFile(path), csvOf("H 6 7 8"));
        writer.stop();
        const QStringList told = toldTexts();
        QCOMPARE(told.size(), 4);
        QVERIFY2(told.at(0).startsWith("CSV文件写入失败：" + path), qPrintable(told.at(0)));
        QCOMPARE(told.mid(1), (QStringList{"CSV缓存已满（3 行），最早的数据开始被丢弃", "CSV文件恢复写入：" + path,
                                           "CSV缓存已满，丢弃 5 行数据"}));
    }

    void emptyFolderIsRefused()
    {
        QCSVFile writer;
        QCOMPARE(writer.setInfo("  ", "127.0.0.7", "502", "Zemko-62"), -1);
        const auto rows = g_logQueue.takeAll();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().kind, 2);
    }

    void hundredRowsAreWrittenWithoutWaitingForTheFlushTime()
    {
        QCSVFile writer;
        const qint64 idle = startIdleWriter(writer, "csvhundred");
        QVERIFY(idle >= 0);
        for (int i = 0; i < 99; ++i)
            writer.appendRow(dataRow(noon, i));
        QVERIFY(decidedSince(idle, "csvhundred"));
        QCOMPARE(readTestFile(file("20240115")), QByteArray());
        writer.appendRow(dataRow(noon, 99));
        QTRY_COMPARE(readTestFile(file("20240115")).count('\n'), 100);
        writer.stop();
    }

    // A waiting writer sleeps until its batch or its close is due; it does
    // not wake to look at its queue meanwhile.
    void waitingWriterDoesNotPoll_data()
    {
        QTest::addColumn<bool>("rowWaits");
        QTest::newRow("a row waits for its batch") << true;
        QTest::newRow("an open file waits to be closed") << false;
    }
    void waitingWriterDoesNotPoll()
    {
        QFETCH(bool, rowWaits);
        QCSVFile::Timing timing;
        timing.flushMs = 2000;
        timing.closeMs = 2000;
        QCSVFile writer;
        writer.setObjectName("csvwaiting");
        startWriter(writer, timing);
        writer.appendRow(dataRow(noon, 1));
        QTRY_COMPARE_WITH_TIMEOUT(readTestFile(file("20240115")).count('\n'), 1, 30000);
        const qint64 before = sleepsOfThread("csvwaiting");
        QVERIFY(before >= 0);
        if (rowWaits) {
            writer.appendRow(dataRow(noon, 2));
            QTRY_COMPARE_WITH_TIMEOUT(readTestFile(file("20240115")).count('\n'), 2, 30000);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!fileIsOpen(file("20240115")), 30000);
        }
        // A wake for the row and one when the time is due; a writer looking
        // every 50 ms would sleep some forty times.
        const qint64 sleeps = sleepsOfThread("csvwaiting") - before;
        QVERIFY2(sleeps <= 4, qPrintable(QString::number(sleeps)));
        writer.stop();
    }

    // Batches keep their pace on a monotonic clock: the system time set an
    // hour back does not hold a waiting row for that hour, nor does an hour
    // forward write it before its time.
    void wallClockStepBackDoesNotHoldABatch()
    {
        QCSVFile writer;
        writer.setObjectName("csvstepback");
        startWriter(writer);
        QTRY_VERIFY(threadWaitsOnFutex("csvstepback"));
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        shiftWallClock(-3600 * 1000);
        QVERIFY(QDateTime::currentMSecsSinceEpoch() < before - 3000 * 1000);
        writer.appendRow(dataRow(noon, 1));
        QTRY_COMPARE_WITH_TIMEOUT(readTestFile(file("20240115")).count('\n'), 1, 30000);
        writer.stop();
    }

    void wallClockStepForwardDoesNotHurryABatch()
    {
        QCSVFile writer;
        const qint64 idle = startIdleWriter(writer, "csvstepfwd");
        QVERIFY(idle >= 0);
        shiftWallClock(3600 * 1000);
        writer.appendRow(dataRow(noon, 1));
        QVERIFY(decidedSince(idle, "csvstepfwd"));
        QCOMPARE(readTestFile(file("20240115")), QByteArray());
        writer.stop();
        QCOMPARE(readTestFile(file("20240115")).count('\n'), 1);
    }

    void slowRowsAreFlushedAndFileClosedWhenQuiet()
    {
        QCSVFile writer;
        startWriter(writer);
        writer.appendRow(dataRow(noon, 1));
        QTRY_COMPARE(readTestFile(file("20240115")).count('\n'), 1);
        QTRY_VERIFY(!fileIsOpen(file("20240115")));
        writer.appendRow(dataRow(noon, 2));
        QTRY_COMPARE(readTestFile(file("20240115")).count('\n'), 2);
        QVERIFY(writer.isRunning());
        writer.stop();
        QVERIFY(!writer.isRunning());
        QVERIFY(!fileIsOpen(file("20240115")));
    }

    // stop() writes every queued row and ends the thread, so closing a panel
    // loses no row and no running writer is destroyed.
    void stopWritesQueuedRowsAndJoins()
    {
        QCSVFile::Timing timing = fastTiming();
        timing.flushMs = 600000;
        auto* writer = new QCSVFile;
        startWriter(*writer, timing);
        writer->appendRow(header);
        writer->appendRow(dataRow(noon, 1));
        delete writer;
        QCOMPARE(readTestFile(file("20240115")).count('\n'), 2);
    }

    void restartAfterStopUsesNewInfo()
    {
        QCSVFile writer;
        startWriter(writer);
        writer.appendRow(dataRow(noon, 1));
        writer.stop();
        writer.setInfo(dir, "COM3", "1", "Zemko-61");
        writer.start();
        writer.appendRow(dataRow(noon, 2));
        writer.stop();
        QCOMPARE(readTestFile(dir + "/COM3_1_Zemko-61_20240115.csv"), QByteArray("[2024-01-15 12:00:00.005] ,2,4,\n"));
    }

    void realTimeSmokeWithDefaultTiming()
    {
        QCSVFile writer;
        QCOMPARE(writer.setInfo(dir, "127.0.0.7", "502", "Zemko-62"), 0);
        writer.start();
        writer.appendRow(dataRow(noon, 0));
        // A lone row waits for the 5 s flush; generous slack for a loaded machine.
        QTRY_COMPARE_WITH_TIMEOUT(readTestFile(file("20240115")).count('\n'), 1, 20000);
        for (int i = 0; i < 100; ++i)
            writer.appendRow(dataRow(noon, i));
        QTRY_COMPARE_WITH_TIMEOUT(readTestFile(file("20240115")).count('\n'), 101, 3000);
        writer.stop();
    }
};

QTEST_GUILESS_MAIN(TestQCSVFile)
#include "tst_qcsvfile.moc"
