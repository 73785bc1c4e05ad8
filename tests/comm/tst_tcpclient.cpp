/*
 * Tests TcpClient against a FakeModule listening on a loopback address chosen afresh for each
 * test. The exchange helper sends one command through getInfo, setInfo or getInfoForLine, and it
 * returns -100 when the byte count disagrees with the result. Data-driven slots cover
 * jsonReplyState on partial bytes, how fast a connect fails, whether commands reach the module
 * byte for byte, parsing module info into g_netModuleInfoMap, reply cut-offs and module faults,
 * and the reply deadline. startModule sets address, so it must run before a client connects, and
 * cleanup destroys the module after each test.
 */
#include "comm/jsonreplystate.h"
#include "comm/tcpclient.h"
#include "fakemodule.h"
#include "netconfig/jsoncommand.h"
#include "netconfig/netmoduleinfo.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <memory>

namespace {
// The port is the same for every test; the per-test loopback address keeps one test's module from
// answering another's.
constexpr int jsonPort = 60000;

// Selects which TcpClient entry point exchange calls.
enum class Call { GetInfo, SetInfo, Line };

int exchange(TcpClient& client, Call call, const QString& command, QByteArray& reply)
{
    // The buffer is one byte longer than TcpClient::getInfoLimit, the size the client is handed to
    // write into.
    QByteArray buffer(TcpClient::getInfoLimit + 1, '\0');
    // nb starts at -7, so a call that succeeds without storing a count cannot match its
    // non-negative result, and exchange returns -100.
    int nb = -7;
    int result = -1;
    switch (call) {
    case Call::GetInfo: result = client.getInfo(command, buffer.data(), nb); break;
    case Call::SetInfo: result = client.setInfo(command, buffer.data(), nb); break;
    case Call::Line: result = client.getInfoForLine(command, buffer.data(), nb); break;
    }
    // On failure the reply is empty; otherwise it is exactly the nb bytes the client reported.
    reply = result < 0 ? QByteArray() : buffer.left(nb);
    // -100 can never equal the -1 or byte-size results the tests expect, so a count mismatch fails
    // every comparison.
    if (result >= 0 && nb != result)
        return -100;
    return result;
}
}

// Registered so QTest data columns and QFETCH can carry these types.
Q_DECLARE_METATYPE(Call)
Q_DECLARE_METATYPE(JsonReplyState)

class TestTcpClient : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeModule> module;
    QString address;

    // A fake module on a loopback address of this test's own, port 60000.
    void startModule(const QString& fault)
    {
        // A fresh address each time means a module left over from an earlier test on port 60000
        // cannot be reached here.
        address = uniqueLoopbackAddress();
        module = std::make_unique<FakeModule>(QStringList{"json", "--host", address,
                                                          "--port", QString::number(jsonPort),
                                                          "--fault", fault});
        QVERIFY(module->start());
    }

private slots:
    // Runs after every test function and data row, so each row starts its own module.
    void cleanup() { module.reset(); }

    void replyState_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<JsonReplyState>("state");
        QTest::newRow("nothing yet") << QByteArray() << JsonReplyState::Incomplete;
        // The leading blank is skipped before the brace. The inner object is closed but the outer
        // one is not.
        QTest::newRow("object open") << QByteArray(" {\"a\":{\"b\":\"c\"}") << JsonReplyState::Incomplete;
        QTest::newRow("object closed") << QByteArray("{\"a\":{\"b\":\"c\"}}") << JsonReplyState::Complete;
        // The brace sits inside a quoted string, so it does not close the object.
        QTest::newRow("brace inside a string") << QByteArray("{\"a\":\"}\"") << JsonReplyState::Incomplete;
        // The escaped quote does not end the string, so the brace after it is text, and only the
        // final brace closes the object.
        QTest::newRow("escaped quote") << QByteArray("{\"a\":\"\\\"}\"}") << JsonReplyState::Complete;
        QTest::newRow("array") << QByteArray("[1,[2]]") << JsonReplyState::Complete;
        // Anything not opening with a brace or bracket is NotJson, even a valid JSON number such
        // as 1.
        QTest::newRow("text") << QByteArray("ok") << JsonReplyState::NotJson;
        QTest::newRow("number") << QByteArray("1") << JsonReplyState::NotJson;
    }

    void replyState()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(JsonReplyState, state);
        QCOMPARE(jsonReplyState(bytes), state);
    }

    void noModuleListening()
    {
        TcpClient client;
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!client.connectToServer(uniqueLoopbackAddress(), jsonPort));
        // Failing to connect where nothing listens must take under 1.5 s.
        QVERIFY(timer.elapsed() < 1500);
    }

    void commandsTravelByteExact_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("replyCommand");
        QTest::newRow("read module_info") << Call::GetInfo << readModuleInfoCommand() << "read module_info ok";
        QTest::newRow("write module_info") << Call::SetInfo << buildWriteModuleInfoJson("10.1.1.9", 1)
                                           << "write module_info ok";
        QTest::newRow("write range") << Call::SetInfo << buildWriteRangeJson("AO", "2", "1", "1")
                                     << "write range ok";
        QTest::newRow("write calibration")
            << Call::SetInfo << buildWriteCalibrationJson("AI", "0", "0", "Zero", "4.000")
            << "write calibration ok";
        QTest::newRow("read AI param") << Call::Line << readAiParamCommand() << "read AI param";
    }

    void commandsTravelByteExact()
    {
        QFETCH(Call, call);
        QFETCH(QString, command);
        QFETCH(QString, replyCommand);
        startModule("none");
        TcpClient client;
        QVERIFY(client.connectToServer(address, jsonPort));
        QByteArray reply;
        QVERIFY(exchange(client, call, command, reply) > 0);
        // The module reports every command it receives as hex on a "CMD" line. Decoding that line
        // and comparing it to the UTF-8 command shows nothing was added or altered in transit.
        QCOMPARE(QByteArray::fromHex(module->waitForLine("CMD").toLatin1()), command.toUtf8());
        // The reply's "command" field names the command the module answered.
        QCOMPARE(QJsonDocument::fromJson(reply).object().value("command").toString(), replyCommand);
    }

    void moduleInfoReadIntoTheMap_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QStringList>("fields"); // model, serial, port4 local port, RS-485 id
        QTest::newRow("complete") << "none" << QStringList{"Zemko-62", "SN0042", "506", "7"};
        // With the "missing" fault only the serial comes through, and the other fields are left
        // empty.
        QTest::newRow("no portinfo, numbers for texts") << "missing" << QStringList{"", "SN0042", "", ""};
    }

    void moduleInfoReadIntoTheMap()
    {
        QFETCH(QString, fault);
        QFETCH(QStringList, fields);
        startModule(fault);
        TcpClient client;
        QVERIFY(client.connectToServer(address, jsonPort));
        QByteArray reply;
        QVERIFY(exchange(client, Call::GetInfo, readModuleInfoCommand(), reply) > 0);
        // parseJson with an address stores the parsed fields in g_netModuleInfoMap under that
        // address; 0 is success.
        QCOMPARE(parseJson(address, QString::fromUtf8(reply)), 0);
        const NetModuleInfo& info = g_netModuleInfoMap[address];
        QCOMPARE((QStringList{info.model, info.serial, info.port4.localPort, info.rs485Id}), fields);
    }

    void replies_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<Call>("call");
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("result"); // -1, the exact size, or 0 for "a whole JSON reply"
        const QString info = readModuleInfoCommand();
        const QString range = buildWriteRangeJson("AI", "1", "3", "0");
        const QString ai = readAiParamCommand();
        // A result of 0 means the module's split reply must still come back as one whole JSON
        // object.
        QTest::newRow("split object read whole by getInfo") << "split" << Call::GetInfo << info << 0;
        QTest::newRow("split object read whole by setInfo") << "split" << Call::SetInfo << range << 0;
        QTest::newRow("split line read whole") << "split" << Call::Line << ai << 0;
        // Oversize replies are cut at a size that depends on the call: 4096 for getInfo, 1400 for
        // setInfo and 4095 for a line.
        QTest::newRow("oversize getInfo cut at 4096") << "oversize" << Call::GetInfo << info << 4096;
        QTest::newRow("oversize setInfo cut at 1400") << "oversize" << Call::SetInfo << range << 1400;
        QTest::newRow("oversize line cut at 4095") << "oversize" << Call::Line << ai << 4095;
        // A line read without a line end by the deadline fails with -1.
        QTest::newRow("line without line end") << "noeol" << Call::Line << ai << -1;
        QTest::newRow("silent module") << "silent" << Call::GetInfo << info << -1;
        QTest::newRow("silent module, line") << "silent" << Call::Line << ai << -1;
        QTest::newRow("module closes without answer") << "refuse" << Call::SetInfo << range << -1;
        // A non-JSON reply is returned at once with its 16 bytes rather than waited on.
        QTest::newRow("not JSON returned at once") << "notjson" << Call::GetInfo << info << 16;
        QTest::newRow("array") << "array" << Call::GetInfo << info << 9;
    }

    void replies()
    {
        QFETCH(QString, fault);
        QFETCH(Call, call);
        QFETCH(QString, command);
        QFETCH(int, result);
        startModule(fault);
        TcpClient client;
        QVERIFY(client.connectToServer(address, jsonPort));
        QByteArray reply;
        const int got = exchange(client, call, command, reply);
        // Rows expecting -1 or an exact size are compared directly and end there.
        if (result != 0) {
            QCOMPARE(got, result);
            return;
        }
        QVERIFY(got > 0);
        // A line call keeps its trailing "\n", which is checked and cut off before the JSON parse.
        const QByteArray json = call == Call::Line ? reply.chopped(1) : reply;
        if (call == Call::Line)
            QCOMPARE(reply.right(1), QByteArray("\n"));
        QVERIFY(QJsonDocument::fromJson(json).isObject());
    }

    // A one-byte answer to a write is no acknowledgement: the checker refuses it.
    void oneByteWriteReplyIsNoSuccess()
    {
        startModule("onebyte");
        TcpClient client;
        QVERIFY(client.connectToServer(address, jsonPort));
        QByteArray reply;
        // The single byte still counts as a reply of size 1 at the transport level.
        QCOMPARE(exchange(client, Call::SetInfo, buildWriteRangeJson("AI", "1", "3", "0"), reply), 1);
        QCOMPARE(parseJson(QString::fromUtf8(reply)), -1);
    }

    void twoLineCommandsOnOneConnection()
    {
        startModule("none");
        TcpClient client;
        QVERIFY(client.connectToServer(address, jsonPort));
        QByteArray ai;
        QByteArray ao;
        QVERIFY(exchange(client, Call::Line, readAiParamCommand(), ai) > 0);
        QVERIFY(exchange(client, Call::Line, readAoParamCommand(), ao) > 0);
        QVERIFY(ai.contains("read AI param"));
        QVERIFY(ao.contains("read AO param"));
        // Each waitForLine takes the next "CMD" line, so the AI command must have arrived before
        // the AO command on the one connection.
        QCOMPARE(QByteArray::fromHex(module->waitForLine("CMD").toLatin1()), readAiParamCommand().toUtf8());
        QCOMPARE(QByteArray::fromHex(module->waitForLine("CMD").toLatin1()), readAoParamCommand().toUtf8());
    }

    // A module that trickles its reply, one byte within every wait, holds the
    // caller no longer than the reply deadline: what came by then is all.
    void tricklingReplyEndsAtTheDeadline_data()
    {
        QTest::addColumn<Call>("call");
        QTest::newRow("getInfo") << Call::GetInfo;
        QTest::newRow("line") << Call::Line;
    }

    void tricklingReplyEndsAtTheDeadline()
    {
        QFETCH(Call, call);
        startModule("trickle");
        // The deadline is static and so affects every TcpClient. It is set back to 2000 once the
        // exchange is done.
        TcpClient::setReplyDeadline(1000);
        TcpClient client;
        QVERIFY(client.connectToServer(address, jsonPort));
        QByteArray reply;
        const int count = exchange(client, call, call == Call::Line ? readAiParamCommand() : readModuleInfoCommand(), reply);
        TcpClient::setReplyDeadline(2000);
        if (call == Call::Line) {
            // A line still missing its line end at the deadline fails.
            QCOMPARE(count, -1);
        } else {
            // getInfo returns the few bytes that arrived, a fragment that parseJson rejects.
            QVERIFY(count > 0);
            QVERIFY(count < 20);
            QCOMPARE(parseJson(address, QString::fromUtf8(reply)), -1);
        }
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestTcpClient)
#include "tst_tcpclient.moc"
