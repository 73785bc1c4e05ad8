/*
 * Tests the JSON helpers used to talk to network modules. They cover the fixed read commands, the
 * built write commands, and parsing of module-info replies into a global map keyed by address.
 * They also cover the check on write replies, pretty printing and password masking. parseJson
 * fills a map entry and buildWriteModuleInfoJson reads it back, creating an empty entry for an
 * unknown address. init clears the map, the log queue and the captured debug lines before each
 * test, and a parsed password must stay in the map and nowhere in debug or log output.
 */
#include "app/globals.h"
#include "netconfig/jsoncommand.h"
#include "netconfig/netmoduleinfo.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {
// Filled by captureDebug while passwordNeverPrinted has it installed.
QStringList g_debugLines;

void captureDebug(QtMsgType, const QMessageLogContext&, const QString& text)
{
    g_debugLines.append(text);
}

// The password carried by fullReply; passwordNeverPrinted searches all output for it.
const char* const secret = "pw-SECRET-41";

QString fullReply()
{
    // A complete reply: password, four board fields, nine net fields, four ports of five fields
    // each and the RS-485 id, all as strings.
    return QString(R"({"command":"read module_info ok","password":"%1",)"
                   R"("boardinfo":{"model":"Zemko-62","vision":"V1.2","serial":"SN0042","userID":"DTU001"},)"
                   R"("netinfo":{"mac":"00:11:22:33:44:55","ip":"10.1.1.9","sub":"255.255.255.0","gate":"10.1.1.1",)"
                   R"("DNS1":"10.1.1.2","DNS2":"10.1.1.3","DHCP":"0","HTTP":"1","TCP timeout":"30"},)"
                   R"("portinfo":{"port1":{"mode":"1","protocol":"p1","localport":"503","destip":"10.1.1.1","destport":"601"},)"
                   R"("port2":{"mode":"2","protocol":"p2","localport":"504","destip":"10.1.1.2","destport":"602"},)"
                   R"("port3":{"mode":"3","protocol":"p3","localport":"505","destip":"10.1.1.3","destport":"603"},)"
                   R"("port4":{"mode":"0","protocol":"p4","localport":"506","destip":"10.1.1.4","destport":"604"}},)"
                   R"("rs485info":{"id":"7"}})").arg(secret);
}

QStringList portTexts(const NetModulePortInfo& p)
{
    return {p.mode, p.protocol, p.localPort, p.destIp, p.destPort};
}

QStringList allFields(const NetModuleInfo& i)
{
    // 14 single fields, then 5 for each of four ports, then the id: 35 in all, in the same order
    // as the expected list in parseStoresTheThirtyFiveFields.
    return QStringList{i.password, i.model, i.vision, i.serial, i.userID, i.mac, i.ip, i.sub,
                       i.gate, i.dns1, i.dns2, i.dhcp, i.http, i.tcpTimeout}
        + portTexts(i.port1) + portTexts(i.port2) + portTexts(i.port3) + portTexts(i.port4)
        + QStringList{i.rs485Id};
}

// The port section as written when the map entry holds nothing, with keys sorted within each port.
const QString emptyPorts = R"("portinfo":{)"
                           R"("port1":{"destip":"","destport":"","localport":"","mode":"","protocol":""},)"
                           R"("port2":{"destip":"","destport":"","localport":"","mode":"","protocol":""},)"
                           R"("port3":{"destip":"","destport":"","localport":"","mode":"","protocol":""},)"
                           R"("port4":{"destip":"","destport":"","localport":"","mode":"","protocol":""}})";
}

class TestJsonCommand : public QObject
{
    Q_OBJECT

private slots:
    // Every debug line on, so that none can carry the password unseen.
    void initTestCase()
    {
        QLoggingCategory::setFilterRules("orvane.*.debug=true");
    }

    void init()
    {
        g_netModuleInfoMap.clear();
        g_logQueue.takeAll();
        g_debugLines.clear();
    }

    void fixedCommandsAreByteExact()
    {
        // The size checks make any added whitespace or line end fail: the module-info command is
        // exactly 30 bytes and the AO read is 27.
        QCOMPARE(readModuleInfoCommand().toUtf8(), QByteArray(R"({"command":"read module_info"})"));
        QCOMPARE(readModuleInfoCommand().toUtf8().size(), 30);
        QCOMPARE(readAiParamCommand().toUtf8(), QByteArray(R"({"command":"read AI param"})"));
        QCOMPARE(readAoParamCommand().toUtf8(), QByteArray(R"({"command":"read AO param"})"));
        QCOMPARE(readAoParamCommand().toUtf8().size(), 27);
    }

    void rangeAndCalibrationCommandsAreSortedStrings()
    {
        // Arguments go interface, channel, range, batch; the output has sorted keys, no spaces,
        // and every value as a string.
        QCOMPARE(buildWriteRangeJson("AI", "5", "12", "0"),
                 QString(R"({"batch":"0","channel":"5","command":"write range","interface":"AI","range":"12"})"));
        // Calibration adds type and value, and "20.000" is carried as the text given.
        QCOMPARE(buildWriteCalibrationJson("AO", "63", "1", "Full", "20.000"),
                 QString(R"({"batch":"1","channel":"63","command":"write calibration","interface":"AO",)"
                         R"("type":"Full","value":"20.000"})"));
    }

    void writeModuleInfo_data()
    {
        QTest::addColumn<int>("withSecrets");
        QTest::addColumn<QString>("expected");
        // Without secrets the board section has only model, userID and vision, and the net section
        // has no mac.
        const QString plain = R"({"boardinfo":{"model":"","userID":"","vision":""},"command":"write module_info",)"
                              R"("netinfo":{"DHCP":"","DNS1":"","DNS2":"","HTTP":"","TCP timeout":"","gate":"","ip":"","sub":""},)"
            + emptyPorts + R"(,"rs485info":{"id":""}})";
        const QString secrets = R"({"boardinfo":{"model":"","serial":"","userID":"","vision":""},"command":"write module_info",)"
                                R"("netinfo":{"DHCP":"","DNS1":"","DNS2":"","HTTP":"","TCP timeout":"","gate":"","ip":"","mac":"","sub":""},)"
                                R"("password":"",)"
            + emptyPorts + R"(,"rs485info":{"id":""}})";
        // Only exactly 1 adds the secret fields; 2 counts as no.
        QTest::newRow("0 leaves the secrets out") << 0 << plain;
        QTest::newRow("2 is not 1") << 2 << plain;
        QTest::newRow("1 adds password, serial, mac") << 1 << secrets;
    }

    void writeModuleInfo()
    {
        QFETCH(int, withSecrets);
        QFETCH(QString, expected);
        // Building for an unknown address creates an empty map entry as a side effect.
        QVERIFY(!g_netModuleInfoMap.contains("10.0.0.8"));
        QCOMPARE(buildWriteModuleInfoJson("10.0.0.8", withSecrets), expected);
        QVERIFY(g_netModuleInfoMap.contains("10.0.0.8"));
    }

    void readThenWriteCarriesEveryValueAsText()
    {
        // 0 means the reply was parsed and stored.
        QCOMPARE(parseJson("10.1.1.9", fullReply()), 0);
        const QJsonObject written
            = QJsonDocument::fromJson(buildWriteModuleInfoJson("10.1.1.9", 1).toUtf8()).object();
        QJsonObject read = QJsonDocument::fromJson(fullReply().toUtf8()).object();
        // The reply and the write built from it differ only in the command; every other value goes
        // back as the same text.
        read.insert("command", "write module_info");
        QCOMPARE(written, read);
    }

    void parseStoresTheThirtyFiveFields()
    {
        QCOMPARE(parseJson("10.1.1.9", fullReply()), 0);
        const QStringList expected = {secret, "Zemko-62", "V1.2", "SN0042", "DTU001",
                                      "00:11:22:33:44:55", "10.1.1.9", "255.255.255.0",
                                      "10.1.1.1", "10.1.1.2", "10.1.1.3", "0", "1", "30",
                                      "1", "p1", "503", "10.1.1.1", "601",
                                      "2", "p2", "504", "10.1.1.2", "602",
                                      "3", "p3", "505", "10.1.1.3", "603",
                                      "0", "p4", "506", "10.1.1.4", "604", "7"};
        QCOMPARE(allFields(g_netModuleInfoMap["10.1.1.9"]), expected);
    }

    void parseEmptiesWhatIsMissingOrNotText()
    {
        QCOMPARE(parseJson("10.1.1.9", fullReply()), 0);
        const QString reply = R"({"command":"x","password":5,"boardinfo":{"model":62,"vision":true,)"
                              R"("serial":{"a":"b"},"userID":["DTU"]},"rs485info":{"id":7}})";
        QCOMPARE(parseJson("10.1.1.9", reply), 0);
        // QVector<QString>(35) is 35 empty strings.
        QCOMPARE(allFields(g_netModuleInfoMap["10.1.1.9"]), QVector<QString>(35).toList());
    }

    void parseRefusals_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("result");
        // A top-level array gives 0 yet stores nothing; non-JSON, a reply cut at 200 characters
        // and empty text give -1.
        QTest::newRow("array") << R"(["a","b"])" << 0;
        QTest::newRow("not json") << "this is not json" << -1;
        QTest::newRow("cut short") << fullReply().left(200) << -1;
        QTest::newRow("empty") << "" << -1;
    }

    void parseRefusals()
    {
        QFETCH(QString, reply);
        QFETCH(int, result);
        QCOMPARE(parseJson("10.1.1.9", fullReply()), 0);
        const QStringList before = allFields(g_netModuleInfoMap["10.1.1.9"]);
        QCOMPARE(parseJson("10.1.1.9", reply), result);
        // A refused reply leaves the existing entry as it was and adds none for a new address.
        QCOMPARE(allFields(g_netModuleInfoMap["10.1.1.9"]), before);
        QCOMPARE(parseJson("10.2.2.2", reply), result);
        QVERIFY(!g_netModuleInfoMap.contains("10.2.2.2"));
    }

    void writeReplyChecker_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("result");
        // Among objects, only a command of write range ok or write calibration ok gives 0; other
        // commands, a missing command and non-JSON give -1, and a top-level array is expected to
        // give 0.
        QTest::newRow("range ok") << R"({"command":"write range ok"})" << 0;
        QTest::newRow("calibration ok") << R"({"command":"write calibration ok"})" << 0;
        QTest::newRow("other command") << R"({"command":"write range failed"})" << -1;
        QTest::newRow("no command") << R"({"status":"ok"})" << -1;
        QTest::newRow("one byte") << "1" << -1;
        QTest::newRow("not json") << "ok" << -1;
        QTest::newRow("array") << "[1]" << 0;
    }

    void writeReplyChecker()
    {
        QFETCH(QString, reply);
        QFETCH(int, result);
        // The one-argument parseJson only checks a write reply and stores nothing.
        QCOMPARE(parseJson(reply), result);
    }

    void formatJson_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("formatted");
        // Output is indented four spaces with sorted keys and ends in a newline; empty or broken
        // text gives an empty string.
        QTest::newRow("object") << R"({"command":"read AI param","ch0":"4-20mA"})"
                                << "{\n    \"ch0\": \"4-20mA\",\n    \"command\": \"read AI param\"\n}\n";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("broken") << R"({"command":)" << "";
    }

    void formatJson()
    {
        QFETCH(QString, text);
        QFETCH(QString, formatted);
        QCOMPARE(::formatJson(text), formatted);
    }

    void hidePassword_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("masked");
        // Complete JSON comes back compact, with the password's value, whatever its kind, replaced
        // by the string "***"; a key spelt with an escape still counts and is written plainly.
        QTest::newRow("string") << R"({"password":"abc","x":"1"})" << R"({"password":"***","x":"1"})";
        QTest::newRow("spaces") << "{\"password\" : \"a\\\"bc\"}" << R"({"password":"***"})";
        QTest::newRow("escaped key") << "{\"pass\\u0077ord\":\"abc\",\"x\":\"1\"}" << R"({"password":"***","x":"1"})";
        // Text that does not parse keeps its own form, escapes included, and only the value after
        // a password key is replaced.
        QTest::newRow("escaped key, cut off") << "{\"x\":\"1\",\"pass\\u0077ord\":\"abc\"" << "{\"x\":\"1\",\"pass\\u0077ord\":\"***\"";
        QTest::newRow("nested and in arrays") << R"([{"a":{"password":"abc"}},{"password":["abc"]}])"
                                              << R"([{"a":{"password":"***"}},{"password":"***"}])";
        QTest::newRow("cut off") << "{\"password\":\"abc" << "{\"password\":\"***\"";
        QTest::newRow("number") << R"({"password":1234})" << R"({"password":"***"})";
        QTest::newRow("none") << R"({"pass":"abc"})" << R"({"pass":"abc"})";
        // The key's text appearing as a value masks nothing.
        QTest::newRow("key text as a value, cut off") << "{\"a\":\"password\",\"b\":\"x" << "{\"a\":\"password\",\"b\":\"x";
        // A reply cut off mid-text: a password inside a nested object or an
        // array is masked too, not swallowed by the member around it.
        QTest::newRow("cut off, in a nested object")
            << "{\"net\":{\"password\":\"s3cret\",\"ip\":\"10.0.0."
            << "{\"net\":{\"password\":\"***\",\"ip\":\"10.0.0.";
        QTest::newRow("cut off, in an array")
            << "{\"users\":[{\"password\":\"s3cret\"}],\"ip\":\"10."
            << "{\"users\":[{\"password\":\"***\"}],\"ip\":\"10.";
        QTest::newRow("cut off, deep, value an object")
            << "{\"a\":[1,{\"b\":{\"password\":{\"old\":\"x\",\"new\":\"y\"},\"c\":\"d"
            << "{\"a\":[1,{\"b\":{\"password\":\"***\",\"c\":\"d";
        QTest::newRow("cut off inside the password's object")
            << "{\"a\":{\"password\":{\"old\":\"s3cret"
            << "{\"a\":{\"password\":\"***\"";
        QTest::newRow("cut off, braces and key text inside strings")
            << "{\"note\":\"{\\\"password\\\":1}\",\"password\":\"s3cret\",\"x\":\"{"
            << "{\"note\":\"{\\\"password\\\":1}\",\"password\":\"***\",\"x\":\"{";
    }

    void hidePassword()
    {
        QFETCH(QString, text);
        QFETCH(QString, masked);
        // The global function is named explicitly because the slot has the same name.
        QCOMPARE(::hidePassword(text), masked);
    }

    // The module password is kept in memory only: no debug line and no log
    // row may carry it, whatever the reply looks like.
    void passwordNeverPrinted()
    {
        // The previous handler is kept so it can be restored after the calls.
        const QtMessageHandler previous = qInstallMessageHandler(captureDebug);
        parseJson("10.1.1.9", fullReply());
        // Both the first 60 characters and the reply with garbage appended are invalid JSON.
        parseJson("10.1.1.9", fullReply().left(60));
        parseJson("10.1.1.9", fullReply() + "garbage");
        buildWriteModuleInfoJson("10.1.1.9", 1);
        qInstallMessageHandler(previous);
        QVERIFY(!g_debugLines.isEmpty());
        // The invalid-JSON message shows that the bad replies reached the captured debug output.
        QVERIFY(g_debugLines.join('\n').contains("parseJson Invalid JSON..."));
        QVERIFY(!g_debugLines.join('\n').contains(secret));
        for (const LogEntry& row : g_logQueue.takeAll())
            QVERIFY(!row.cells.join(' ').contains(secret));
        // The password still reached the map from the full reply.
        QCOMPARE(g_netModuleInfoMap["10.1.1.9"].password, QString(secret));
    }
};

// No widgets are used here, so a core application is enough.
QTEST_GUILESS_MAIN(TestJsonCommand)
#include "tst_jsoncommand.moc"
