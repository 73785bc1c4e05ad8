#include "app/applog.h"
#include "app/globals.h"
#include "comm/passpause.h"
#include "comm/registries.h"
#include "comm/tcpserver.h"
#include "comm/wrapperlibmodbus.h"
#include "fakemodule.h"
#include "panels/zemko41x/zemko41xthread.h"
#include "threadsleeps.h"
#include "zemko41xharness.h"

#include <QElapsedTimer>
#include <QMutexLocker>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>


class TestZemko41XFaults : public QObject
{
    Q_OBJECT

    Zemko41XHarness h;
    QStringList errors; // level-2 texts logged so far in the case

    QStringList notes; // level-0 texts logged so far in the case

    int errorCount(const QString& text)
    {
        for (const LogEntry& entry : g_logQueue.takeAll())
            (entry.kind == 2 ? errors : notes) << entry.cells.value(3);
        return errors.count(text);
    }

    int noteCount(const QString& text)
    {
        errorCount(text);
        return notes.count(text);
    }

    int readsOf(int address)
    {
        int reads = 0;
        for (const QJsonObject& request : h.peer->requests())
            reads += request["function"].toInt() == 3 && request["address"].toInt() == address ? 1 : 0;
        return reads;
    }

    void startGathering(int intervalMs)
    {
        h.setText("lineEdit_interval", QString::number(intervalMs));
        h.click("pushButton_interval_set");
        h.click("pushButton_start_gather");
    }

    // A dial-in module of the given options on a server of our own; the
    // panel opened on it.
    void openDialIn(TcpServer& server, std::unique_ptr<FakeModule>& module, const QStringList& options = {})
    {
        const QString serverAddress = uniqueLoopbackAddress();
        QSignalSpy found(&server, &TcpServer::sigTCPServerBoardFind);
        QCOMPARE(server.startServer(serverAddress, 12345), 0);
        module = std::make_unique<FakeModule>(QStringList{"dialin", "--connect", serverAddress + ":12345", "--name",
                                                          "Zemko-41"}
                                              + options);
        QVERIFY(module->start());
        QTRY_COMPARE(found.size(), 1);
        openRemotePanel(serverAddress, found.last().at(2).toString(), found.last().at(3).toInt());
    }

    // The panel of the module dialled in to the server at serverAddress
    // (port 12345) from remoteAddress and remotePort.
    void openRemotePanel(const QString& serverAddress, const QString& remoteAddress, int remotePort,
                         int serverPort = 12345)
    {
        h.panel = std::make_unique<Zemko41X>(serverAddress, serverPort, remoteAddress, remotePort, "Zemko-41", "1",
                                             nullptr, 2);
        QVERIFY(h.panel->worker);
    }

    // With no connection behind the relay, the start-up reads and every
    // gathering pass leave rows, and no value shows.
    void gatherWithoutConnection()
    {
        QTRY_VERIFY_WITH_TIMEOUT(errorCount("查询通道0 - 12控制开始/停止") >= 1, 5000);
        startGathering(20);
        QTRY_VERIFY_WITH_TIMEOUT(errorCount("查询通道通道测量值") >= 1, 5000);
        QVERIFY(h.text("edit_value_0").isEmpty());
    }

private slots:
    void init()
    {
        errors.clear();
        notes.clear();
        g_logQueue.takeAll();
    }

    void cleanup()
    {
        h.reset();
    }

    // A silent, then refusing module keeps its last values on show and leaves
    // one row however many passes fail, and one when it answers again; the
    // values then move on.
    void measuredReadFailsAndResumes_data()
    {
        QTest::addColumn<QString>("transport");
        QTest::newRow("rtu") << "rtu";
        QTest::newRow("tcp") << "tcp";
        QTest::newRow("udp") << "udp";
    }
    void measuredReadFailsAndResumes()
    {
        QFETCH(QString, transport);
        QVERIFY(h.startModule(transport, {}, true));
        transport == "rtu" ? h.openSerialPanel() : h.openNetPanel(transport);
        QVERIFY(h.waitForStartUpReads());
        startGathering(50);
        QTRY_VERIFY_WITH_TIMEOUT(!h.text("edit_value_0").isEmpty(), 5000);
        const QString failure = "查询通道通道测量值";
        for (const char* kind : {"silence", "exception"}) {
            // Counted before the fault: a refused read fails at once, and its row
            // may be queued before this thread runs again.
            const int before = errorCount(failure);
            QVERIFY(h.peer->setFaults({QJsonObject{{"kind", kind}, {"function", 3}, {"address", 0}}}));
            QTRY_VERIFY_WITH_TIMEOUT(errorCount(failure) == before + 1, 10000);
            // Taken once a failed read is past, so no good read is still on its way to the page.
            const int tries = readsOf(0);
            QTRY_VERIFY_WITH_TIMEOUT(readsOf(0) >= tries + 2, 10000);
            const QString kept = h.text("edit_value_0");
            QTRY_VERIFY_WITH_TIMEOUT(readsOf(0) >= tries + 4, 10000);
            QCOMPARE(errorCount(failure), before + 1);
            QCOMPARE(h.text("edit_value_0"), kept);
            const int recoveries = noteCount(failure + "恢复正常");
            QVERIFY(h.peer->setFaults({}));
            QTRY_VERIFY_WITH_TIMEOUT(h.text("edit_value_0") != kept, 10000);
            QTRY_COMPARE(noteCount(failure + "恢复正常"), recoveries + 1);
        }
    }

    // A module that refuses every request at interval 0: failed passes wait
    // the response time-out, so the worker does not spin, and each request
    // that keeps failing is told once.
    void failingModuleAtIntervalZeroDoesNotSpin()
    {
        QVERIFY(h.startModule("tcp"));
        h.openNetPanel("tcp");
        QVERIFY(h.waitForStartUpReads());
        startGathering(0);
        QTRY_VERIFY_WITH_TIMEOUT(!h.text("edit_value_0").isEmpty(), 5000);
        const QString failure = "查询通道通道测量值";
        QVERIFY(h.peer->setFaults({QJsonObject{{"kind", "exception"}}}));
        QTRY_VERIFY_WITH_TIMEOUT(errorCount(failure) == 1, 10000);
        // By the peer's clock: four time-outs hold five passes at most, each
        // with one measured read; a worker that spins would send hundreds.
        const QList<QJsonObject> failing =
            requestsOverSpan(*h.peer, h.peer->requests().size(), 4 * zemko41xResponseTimeoutMs, 60000);
        QVERIFY(!failing.isEmpty());
        const auto measuredReads = std::count_if(failing.cbegin(), failing.cend(), [](const QJsonObject& r) {
            return r["function"].toInt() == 3 && r["address"].toInt() == 0;
        });
        QVERIFY2(measuredReads <= 5, qPrintable(QString::number(measuredReads)));
        QCOMPARE(errorCount(failure), 1);
        QCOMPARE(errors.removeDuplicates(), 0);
        QVERIFY(h.peer->setFaults({}));
        QTRY_COMPARE(noteCount(failure + "恢复正常"), 1);
    }

    // The link comes back by itself after the module dropped the connection.
    void tcpDisconnectMidGathering()
    {
        QVERIFY(h.startModule("tcp", {}, true));
        h.openNetPanel("tcp");
        QVERIFY(h.waitForStartUpReads());
        startGathering(50);
        QTRY_VERIFY_WITH_TIMEOUT(!h.text("edit_value_0").isEmpty(), 5000);
        QVERIFY(h.peer->setFaults({QJsonObject{{"kind", "disconnect"}, {"function", 3}, {"address", 0}, {"times", 1}}}));
        QTRY_VERIFY_WITH_TIMEOUT(errorCount("查询通道通道测量值") >= 1, 10000);
        const QString before = h.text("edit_value_0");
        QTRY_VERIFY_WITH_TIMEOUT(h.text("edit_value_0") != before, 15000);
    }

    // The line's pause is the master's shared cell: a change made while the
    // panel gathers spaces the requests from the next pass on, and port
    // records added and removed meanwhile do not disturb the worker.
    void linePauseFollowsTheMaster()
    {
        QVERIFY(h.startModule("rtu"));
        h.openSerialPanel();
        QVERIFY(h.waitForStartUpReads());
        startGathering(0);
        QTRY_VERIFY(h.peer->requests().size() >= zemko41xStartUpReads().size() + 12);
        h.master->pause->store(120);
        const int changedAt = h.peer->requests().size();
        for (int i = 0; i < 1000; ++i) {
            g_netSerialPortMap.insert("ttyCHURN" + QString::number(i), SerialPortConfig());
            if (i % 2)
                g_netSerialPortMap.remove("ttyCHURN" + QString::number(i - 1));
            if (i % 50 == 0)
                QCoreApplication::processEvents();
        }
        QTRY_VERIFY_WITH_TIMEOUT(h.peer->requests().size() >= changedAt + 12, 10000);
        // The pass under way when the pause changed may still use the old one.
        const QList<QJsonObject> after = h.peer->requests().mid(changedAt + 6);
        for (int i = 1; i < after.size(); ++i)
            QVERIFY2(after.at(i)["t"].toInt() - after.at(i - 1)["t"].toInt() >= 120,
                     qPrintable(QString::number(after.at(i)["t"].toInt() - after.at(i - 1)["t"].toInt())));
    }

    // Batch set copies whole blocks under the images' lock: a write frame
    // never mixes words of two patterns, however the sets and writes interleave.
    void batchSetWritesWholeBlocks()
    {
        QVERIFY(h.startModule("tcp", {QJsonObject{{"kind", "delay"}, {"function", 16}, {"address", 212}, {"ms", 20}}}));
        h.openNetPanel("tcp");
        QVERIFY(h.waitForStartUpReads());
        h.setText("lineEdit_interval", "0");
        h.click("pushButton_interval_set");
        auto writes = [this] {
            const QList<QPair<int, int>> all = requestsOf(h.peer->requests());
            return int(all.count({16, 212}));
        };
        for (int i = 0; i < 50; ++i) {
            {
                QMutexLocker lock(&h.panel->images->lock);
                h.panel->images->paramImage[24] = quint16(i % 2 ? 1111 : 2222);
            }
            h.click("toolButton_batch_set");
            // The next pattern is stored while this write is under way.
            QVERIFY(QTest::qWaitFor([&] { return writes() > i; }, 5000));
        }
        QTRY_COMPARE_WITH_TIMEOUT(valuesOf(lastRequest(*h.peer, 16, 212)), QVector<int>(12, 1111), 10000);
        for (const QJsonObject& request : h.peer->requests()) {
            if (request["function"].toInt() != 16 || request["address"].toInt() != 212)
                continue;
            const QVector<int> words = valuesOf(request);
            QCOMPARE(words.size(), 12);
            QCOMPARE(words, QVector<int>(12, words.first()));
        }
        QCOMPARE(writes(), 50);
    }

    // A block whose start-up read failed is not written from the zeros the
    // panel holds for it; once read, it is.
    void unreadBlockIsNotWritten()
    {
        QVERIFY(h.startModule("tcp", {QJsonObject{{"kind", "exception"}, {"function", 3}, {"address", 248},
                                                  {"times", 1}}}));
        h.openNetPanel("tcp");
        QVERIFY(h.waitForStartUpReads());
        const int before = h.peer->requests().size();
        h.click("pushButton_channel_set");
        QTRY_COMPARE_WITH_TIMEOUT(h.peer->requests().size(), before + 21, 10000);
        QVERIFY(!requestsOf(h.peer->requests()).contains({16, 248}));
        QCOMPARE(errorCount("通道0积分时间(I)设置：尚未读取，未写入"), 1);
        h.click("toolButton_fresh");
        QTRY_VERIFY_WITH_TIMEOUT(!lastRequest(*h.peer, 3, 248).isEmpty()
                                     && !lastRequest(*h.peer, 3, 248)["served"].isNull(), 10000);
        QTRY_COMPARE(h.text("lineEdit_channle_integral_time"), QString("240"));
        h.click("pushButton_channel_set");
        QTRY_COMPARE_WITH_TIMEOUT(valuesOf(lastRequest(*h.peer, 16, 248)), zemko41xMapWords(248, 12), 10000);
    }

    // A second set while the first write of its block is under way is sent
    // too, with the newer value.
    void setDuringItsWriteIsKept()
    {
        QVERIFY(h.startModule("tcp", {QJsonObject{{"kind", "delay"}, {"function", 16}, {"address", 212},
                                                  {"times", 1}, {"ms", 400}}}));
        h.openNetPanel("tcp");
        QVERIFY(h.waitForStartUpReads());
        h.setText("lineEdit_channel_temperature_value", "11.1");
        h.click("pushButton_channel_set");
        QTRY_VERIFY(!lastRequest(*h.peer, 16, 212).isEmpty());
        h.setText("lineEdit_channel_temperature_value", "22.2");
        h.click("pushButton_channel_set");
        QTRY_COMPARE_WITH_TIMEOUT(requestsOf(h.peer->requests()).count({16, 212}), 2, 10000);
        QCOMPARE(valuesOf(lastRequest(*h.peer, 16, 212)).value(0), 222);
    }

    // A refresh asked for just before a set does not overwrite the entries
    // stored, and the write carries them.
    void refreshBeforeSetKeepsEntries()
    {
        QVERIFY(h.startModule("tcp"));
        h.openNetPanel("tcp");
        QVERIFY(h.waitForStartUpReads());
        h.setText("lineEdit_interval", "1000");
        h.click("pushButton_interval_set");
        h.click("toolButton_fresh");
        h.setText("lineEdit_channel_temperature_value", "33.3");
        h.click("pushButton_channel_set");
        QTRY_VERIFY_WITH_TIMEOUT(!lastRequest(*h.peer, 16, 212).isEmpty(), 10000);
        QCOMPARE(valuesOf(lastRequest(*h.peer, 16, 212)).value(0), 333);
        QTRY_COMPARE_WITH_TIMEOUT(h.text("lineEdit_channel_temperature_value"), QString("33.3"), 5000);
    }

    // A module that answers later than the relay waits gives rows, and a late
    // answer never lands in a later request's values.
    void dialInLateRepliesAreDropped()
    {
        TcpServer server;
        std::unique_ptr<FakeModule> module;
        QStringList delayed;
        for (int index = 40; index < 52; ++index)
            delayed << QString::number(index);
        openDialIn(server, module, {"--delay-ms", "700", "--delay-requests", delayed.join(',')});
        startGathering(20);
        QTRY_VERIFY_WITH_TIMEOUT(errorCount("查询通道通道测量值") + errorCount("查询通道0控制输出值")
                                         + errorCount("查询通道输入类型") + errorCount("查询通道0 - 12输出状态")
                                     >= 1,
                                 15000);
        // Well after the late replies.
        QVERIFY(!module->waitForLine("REQ 70", 15000).isNull());
        QTRY_COMPARE(h.text("edit_value_0"), QString("10.0"));
        QCOMPARE(h.text("edit_value_11"), QString("11.1"));
        QCOMPARE(h.text("edit_channel_control_output_value_0"), QString("11.2"));
        QCOMPARE(h.text("edit_channel_control_output_value_4"), QString("0.0"));
    }

    void dialInModuleKilled()
    {
        TcpServer server;
        std::unique_ptr<FakeModule> module;
        openDialIn(server, module);
        startGathering(20);
        QTRY_COMPARE_WITH_TIMEOUT(h.text("edit_value_0"), QString("10.0"), 10000);
        module.reset();
        QTRY_VERIFY_WITH_TIMEOUT(errorCount("查询通道通道测量值") >= 1, 10000);
        QCOMPARE(h.text("edit_value_0"), QString("10.0"));
        QElapsedTimer timer;
        timer.start();
        h.panel.reset();
        QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
    }

    // A module whose connection is gone when its panel opens gets a worker
    // on its relay: every request fails with a row, nothing crashes.
    void dialInOpenedWithoutConnection()
    {
        g_tcpServerBoardMap["127.0.0.1_0"]["127.0.0.1_50123"].remoteAddress = "127.0.0.1";
        openRemotePanel("127.0.0.1", "127.0.0.1", 50123, 0);
        gatherWithoutConnection();
    }

    // A module that dialled in and went keeps its record: a panel opened on it
    // meanwhile reports its failed requests, and once the module dials in
    // again from its address the same panel shows its values.
    void dialInOpenedWhileGoneResumesWhenBack()
    {
        TcpServer server;
        QSignalSpy found(&server, &TcpServer::sigTCPServerBoardFind);
        const QString serverAddress = uniqueLoopbackAddress();
        QCOMPARE(server.startServer(serverAddress, 12345), 0);
        const QString serverKey = serverAddress + "_12345";
        const QStringList dialIn{"dialin", "--connect", serverAddress + ":12345", "--bind",
                                 uniqueLoopbackAddress(), "--name", "Zemko-41"};
        auto module = std::make_unique<FakeModule>(dialIn);
        QVERIFY(module->start());
        QTRY_COMPARE(found.size(), 1);
        const QString remoteAddress = found.last().at(2).toString();
        const int remotePort = found.last().at(3).toInt();
        const QString clientKey = remoteAddress + "_" + QString::number(remotePort);
        QCOMPARE(remoteAddress, dialIn.at(4));
        module.reset();
        QTRY_VERIFY(!g_tcpServerBoardMap.value(serverKey).value(clientKey).connection);

        openRemotePanel(serverAddress, remoteAddress, remotePort);
        gatherWithoutConnection();

        module = std::make_unique<FakeModule>(dialIn);
        QVERIFY(module->start());
        QTRY_COMPARE_WITH_TIMEOUT(h.text("edit_value_0"), QString("10.0"), 10000);
        QCOMPARE(h.text("edit_value_11"), QString("11.1"));
        // The module took over its entry: no new board, the same relay, the
        // key following its new port.
        QCOMPARE(found.size(), 1);
        const QString newKey = remoteAddress + "_" + QString::number(module->readyPort());
        QCOMPARE(g_tcpServerBoardMap.value(serverKey).keys(), QStringList{newKey});
        QVERIFY(g_tcpServerBoardMap.value(serverKey).value(newKey).connection);
    }

    // Passes without transactions still sleep: an idle panel at interval 0
    // does not spin.
    void idleAtIntervalZeroDoesNotSpin()
    {
        QVERIFY(h.startModule("tcp"));
        h.openNetPanel("tcp");
        QVERIFY(h.waitForStartUpReads());
        h.setText("lineEdit_interval", "0");
        h.click("pushButton_interval_set");
        QTRY_VERIFY(h.panel->worker->isRunning());
        // Each idle pass ends in one sleep of the worker, of the idle floor
        // at least; a worker that spins does not sleep.
        const qint64 sleeps = sleepsOfThread("Zemko41XThread");
        QElapsedTimer clock;
        clock.start();
        QTRY_VERIFY_WITH_TIMEOUT(sleepsOfThread("Zemko41XThread") >= sleeps + 50, 60000);
        QVERIFY2(clock.elapsed() >= 30 * idlePassFloorMs, qPrintable(QString::number(clock.elapsed())));
    }
};

QTEST_MAIN(TestZemko41XFaults)
#include "tst_zemko41xfaults.moc"
