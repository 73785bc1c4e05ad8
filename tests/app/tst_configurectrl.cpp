/*
 * Checks how the global config controller g_config writes and reads config.json in a temporary
 * folder: the exact bytes written for default settings, the round trip back into g_settings, how
 * members that are missing or of the wrong JSON type are handled, which files count as unreadable,
 * and how a failed write is reported. init resets g_settings to defaults, points g_config at a
 * path in the folder, deletes any file left there and empties g_logQueue, so each test starts with
 * no file and no log rows. The tests use only setPath, writeConfig and readConfig, then inspect
 * g_settings, the file bytes and the log queue.
 */
#include "app/applog.h"
#include "app/globals.h"
#include "filesizelimit.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestConfigurectrl : public QObject
{
    Q_OBJECT

private:
    // One folder serves every test in the object, which is why init deletes config.json rather
    // than relying on a new folder.
    QTemporaryDir dir;
    QString configPath() const { return dir.filePath("config.json"); }

    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    static QByteArray readFile(const QString& path)
    {
        QFile file(path);
        // A file that cannot be opened reads as empty bytes, so comparing it against expected
        // content fails instead of stopping the test.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void init()
    {
        // Default-constructed settings are the ones written as blacksoft and save_data_type 2 in
        // defaultsAreWrittenByteExact.
        g_settings = ConfigSettings();
        // failedWriteIsReportedAndKeepsOldFile moves the path elsewhere, so it is set back here
        // before every test.
        g_config.setPath(configPath());
        QFile::remove(configPath());
        // Rows left from earlier tests are dropped so that the write-failure test can expect
        // exactly one row.
        g_logQueue.takeAll();
    }

    void defaultsAreWrittenByteExact()
    {
        QVERIFY(g_config.writeConfig());
        // The folder replaces every %1 in the expected text, four in all, because QString::arg
        // substitutes each occurrence of the lowest marker.
        const QString folder = platformDefaultFolder();
        // The expected bytes use four-space indentation, members in alphabetical order inside each
        // group and a final newline.
        const QByteArray expected = QString(
            "{\n"
            "    \"ip_item\": {\n"
            "        \"adjust_ip\": \"192.168.0.1:60000\",\n"
            "        \"search_ip\": \"\",\n"
            "        \"tcp_client\": \"192.168.0.1:502\",\n"
            "        \"tcp_server\": \"\",\n"
            "        \"udp_client_local\": \"\",\n"
            "        \"udp_client_remote\": \"192.168.0.1:502\"\n"
            "    },\n"
            "    \"path\": {\n"
            "        \"data_path\": \"%1\",\n"
            "        \"data_playback_path\": \"\",\n"
            "        \"log_path\": \"%1\",\n"
            "        \"packet_path\": \"%1\",\n"
            "        \"picture_path\": \"%1\",\n"
            "        \"save_data_type\": 2\n"
            "    },\n"
            "    \"theme\": {\n"
            "        \"color\": \"blacksoft\"\n"
            "    }\n"
            "}\n").arg(folder).toUtf8();
        QCOMPARE(readFile(configPath()), expected);

        // A second write of the same settings yields the same bytes, and a
        // read gives back every field.
        QVERIFY(g_config.writeConfig());
        QCOMPARE(readFile(configPath()), expected);
        // The theme colour is set to a different value first, so the comparison proves readConfig
        // overwrote it from the file.
        g_settings = ConfigSettings();
        g_settings.themeColor = "changed";
        QVERIFY(g_config.readConfig());
        QCOMPARE(g_settings.themeColor, QString("blacksoft"));
        QCOMPARE(g_settings.dataPath, folder);
        QCOMPARE(g_settings.saveDataType, 2);
    }

    void membersMissingOrMistyped_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("adjustIp");
        QTest::addColumn<int>("saveDataType");
        QTest::addColumn<QString>("themeColor");

        QTest::newRow("complete") << QByteArray(R"({"ip_item":{"adjust_ip":"10.0.0.9:60000"},"path":{"save_data_type":3},"theme":{"color":"gray"}})")
                                  << "10.0.0.9:60000" << 3 << "gray";
        QTest::newRow("adjust_ip missing") << QByteArray(R"({"ip_item":{},"path":{"save_data_type":1},"theme":{"color":"gray"}})")
                                           << "" << 1 << "gray";
        // save_data_type is taken only as a JSON number that is a whole value within int range;
        // text "2", 2.5 and 1e10 all give 0.
        QTest::newRow("split mode as text") << QByteArray(R"({"path":{"save_data_type":"2"}})") << "" << 0 << "";
        QTest::newRow("split mode with fraction") << QByteArray(R"({"path":{"save_data_type":2.5}})") << "" << 0 << "";
        QTest::newRow("split mode beyond int") << QByteArray(R"({"path":{"save_data_type":1e10}})") << "" << 0 << "";
        QTest::newRow("colour as number") << QByteArray(R"({"theme":{"color":5}})") << "" << 0 << "";
        // Groups that are not objects are read as empty, and readConfig still returns true.
        QTest::newRow("groups not objects") << QByteArray(R"({"theme":"gray","path":[1],"ip_item":null})") << "" << 0 << "";
        QTest::newRow("unknown members ignored") << QByteArray(R"({"extra":1,"theme":{"color":"blue","x":2}})") << "" << 0 << "blue";
    }

    void membersMissingOrMistyped()
    {
        QFETCH(QByteArray, json);
        writeFile(configPath(), json);
        QVERIFY(g_config.readConfig());
        QTEST(g_settings.adjustIp, "adjustIp");
        QTEST(g_settings.saveDataType, "saveDataType");
        QTEST(g_settings.themeColor, "themeColor");
    }

    void unreadableFileLeavesSettings_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("present");
        // A missing file and an empty file both carry empty content; the present flag decides
        // whether the file is written at all.
        QTest::newRow("missing") << QByteArray() << false;
        QTest::newRow("empty") << QByteArray() << true;
        QTest::newRow("syntax error") << QByteArray("{\"theme\": ") << true;
        // A top-level array is rejected even though it is valid JSON.
        QTest::newRow("array on top") << QByteArray("[{\"theme\":{}}]") << true;
    }

    void unreadableFileLeavesSettings()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, present);
        if (present)
            writeFile(configPath(), content);
        // A marker value: a failed read must leave it exactly as it is.
        g_settings.themeColor = "lightblue";
        QVERIFY(!g_config.readConfig());
        QCOMPARE(g_settings.themeColor, QString("lightblue"));

        // Start-up then replaces the file with the settings in memory.
        QVERIFY(g_config.writeConfig());
        QVERIFY(g_config.readConfig());
        QCOMPARE(g_settings.themeColor, QString("lightblue"));
    }

    void failedWriteIsReportedAndKeepsOldFile_data()
    {
        QTest::addColumn<bool>("fullDisk");
        QTest::newRow("folder cannot exist") << false;
        QTest::newRow("disk full while writing") << true;
    }

    // A write that fails, also part way through, reports the failure and
    // leaves the previous config.json byte for byte.
    void failedWriteIsReportedAndKeepsOldFile()
    {
        QFETCH(bool, fullDisk);
        // A folder that cannot exist (its parent is a plain file) fails even for root.
        writeFile(dir.filePath("plainfile"), "x");
        // In the first row the target sits under a plain file, so its folder can never be created.
        const QString path = fullDisk ? configPath() : dir.filePath("plainfile/config.json");
        const QByteArray old = "{\n    \"old\": true\n}\n";
        if (fullDisk)
            writeFile(path, old);
        g_config.setPath(path);
        bool written = true;
        {
            // The inner scope removes the limit before the checks below, so reading files and
            // later tests are not capped; with RLIM_INFINITY only the impossible folder makes the
            // write fail.
            FileSizeLimit limit(fullDisk ? 200 : RLIM_INFINITY);
            written = g_config.writeConfig();
        }
        QVERIFY(!written);
        const QVector<LogEntry> rows = g_logQueue.takeAll();
        // Exactly one row is logged: kind 2, the path in cell 2, and cell 3 starting with the
        // fixed failure prefix.
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().kind, 2);
        QCOMPARE(rows.first().cells.value(2), path);
        QVERIFY(rows.first().cells.value(3).startsWith("配置文件保存失败："));
        if (fullDisk)
            QCOMPARE(readFile(path), old);
    }
};

// The GUI-less main is enough because no widgets are created.
QTEST_GUILESS_MAIN(TestConfigurectrl)
#include "tst_configurectrl.moc"
