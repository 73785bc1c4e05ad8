/*
 * Drives a CPralu21Thread worker against a simulated Modbus RTU module and checks what it sends,
 * reports and logs. Each test builds a fresh peer, master and worker in startModule, sometimes
 * with injected faults. It queues request codes through raise and only then starts the worker.
 * Updates come over a queued connection, so the QTRY macros both wait and run the event loop that
 * appends them. The outputs checked are the peer's request log, the global log queue and the
 * packet queue; init empties the queues and cleanup tears down worker, master and peer in that
 * order.
 */
#include "app/globals.h"
#include "comm/boardtexts.h"
#include "comm/registries.h"
#include "comm/wrapperlibmodbus.h"
#include "modbuspeer.h"
#include "logrows.h"
#include "pralupeer.h"
#include "threadsleeps.h"
#include "serial/cpralu21thread.h"

#include <QElapsedTimer>
#include <QtTest>

namespace {

const QString Port = "COM3";
// The simulator answers within it on a loaded machine.
constexpr int TimeoutMs = 1000;
// A register the worker never reads, so its request marks a place in the log.
constexpr int MarkerAddress = 60000;
// Has the request-log form "function address": a read, function 3, of address 60000.
const QString Marker = QString("3 %1").arg(MarkerAddress);

// Builds one fault entry for the peer. times is left out at its default -1 and ms is left out
// unless it is positive, so fault("delay", 16, 220, 1, 500) gives kind, function, address, times 1
// and ms 500.
QJsonObject fault(const QString& kind, int function, int address, int times = -1, int ms = 0)
{
    QJsonObject f{{"kind", kind}, {"function", function}, {"address", address}};
    if (times >= 0)
        f["times"] = times;
    if (ms > 0)
        f["ms"] = ms;
    return f;
}

} // namespace

class TestCPralu21Thread : public QObject
{
    Q_OBJECT

    ModbusPeer peer;
    std::unique_ptr<WrapperLibModbus> master;
    std::unique_ptr<CPralu21Thread> worker;
    QList<int> updates;
    QList<QVector<quint16>> updateData;
    QStringList logs; // "level board address text", drained as they come

    // Request lines the peer logged for unit 1, each starting with function code and address.
    QStringList seen()
    {
        return requestLines(peer, 1);
    }

    // Keeps earlier rows in logs, because takeAll empties the global queue and a later call would
    // otherwise lose them.
    QStringList drainedLogs()
    {
        logs << logRowTexts(g_logQueue.takeAll());
        return logs;
    }

    // The worker borrows the master's context and mutex, so the master must outlive it. The queued
    // connection delivers updates to this object only while events are processed, as the QTRY
    // macros do.
    void startModule(const QJsonArray& faults = {}, int timeoutMs = TimeoutMs)
    {
        QVERIFY(peer.start("rtu", QJsonObject{{"1", praluUnit(1)}}, faults));
        master = std::make_unique<WrapperLibModbus>();
        QCOMPARE(openPeerMaster(*master, peer, "rtu", timeoutMs), 0);
        worker = std::make_unique<CPralu21Thread>(master->ctx, Port, 1, master->mutex, "0021");
        connect(worker.get(), &CPralu21Thread::sigUpdateBoard, this,
                [this](QString, int, int code, QVector<quint16> data) {
                    updates << code;
                    updateData << data;
                },
                Qt::QueuedConnection);
    }

    // Emits the worker's own setup signal for port, unit 1 and board "0021", which is how a
    // request code reaches it.
    void raise(int code)
    {
        emit worker->sigQuerySetup(Port, 1, "0021", code);
    }

private slots:
    void init()
    {
        updates.clear();
        updateData.clear();
        logs.clear();
        // Rows left by an earlier test would otherwise turn up in drainedLogs and in the packet
        // comparison.
        g_logQueue.takeAll();
        g_packetQueue.takeAll();
    }

    void cleanup()
    {
        worker.reset();
        QCoreApplication::sendPostedEvents(this); // updates still queued from this worker
        // Freed only after the worker, which holds its context and mutex.
        master.reset();
        peer.stop();
        // Reset because packetsShowTheExactFrames turns it on.
        g_showPackets = false;
    }

    void versionTexts_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("text");
        // Worked rows: 0x105 gives "V1.05" and 0x1234 gives "V12.34", with the last two hex digits
        // after the point.
        QTest::newRow("three digits") << 0x105 << "V1.05";
        QTest::newRow("two digits") << 0x23 << "V.23";
        QTest::newRow("one digit") << 0x5 << "V5.5";
        QTest::newRow("four digits") << 0x1234 << "V12.34";
    }
    void versionTexts()
    {
        QFETCH(int, version);
        QFETCH(QString, text);
        QCOMPARE(boardVersionText(quint16(version)), text);
    }

    void startUpGroupReportsInOrder()
    {
        startModule();
        // Code 100 raises the start-up group; it is queued before start, so all four reads run in
        // the first pass.
        raise(100);
        worker->start();
        // The group reports codes 2, 1, 7, 6 in that order, and code 6 carries one value of 12 for
        // each of the 24 channels.
        QTRY_COMPARE(updates, QList<int>({2, 1, 7, 6}));
        QCOMPARE(updateData[0], QVector<quint16>({50}));
        QCOMPARE(updateData[1], QVector<quint16>({0x21, 0, 0, 0x105, 1, 3, 0}));
        QCOMPARE(updateData[2], QVector<quint16>({0xffff, 0xffff}));
        QCOMPARE(updateData[3], QVector<quint16>(24, 12));
        QCOMPARE(drainedLogs(), QStringList({QString::fromUtf8("0 Pralu-0021 1 板卡信息获取成功")}));
    }

    void everyRequestServedInOnePassInWireOrder()
    {
        startModule();
        const quint16 ranges[24] = {9, 8, 6, 5, 4, 14, 13, 130, 10, 11, 12, 128, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12, 12};
        const quint16 mask[2] = {0x00ff, 0xff0f};
        worker->stageRanges(ranges);
        worker->stageEnableMask(mask);
        worker->stageSafeTime(77);
        worker->markReset(501, 2);
        worker->markReset(502, 23);
        worker->readMax = true;
        worker->readMin = true;
        // The codes are raised out of order, yet the pass still serves each of them once in a
        // fixed wire order.
        for (int code : {500, 503, 3, 4, 5, 2, 504, 1, 6, 7, 501, 502})
            raise(code);
        worker->start();
        QTRY_VERIFY(seen().size() >= 12);
        QStringList pass = seen().mid(0, 12);
        for (QString& line : pass)
            line = line.section(' ', 0, 1);
        QCOMPARE(pass, QStringList({"3 514", "16 514", "3 128", "3 292", "3 225", "3 220", "3 136", "16 136",
                                    "3 0", "15 1114", "15 1181", "16 220"}));
        QCOMPARE(seen().at(1), QString("16 514 77"));
        // The enable-mask write carries 0x00ff as 255 and 0xff0f as 65295.
        QCOMPARE(seen().at(11), QString("16 220 255 65295"));
        QString rangeWrite = "16 136";
        for (quint16 r : ranges)
            rangeWrite += " " + QString::number(r);
        QCOMPARE(seen().at(7), rangeWrite);
        // Fields 0 and 1 are function and address, so field 2 + n is coil n. markReset(501, 2)
        // sets coil 2 of the write at 1114, and markReset(502, 23) sets coil 23 of the write at
        // 1181.
        QCOMPARE(seen().at(9).split(' ').at(2 + 2), QString("1"));
        QCOMPARE(seen().at(10).split(' ').at(2 + 23), QString("1"));
    }

    void keptReadsFollowTheirGates()
    {
        startModule();
        // Only the value read is gated on, so the first pass reads neither 225 nor 292.
        worker->readValues = true;
        for (int code : {3, 4, 5})
            raise(code);
        worker->start();
        QTRY_VERIFY(seen().size() >= 3);
        QVERIFY(!seen().join(",").contains("225") && !seen().join(",").contains("292"));
        worker->readMax = true;
        // Turning readMax on later adds the read at 225 in a following pass.
        QTRY_VERIFY(seen().contains("3 225"));
        raise(53);
        raise(54);
        worker->readMin = true;
        // The marker shares the line's lock: a read that had passed its gate
        // when the codes came is logged before it or right after it.
        QVERIFY(peer.syncLog(*master, 1, MarkerAddress));
        const int marker = seen().indexOf(Marker);
        QVERIFY(marker >= 0);
        // Two minimum reads after the marker enclose at least one whole pass.
        QTRY_VERIFY(seen().mid(marker + 1).count("3 292") >= 2);
        // Codes 53 and 54 stop the reads at 0 and 225, while the read at 292, just gated on, keeps
        // running.
        QCOMPARE(seen().mid(marker + 2).filter(QRegularExpression("^3 (0|225)$")), QStringList());
    }

    void requestsRaisedDuringTheirTransferAreSentAgain()
    {
        // The first write at 220 is held 500 ms, within the 900 ms response time-out, so both
        // later raises land while it is still in flight.
        startModule(QJsonArray{fault("delay", 16, 220, 1, 500)}, 900);
        const quint16 first[2] = {0x0004, 0xff00};
        worker->stageEnableMask(first);
        raise(500);
        worker->start();
        QTRY_VERIFY(seen().contains("16 220 4 65280"));
        const quint16 channel3[2] = {0x000c, 0xff00};
        worker->stageEnableMask(channel3);
        raise(500);
        const quint16 channel4[2] = {0x001c, 0xff00};
        worker->stageEnableMask(channel4);
        raise(500);
        // The two raises made during the transfer collapse into one more write with the last mask,
        // 0x001c and 0xff00, that is 28 and 65280, and into a single report.
        QTRY_COMPARE(updates, QList<int>({500}));
        QCOMPARE(seen().filter("16 220"), QStringList({"16 220 4 65280", "16 220 28 65280"}));
        // The first write's confirmation was left out: it would have shown an older state.
        QCOMPARE(updateData.first(), QVector<quint16>({28, 65280}));
    }

    void resetCoilsMarkedDuringTheirWriteStayPending()
    {
        // The same hold is put on the coil write at 1114, so coil 4 is marked while the write
        // carrying coil 3 is still out.
        startModule(QJsonArray{fault("delay", 15, 1114, 1, 500)}, 900);
        worker->markReset(501, 3);
        raise(501);
        worker->start();
        QTRY_COMPARE(seen().filter("15 1114").size(), 1);
        worker->markReset(501, 4);
        raise(501);
        QTRY_COMPARE(seen().filter("15 1114").size(), 2);
        const QStringList first = seen().filter("15 1114").at(0).split(' ').mid(2);
        const QStringList second = seen().filter("15 1114").at(1).split(' ').mid(2);
        // Each write sets exactly one coil: the first only coil 3, the second only coil 4.
        QCOMPARE(first.indexOf("1"), 3);
        QCOMPARE(first.lastIndexOf("1"), 3);
        QCOMPARE(second.indexOf("1"), 4);
        QCOMPARE(second.lastIndexOf("1"), 4);
        QTRY_COMPARE(drainedLogs().filter(QString::fromUtf8("复位历史最大值成功")).size(), 2);
    }

    void resetCopiesTheValueIntoTheHistory()
    {
        startModule();
        worker->readMax = true;
        worker->markReset(501, 3);
        raise(4);
        raise(501);
        worker->start();
        // The pass reads the maximum before it resets, so the copy shows from the second read on.
        QTRY_VERIFY(updates.count(4) >= 2);
        const QVector<quint16> maxima = updateData.at(updates.lastIndexOf(4));
        // After the reset, channel 3's maximum reads 3 * 2730 = 8190, while channel 2, which was
        // not reset, stays at 65535. The first read, taken before the reset, still showed 65535 on
        // channel 3.
        QCOMPARE(maxima.at(3), quint16(3 * 2730));
        QCOMPARE(maxima.at(2), quint16(65535));
        QCOMPARE(updateData.at(updates.indexOf(4)).at(3), quint16(65535));
    }

    void failedRangeWriteReadsTheModuleAgain()
    {
        // The peer answers the range write with exception code 2.
        startModule(QJsonArray{QJsonObject{{"kind", "exception"}, {"function", 16}, {"address", 136},
                                           {"code", 2}}});
        const quint16 ranges[24] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
        worker->stageRanges(ranges);
        raise(503);
        worker->start();
        // Only code 6 reports, with the 24 ranges of 12 read back from the module rather than the
        // staged 9s.
        QTRY_COMPARE(updates, QList<int>({6}));
        QCOMPARE(updateData[0], QVector<quint16>(24, 12));
        QStringList wire = seen();
        for (QString& line : wire)
            line = line.section(' ', 0, 1);
        // The failed write at 136 is followed by a read of the same address.
        QCOMPARE(wire, QStringList({"16 136", "3 136"}));
        QCOMPARE(drainedLogs(), QStringList({QString::fromUtf8("2 Pralu-0021 1 设置通道量程失败！")}));
    }

    void silenceIsReportedOncePerRunThenItsEnd()
    {
        // Eight silent reads, eight time-outs of a lost line, then answers again.
        startModule(QJsonArray{QJsonObject{{"kind", "silence"}, {"function", 3}, {"times", 8}}});
        raise(3);
        worker->start();
        // Each of the eight silent reads waits out the 1000 ms time-out, so this wait allows 20 s.
        QTRY_VERIFY_WITH_TIMEOUT(!updates.isEmpty(), 20 * TimeoutMs);
        // The recovery row follows the values it reports on.
        QTRY_COMPARE(drainedLogs(), QStringList({QString::fromUtf8("2 Pralu-0021 1 获取AI通道值失败！"),
                                                 QString::fromUtf8("0 Pralu-0021 1 获取AI通道值恢复正常")}));
        // Nine requests: the eight unanswered ones and the answered one.
        QTRY_VERIFY(seen().size() >= 9);
    }

    // The line vanishes under a worker polling at interval 0: every
    // transaction fails at once, yet the worker waits the response time-out
    // after each failed pass instead of spinning, and tells the failure once.
    void vanishedLineWaitsBetweenFailedPasses()
    {
        startModule();
        // The sleep counter below finds the thread by this name.
        worker->setObjectName("pralu21lost");
        worker->pollInterval = 0;
        raise(3);
        worker->start();
        QTRY_VERIFY_WITH_TIMEOUT(!updates.isEmpty(), 10000);
        // Removes the line from under the running worker.
        peer.endSocat();
        QTRY_VERIFY_WITH_TIMEOUT(!drainedLogs().isEmpty(), 10000);
        // The worker sleeps at most twice in a failed pass: in its pause and
        // in a wait on the gone line. Ten sleeps hold three whole pauses and more.
        const qint64 sleeps = sleepsOfThread("pralu21lost");
        QElapsedTimer clock;
        clock.start();
        QTRY_VERIFY_WITH_TIMEOUT(sleepsOfThread("pralu21lost") >= sleeps + 10, 30 * TimeoutMs);
        // Ten sleeps, at no more than two per pass, span at least three pauses of TimeoutMs, so
        // they take 3 * 1000 = 3000 ms or more.
        QVERIFY2(clock.elapsed() >= 3 * TimeoutMs, qPrintable(QString::number(clock.elapsed())));
        // There is still only one failure row, despite many failed passes.
        QCOMPARE(drainedLogs(), QStringList({QString::fromUtf8("2 Pralu-0021 1 获取AI通道值失败！")}));
    }

    void deletingBeforeASilentModuleAnswersTakesOneTimeoutAtMost()
    {
        // This silence has no function or count, so no request is ever answered.
        startModule(QJsonArray{QJsonObject{{"kind", "silence"}}});
        worker->readMax = true;
        worker->readMin = true;
        for (int code : {100, 3, 4, 5})
            raise(code);
        worker->start();
        QTRY_VERIFY(!seen().isEmpty());
        QElapsedTimer clock;
        clock.start();
        // Destroying the worker waits for it, and a request in flight may cost it one time-out.
        worker.reset();
        // The bound is 2 * 1000 + 500 = 2500 ms.
        QVERIFY2(clock.elapsed() < 2 * TimeoutMs + 500, qPrintable(QString::number(clock.elapsed())));
    }

    void intervalComesFromTheBoardRecord_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("interval");
        QTest::newRow("1000 ms") << 1000 << 1000;
        // A stored 0 becomes an interval of 1.
        QTest::newRow("0 would spin") << 0 << 1;
    }
    void intervalComesFromTheBoardRecord()
    {
        QFETCH(int, stored);
        QFETCH(int, interval);
        // No context or mutex is given: the worker is never started, and only its handling of code
        // 600 is checked.
        worker = std::make_unique<CPralu21Thread>(nullptr, Port, 1, nullptr, "0021");
        // Code 600 takes the interval from the board record under this port and key.
        g_comBoardMap[Port][serialBoardKey(1, "0021")].pollInterval = stored;
        raise(600);
        // Compared right after the emit, with no wait.
        QCOMPARE(worker->pollInterval.load(), interval);
        // Cleared so the record does not reach later tests.
        g_comBoardMap.clear();
    }

    void packetsShowTheExactFrames()
    {
        startModule();
        g_showPackets = true;
        raise(2);
        worker->start();
        QTRY_COMPARE(updates, QList<int>({2}));
        QStringList packets;
        for (const LogEntry& row : g_packetQueue.takeAll())
            packets << row.cells.join("|");
        // The request reads one register at 0x0202 = 514 from unit 1 with function 3. The reply
        // holds byte count 2 and the value 0x0032 = 50, the same 50 that code 2 reports. The last
        // two bytes of each frame are the CRC.
        QCOMPARE(packets, QStringList({Port + "|S| 01 03 02 02 00 01 24 72", Port + "|R| 01 03 02 00 32 39 91"}));
    }
};

QTEST_GUILESS_MAIN(TestCPralu21Thread)
#include "tst_cpralu21thread.moc"
