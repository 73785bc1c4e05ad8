/*
 * Round-trips per-channel settings between a channel vector and an INI-style text file, and checks
 * how the reader refuses bad input. writePraluConfig and readPraluConfig are the two halves. Tests
 * either export a vector and read it back, or build bytes with iniText and hand them to the
 * reader. withIniSuffix and praluConfigCodec are checked on their own as pure functions. Every
 * test writes into one temporary directory owned by the test object, so a file left by an earlier
 * test or row stays there until that path is written again.
 */
#include "serial/praluconfigfile.h"

#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

namespace {

// One edit that iniText applies to the group whose name matches exactly. Removal is decided by
// isNull, so rows pass QString() to drop a key, while any non-null value, empty or not, is
// written.
struct Line
{
    QString group, key, value; // an empty value removes the key
};

// A file in the stored layout: the channel groups in the order Qt sorts them,
// then "Pralu-21"; `changes` replace, add or remove single keys.
QByteArray iniText(int count, const QList<Line>& changes = {}, const char* lineEnd = "\n")
{
    // Channel groups stop at 40 even when the count is higher, while AIChannelCount still carries
    // the full count. iniText(30) writes AI0..AI29 with AIChannelCount=30, and iniText(0) writes
    // only the Pralu-21 group.
    QStringList groups;
    for (int n = 0; n < qMin(count, 40); ++n)
        groups << QString("AI%1").arg(n);
    // The sort is by text, so the order runs AI0, AI1, AI10 ... AI19, AI2, AI20 rather than by
    // number.
    groups.sort();
    groups << "Pralu-21";
    QByteArray out;
    for (const QString& group : groups) {
        QList<QPair<QString, QString>> keys;
        if (group == "Pralu-21")
            keys = {{"AIChannelCount", QString::number(count)}};
        else
            keys = {{"ChannelEnable", "1"}, {"SampleRange", "12"}, {"SelfHigh", "0"}, {"SelfLow", "0"},
                    {"SelfTitle", ""}, {"ShowType", "0"}};
        for (const Line& change : changes) {
            if (change.group != group)
                continue;
            // An edited key is removed and, if kept, appended at the group's end, so every edit
            // also moves its key; the tests thereby show that key order does not matter to the
            // reader.
            auto it = std::find_if(keys.begin(), keys.end(), [&](const auto& k) { return k.first == change.key; });
            if (it != keys.end())
                keys.erase(it);
            if (!change.value.isNull())
                keys.append({change.key, change.value});
        }
        // Every line, including the blank line after each group, uses the chosen ending, so "\r\n"
        // gives a file with CRLF throughout.
        out += "[" + group.toLatin1() + "]" + lineEnd;
        for (const auto& key : keys)
            out += key.first.toUtf8() + "=" + key.second.toUtf8() + lineEnd;
        out += lineEnd;
    }
    return out;
}

} // namespace

class TestPraluConfigFile : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test function; the directory itself is created once with the object and
    // shared by all of them.
    void init()
    {
        QVERIFY(dir.isValid());
    }

    void exportThenImportKeepsEveryField()
    {
        // Fields vary from channel to channel, so a swapped or shifted channel shows up in the
        // comparison.
        QVector<PraluChannelConfig> channels(PraluChannels);
        for (int n = 0; n < PraluChannels; ++n) {
            channels[n].enable = quint16(n % 2);
            channels[n].range = quint16(n < 12 ? 12 : 9);
            channels[n].showType = quint16(n % 3);
            // Titles mix commas, @, spaces and non-ASCII text. Lows are negative multiples of
            // 1.25, and highs sit near a million with a fraction that a float could not hold.
            channels[n].self = {n == 4 ? QString::fromUtf8("摄氏度") : QString("a,b@c %1").arg(n), -n * 1.25,
                                1000000.15 + n};
        }
        // A title that begins with @ must also come back unchanged.
        channels[5].self.selfTitle = "@start";
        const QString path = dir.filePath("Pralu-21.ini");
        QString error;
        QVERIFY2(writePraluConfig(path, channels, &error), qPrintable(error));

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The written file must be pure ASCII: non-ASCII title text appears only as backslash-x
        // escapes, as the next check shows for channel 4.
        QVERIFY(std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; }));
        QVERIFY(bytes.contains("SelfTitle=\\x6444\\x6c0f\\x5ea6"));
        // No carriage return appears, so lines end in a bare LF.
        QVERIFY(!bytes.contains('\r'));

        const PraluConfigRead read = readPraluConfig(path);
        QVERIFY2(read.ok, qPrintable(read.error));
        // declaredCount is the count stated in the file and channels holds the parsed channels;
        // both are 24 here.
        QCOMPARE(read.declaredCount, 24);
        QCOMPARE(read.channels.size(), 24);
        for (int n = 0; n < PraluChannels; ++n) {
            QCOMPARE(read.channels[n].enable, channels[n].enable);
            QCOMPARE(read.channels[n].range, channels[n].range);
            QCOMPARE(read.channels[n].showType, channels[n].showType);
            QCOMPARE(read.channels[n].self.selfTitle, channels[n].self.selfTitle);
            // Exact == instead of QCOMPARE, whose double comparison is fuzzy, so the doubles must
            // survive the trip to text and back bit for bit.
            QVERIFY(read.channels[n].self.selfLow == channels[n].self.selfLow);
            QVERIFY(read.channels[n].self.selfHigh == channels[n].self.selfHigh);
        }
    }

    void exportStartsFromAnEmptyFile()
    {
        const QString path = dir.filePath("old.ini");
        // Stale groups, one beyond the channel count and one unrelated, are in the file before the
        // export.
        writeFile(path, "[AI30]\nChannelEnable=1\n[Other]\nx=1\n");
        QString error;
        QVERIFY2(writePraluConfig(path, QVector<PraluChannelConfig>(PraluChannels), &error), qPrintable(error));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // Export replaces the file rather than merging into it.
        QVERIFY(!bytes.contains("AI30"));
        QVERIFY(!bytes.contains("Other"));
        QVERIFY(bytes.contains("[AI23]"));
    }

    void exportBelowARegularFileFails()
    {
        const QString blocker = dir.filePath("plain");
        writeFile(blocker, "x");
        QString error;
        // The parent path is a regular file, so the target cannot be created; the writer must
        // return false and fill in the error.
        QVERIFY(!writePraluConfig(blocker + "/Pralu-21.ini", QVector<PraluChannelConfig>(PraluChannels), &error));
        QVERIFY(!error.isEmpty());
    }

    void iniSuffixAddedWhenMissing()
    {
        QCOMPARE(withIniSuffix("/d/a"), QString("/d/a.ini"));
        // The suffix check ignores case, so an upper-case .INI is kept as it is.
        QCOMPARE(withIniSuffix("/d/a.INI"), QString("/d/a.INI"));
    }

    void storedFileLoadsExactly()
    {
        const QString path = dir.filePath("stored.ini");
        // CRLF line endings and edits in several groups; every value that is not edited keeps
        // iniText's default.
        writeFile(path, iniText(24, {{"AI3", "SelfTitle", "\\x6444\\x6c0f\\x5ea6"}, {"AI3", "ShowType", "2"},
                                     {"AI3", "SelfLow", "-20.5"}, {"AI3", "SelfHigh", "120"},
                                     {"AI7", "ChannelEnable", "0"}, {"AI9", "SampleRange", "130"}},
                                "\r\n"));
        const PraluConfigRead read = readPraluConfig(path);
        QVERIFY2(read.ok, qPrintable(read.error));
        QCOMPARE(read.channels.size(), 24);
        QCOMPARE(read.channels[3].self.selfTitle, QString::fromUtf8("摄氏度"));
        QCOMPARE(read.channels[3].showType, quint16(2));
        QCOMPARE(read.channels[3].self.selfLow, -20.5);
        QCOMPARE(read.channels[3].self.selfHigh, 120.0);
        QCOMPARE(read.channels[7].enable, quint16(0));
        // AI8 keeps the default 1, so the edit to AI7 did not spill into the next channel.
        QCOMPARE(read.channels[8].enable, quint16(1));
        QCOMPARE(read.channels[9].range, quint16(130));
        QCOMPARE(read.channels[0].range, quint16(12));
    }

    void unitTextInOtherEncodings_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QString title = QString::fromUtf8("摄氏度");
        // @TITLE@ marks where each row splices in the title's bytes. QByteArray(file) makes a copy
        // first because replace works in place.
        const QByteArray file = iniText(24, {{"AI0", "SelfTitle", "@TITLE@"}});
        QTest::newRow("utf-8") << QByteArray(file).replace("@TITLE@", title.toUtf8());
        QTest::newRow("utf-8 with byte-order mark") << "\xef\xbb\xbf" + QByteArray(file).replace("@TITLE@", title.toUtf8());
        QTest::newRow("gb18030") << QByteArray(file).replace("@TITLE@", QTextCodec::codecForName("GB18030")->fromUnicode(title));
    }
    void unitTextInOtherEncodings()
    {
        QFETCH(QByteArray, bytes);
        // One path for every row: a file Qt has read before is read anew.
        const QString path = dir.filePath("encoded.ini");
        writeFile(path, bytes);
        const PraluConfigRead read = readPraluConfig(path);
        QVERIFY2(read.ok, qPrintable(read.error));
        QCOMPARE(read.channels[0].self.selfTitle, QString::fromUtf8("摄氏度"));
    }

    void namesMatchRegardlessOfCase()
    {
        const QString path = dir.filePath("lower.ini");
        QByteArray text = iniText(2, {{"AI1", "SampleRange", "9"}});
        // Group and key names are all lowered, including those of the count group.
        text.replace("[Pralu-21]", "[pralu-21]").replace("AIChannelCount", "aichannelcount")
            .replace("[AI1]", "[ai1]").replace("SampleRange", "samplerange");
        writeFile(path, text);
        const PraluConfigRead read = readPraluConfig(path);
        QVERIFY2(read.ok, qPrintable(read.error));
        QCOMPARE(read.channels.size(), 2);
        QCOMPARE(read.channels[1].range, quint16(9));
    }

    void countLimitsTheChannels_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("channels");
        QTest::newRow("2") << 2 << 2;
        QTest::newRow("24") << 24 << 24;
        // A count of 30 is reported as declared, but only 24 channels are loaded even though the
        // file holds 30 groups.
        QTest::newRow("30") << 30 << 24;
    }
    void countLimitsTheChannels()
    {
        QFETCH(int, count);
        QFETCH(int, channels);
        const QString path = dir.filePath("count.ini");
        writeFile(path, iniText(count));
        const PraluConfigRead read = readPraluConfig(path);
        QVERIFY2(read.ok, qPrintable(read.error));
        QCOMPARE(read.declaredCount, count);
        QCOMPARE(read.channels.size(), channels);
    }

    // Each row breaks one thing in an otherwise valid 24-channel file and gives text that the
    // error must contain, usually the offending key=value.
    void oddValuesRefuseTheFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("named");
        QTest::newRow("range above 65535") << iniText(24, {{"AI2", "SampleRange", "70000"}}) << "SampleRange=70000";
        QTest::newRow("range not whole") << iniText(24, {{"AI2", "SampleRange", "1.5"}}) << "SampleRange=1.5";
        QTest::newRow("show type 7") << iniText(24, {{"AI2", "ShowType", "7"}}) << "ShowType=7";
        QTest::newRow("enable 2") << iniText(24, {{"AI2", "ChannelEnable", "2"}}) << "ChannelEnable=2";
        QTest::newRow("low as a list") << iniText(24, {{"AI2", "SelfLow", "1,5"}}) << "SelfLow=1,5";
        QTest::newRow("low nan") << iniText(24, {{"AI2", "SelfLow", "nan"}}) << "SelfLow=nan";
        QTest::newRow("high inf") << iniText(24, {{"AI2", "SelfHigh", "inf"}}) << "SelfHigh=inf";
        // A value in the @Variant form is refused rather than decoded.
        QTest::newRow("stored variant") << iniText(24, {{"AI2", "SampleRange", "@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x5)"}}) << "SampleRange";
        QTest::newRow("enable missing") << iniText(24, {{"AI2", "ChannelEnable", QString()}}) << "ChannelEnable";
        QTest::newRow("range missing") << iniText(24, {{"AI2", "SampleRange", QString()}}) << "SampleRange";
        QTest::newRow("type missing") << iniText(24, {{"AI2", "ShowType", QString()}}) << "ShowType";
        // Show type 2 with equal low and high bounds is refused, and the error names SelfHigh.
        QTest::newRow("custom with equal bounds") << iniText(24, {{"AI2", "ShowType", "2"}, {"AI2", "SelfLow", "5"}, {"AI2", "SelfHigh", "5"}}) << "SelfHigh=5";
        // Version keeps the group non-empty once the count key is dropped.
        QTest::newRow("count missing") << iniText(24, {{"Pralu-21", "AIChannelCount", QString()}, {"Pralu-21", "Version", "1"}}) << "[Pralu-21] 缺少 AIChannelCount";
        // iniText(0) writes no channel groups at all, so the zero count itself must be what gets
        // reported.
        QTest::newRow("count 0") << iniText(0) << "AIChannelCount=0";
        QTest::newRow("count negative") << iniText(24, {{"Pralu-21", "AIChannelCount", "-3"}}) << "AIChannelCount=-3";
        QTest::newRow("count letters") << iniText(24, {{"Pralu-21", "AIChannelCount", "abc"}}) << "AIChannelCount=abc";
        QTest::newRow("no count group") << QByteArray(iniText(24)).replace("[Pralu-21]", "[Other]") << "Pralu-21";
        // Renaming the AI1 group leaves a gap in the channel sequence, and the error must name it.
        QTest::newRow("channel group missing") << QByteArray(iniText(24)).replace("[AI1]", "[AX1]") << "AI1";
    }
    void oddValuesRefuseTheFile()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, named);
        const QString path = dir.filePath("odd.ini");
        writeFile(path, bytes);
        const PraluConfigRead read = readPraluConfig(path);
        QVERIFY(!read.ok);
        // A refused file yields no partial channels.
        QVERIFY(read.channels.isEmpty());
        QVERIFY2(read.error.contains(named), qPrintable(read.error));
    }

    void unreadableFilesRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("folder") << "folder";
        QTest::newRow("missing") << "missing.ini";
        QTest::newRow("over 1 MiB") << "big.ini";
    }
    void unreadableFilesRefused()
    {
        QFETCH(QString, name);
        // Every row creates both the folder and the oversized file, so each row's path exists or
        // is missing exactly as its name says.
        QDir(dir.path()).mkdir("folder");
        // A valid file padded past 1 MiB by one long value in an extra group, so its size is the
        // only thing wrong with it.
        writeFile(dir.filePath("big.ini"), iniText(24) + "[Pad]\npad=" + QByteArray(1024 * 1024, 'x') + "\n");
        const PraluConfigRead read = readPraluConfig(dir.filePath(name));
        QVERIFY(!read.ok);
        QVERIFY(!read.error.isEmpty());
    }

    void codecChosenByTheBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("codec");
        // Pure ASCII, even with backslash escapes, needs no codec and gives an empty name.
        QTest::newRow("ascii") << QByteArray("a=\\x6444") << QByteArray();
        QTest::newRow("byte-order mark") << QByteArray("\xef\xbb\xbf" "a=\xe6\x91\x84") << QByteArray("UTF-8");
        QTest::newRow("utf-8") << QByteArray("a=\xe6\x91\x84") << QByteArray("UTF-8");
        // These non-ASCII bytes select GB18030, unlike the UTF-8 rows above.
        QTest::newRow("other bytes") << QByteArray("a=\xc9\xe3") << QByteArray("GB18030");
    }
    void codecChosenByTheBytes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, codec);
        QCOMPARE(praluConfigCodec(bytes), codec);
    }

private:
    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        // Truncate, so a shorter file written for a later row keeps no tail of an earlier one.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // Created once per test object and removed with it, so all tests and rows share it.
    QTemporaryDir dir;
};

// Runs the tests with only a core application, no GUI.
QTEST_GUILESS_MAIN(TestPraluConfigFile)
#include "tst_praluconfigfile.moc"
