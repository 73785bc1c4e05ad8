#include "app/globals.h"
#include "comm/registries.h"
#include "comm/tcpserver.h"
#include "comm/wrapperlibmodbus.h"
#include "dialinmodule.h"
#include "modbuspeer.h"
#include "panels/registermap/registermapthread.h"
#include "serverdialin.h"

#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

// The simulator answers within it on a loaded machine.
constexpr int TimeoutMs = 2000;
// Read to close a batch of requests in the peer's log.
constexpr int MarkerAddress = 60000;
const QJsonArray SilentAt40{QJsonObject{{"kind", "silence"}, {"address", 40}}};

QJsonObject unit()
{
    return QJsonObject{{"holding", QJsonObject{{"0", QJsonArray{11, 12}}, {"17", QJsonArray{112, 16}}}},
                       {"coils", QJsonObject{{"0", QJsonArray{1, 1, 1}}}},
                       {"discrete", QJsonObject{{"0", QJsonArray{0, 0, 1}}}}};
}

std::shared_ptr<RegisterMap> testMap()
{
    return buildRegisterMap({{"断偶状态", 2, 1, 3, 1},
                             {"模拟量采集值", 3, 1, 2, 0},
                             {"模拟量输入量程", 3, 18, 2, 0}});
}

QList<LogEntry> errorRows()
{
    QList<LogEntry> rows;
    for (const LogEntry& entry : g_logQueue.takeAll()) {
        if (entry.kind == 2)
            rows << entry;
    }
    return rows;
}

QStringList keysOf(const QSignalSpy& spy)
{
    QStringList keys;
    for (const QList<QVariant>& report : spy)
        keys << QString("%1_%2").arg(report[3].toInt()).arg(report[2].toInt());
    return keys;
}

// The last cells of the rows, in order.
QStringList texts(const QVector<LogEntry>& rows)
{
    QStringList cells;
    for (const LogEntry& row : rows)
        cells << row.cells.last();
    return cells;
}

} // namespace

// dialin_peer.py dialled in to a TcpServer of the test's own loopback
// address, with coils 0-15 on and only discrete input 2 on.
struct DialledInModule
{
    TcpServer server;
    DialInModule peer;
    ServerDialIn where;
    QString key;
    QString clientKey;

    ~DialledInModule()
    {
        peer.stop();
        g_tcpServerMap.clear();
        g_tcpServerBoardMap.clear();
    }

    bool start()
    {
        if (!dialInToServer(server, peer, {"--coils", "0=1111111111111111", "--discrete", "0=0010000000000000"},
                            &where))
            return false;
        key = where.serverAddress + "_" + QString::number(where.serverPort);
        clientKey = where.remoteAddress + "_" + QString::number(where.remotePort);
        return true;
    }

    std::unique_ptr<RegisterMapThread> worker(const std::shared_ptr<RegisterMap>& map)
    {
        auto worker = std::make_unique<RegisterMapThread>();
        worker->setupRemote(g_tcpServerBoardMap[key][clientKey].relay, 1, map, "Zemko-62", where.remoteAddress);
        return worker;
    }
};

class TestRegisterMapThread : public QObject
{
    Q_OBJECT

    ModbusPeer peer;
    std::unique_ptr<WrapperLibModbus> master;

    // Every request logged so far, once a marker read after them showed.
    QList<QJsonObject> allRequests()
    {
        if (!peer.syncLog(*master, 1, MarkerAddress))
            return {};
        return peer.requests();
    }
    // The requests logged from `from` on to address `address`.
    QList<QJsonObject> requestsTo(int address, int from)
    {
        QList<QJsonObject> found;
        const QList<QJsonObject> requests = peer.requests();
        for (int i = from; i < requests.size(); ++i)
            if (requests[i]["address"].toInt() == address)
                found << requests[i];
        return found;
    }

    std::unique_ptr<RegisterMapThread> directWorker(const std::shared_ptr<RegisterMap>& map)
    {
        auto worker = std::make_unique<RegisterMapThread>();
        worker->setup(master->ctx, 1, master->mutex, map, "Zemko-62", "127.0.0.1");
        return worker;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(peer.start("tcp", QJsonObject{{"1", unit()}}, SilentAt40));
        master = std::make_unique<WrapperLibModbus>();
        QCOMPARE(openPeerMaster(*master, peer, "tcp", TimeoutMs), 0);
    }

    void init() { g_logQueue.takeAll(); }

    // Discrete inputs come with function 2, not as coils, and every item is
    // visited in key order.
    void passReadsEachRequestedItemInKeyOrder()
    {
        auto map = testMap();
        auto worker = directWorker(map);
        QSignalSpy reports(worker.get(), &RegisterMapThread::sigUpdateBoard);
        for (const auto& item : *map)
            item->setReadRequest(1, 0);
        worker->start();
        QTRY_COMPARE(reports.count(), 3);
        QCOMPARE(keysOf(reports), (QStringList{"2_1", "3_1", "3_18"}));
        QCOMPARE(reports.first()[0].toString(), QString());
        QCOMPARE(reports.first()[1].toInt(), 1);
        QCOMPARE(map->value("2_1")->value(2), quint16(1));
        QCOMPARE(map->value("2_1")->value(0), quint16(0));
        QCOMPARE(map->value("3_18")->value(0), quint16(112));
        const QList<QJsonObject> requests = allRequests();
        QCOMPARE(requests.value(requests.size() - 4)["function"].toInt(), 2);
        QVERIFY(errorRows().isEmpty());
    }

    // The first failed transfer already names board and address.
    void failedTransferLogsTheItemLabel()
    {
        auto map = buildRegisterMap({{"DO报警绑定通道", 3, 41, 2, 0}});
        auto worker = directWorker(map);
        master->setTimeout(200);
        map->value("3_41")->setReadRequest(1, 0);
        worker->start();
        QList<LogEntry> rows;
        QTRY_VERIFY((rows += errorRows()).size() == 1);
        QCOMPARE(rows.first().cells.mid(1), (QStringList{"Zemko-62", "127.0.0.1", "DO报警绑定通道"}));
        master->setTimeout(TimeoutMs);
    }

    // Stopping cuts a pass short: closing waits for the transfer in progress,
    // not for the silent items after it.
    void stopEndsThePassAtTheNextItem()
    {
        QVector<RegisterBlock> blocks;
        QJsonArray silent;
        for (int address = 41; address <= 45; ++address) {
            blocks.append({"DO报警值", 3, address, 1, 0});
            silent.append(QJsonObject{{"kind", "silence"}, {"address", address - 1}});
        }
        QVERIFY(peer.setFaults(silent));
        auto map = buildRegisterMap(blocks);
        auto worker = directWorker(map);
        const int timeoutMs = 1000;
        master->setTimeout(timeoutMs);
        for (const auto& item : *map)
            item->setReadRequest(1, 0);
        const int from = allRequests().size();
        worker->start();
        QTRY_COMPARE(requestsTo(40, from).size(), 1);
        worker.reset();
        // Everything the worker sent before it ended is logged before the marker.
        QVERIFY(!allRequests().isEmpty());
        QVERIFY(requestsTo(41, from).isEmpty());
        QVERIFY(peer.setFaults(SilentAt40));
        master->setTimeout(TimeoutMs);
    }

    // A change staged while the write of an earlier one is on the wire is
    // written by the next visit.
    void aChangeDuringAWriteIsWrittenNext()
    {
        QVERIFY(peer.setFaults(QJsonArray{
            QJsonObject{{"kind", "delay"}, {"function", 16}, {"address", 17}, {"ms", 500}, {"times", 1}}}));
        auto map = testMap();
        RegisterItem& ranges = *map->value("3_18");
        auto worker = directWorker(map);
        const int from = allRequests().size();
        ranges.stage(0, 21);
        ranges.stage(1, 22);
        ranges.setWriteRequest(1, 0);
        worker->start();
        QTRY_COMPARE(requestsTo(17, from).size(), 1);
        ranges.stage(0, 31);
        ranges.setWriteRequest(1, 0);
        QTRY_COMPARE(requestsTo(17, from).size(), 2);
        QCOMPARE(requestsTo(17, from)[0]["values"].toArray(), (QJsonArray{21, 22}));
        QCOMPARE(requestsTo(17, from)[1]["values"].toArray(), (QJsonArray{31, 22}));
        QVERIFY(peer.setFaults(SilentAt40));
    }

    void newIntervalAppliesAfterCode700()
    {
        auto map = testMap();
        auto worker = directWorker(map);
        QSignalSpy reports(worker.get(), &RegisterMapThread::sigUpdateBoard);
        map->value("3_1")->setReadRequest(1, 1);
        worker->setPollInterval(10);
        emit worker->sigQuerySetup("127.0.0.1", 502, "Zemko-62", 1, 700);
        const int from = allRequests().size();
        worker->start();
        QTRY_VERIFY_WITH_TIMEOUT(reports.count() >= 20, 60000);
        worker.reset();
        // The simulator's clock: at 500 ms a pass no gap would be shorter
        // than 500 ms; a loaded machine may stretch a few of the 10 ms ones.
        QList<int> gaps;
        allRequests();
        const QList<QJsonObject> reads = requestsTo(0, from);
        for (int i = 1; i < reads.size(); ++i)
            gaps << reads[i]["t"].toInt() - reads[i - 1]["t"].toInt();
        std::sort(gaps.begin(), gaps.end());
        QVERIFY(gaps.size() >= 19);
        QVERIFY2(gaps.at(gaps.size() / 2) < 250, qPrintable(QString::number(gaps.at(gaps.size() / 2))));
    }

    // A module that refuses everything at interval 0: the worker waits the
    // response time-out between failed passes instead of spinning, tells each
    // item's failure once and its recovery once.
    void failingModuleCostsNoCpuAndOneRowPerItem()
    {
        auto map = testMap();
        auto worker = directWorker(map);
        for (const auto& item : *map)
            item->setReadRequest(1, 1);
        worker->setPollInterval(0);
        emit worker->sigQuerySetup("127.0.0.1", 502, "Zemko-62", 1, 700);
        QVERIFY(peer.setFaults({QJsonObject{{"kind", "exception"}}}));
        worker->start();
        QVector<LogEntry> rows;
        QTRY_VERIFY((rows += g_logQueue.takeAll()).size() >= 3);
        // A pass of three refused reads, then a pause of a time-out: two
        // time-outs of the peer's log hold three passes at most, where a
        // worker that spins would send hundreds.
        const QList<QJsonObject> failing = requestsOverSpan(peer, peer.requests().size(), 2 * TimeoutMs,
                                                            20 * TimeoutMs);
        QVERIFY(!failing.isEmpty());
        QVERIFY2(failing.size() <= 3 * 3, qPrintable(QString::number(failing.size())));
        rows += g_logQueue.takeAll();
        QCOMPARE(texts(rows), (QStringList{"断偶状态", "模拟量采集值", "模拟量输入量程"}));

        QVERIFY(peer.setFaults(QJsonArray{QJsonObject{{"kind", "silence"}, {"address", 40}}}));
        rows.clear();
        QTRY_VERIFY((rows += g_logQueue.takeAll()).size() >= 3);
        QTRY_VERIFY(map->value("3_18")->known(0));
        worker.reset();
        rows += g_logQueue.takeAll();
        // One row per item; the fault may change in the middle of a pass, so
        // a later item can recover first.
        QStringList recovered = texts(rows);
        recovered.sort();
        QStringList expected{"断偶状态恢复正常", "模拟量采集值恢复正常", "模拟量输入量程恢复正常"};
        expected.sort();
        QCOMPARE(recovered, expected);
    }

    // Remote road: the relay serves every function, discrete inputs as
    // function 2 (the coils are all on, only input 2 is).
    void remoteRoadGoesThroughTheRelay()
    {
        DialledInModule module;
        QVERIFY(module.start());
        auto map = buildRegisterMap({{"DO状态", 1, 1, 16, 1}, {"断偶状态", 2, 1, 16, 1}});
        auto worker = module.worker(map);
        QSignalSpy reports(worker.get(), &RegisterMapThread::sigUpdateBoard);
        for (const auto& item : *map)
            item->setReadRequest(1, 0);
        worker->start();
        QTRY_COMPARE(reports.count(), 2);
        for (int i = 0; i < 16; ++i) {
            QCOMPARE(map->value("1_1")->value(i), quint16(1));
            QCOMPARE(map->value("2_1")->value(i), quint16(i == 2));
        }
        QVERIFY(errorRows().isEmpty());
    }

    // The worker holds the relay state, so a registry entry that goes while it
    // polls (its connection closed, as deleting it in the tree does) is not
    // made again; its requests fail with rows.
    void removedEntryIsNeverRecreated()
    {
        DialledInModule module;
        QVERIFY(module.start());
        auto map = buildRegisterMap({{"断偶状态", 2, 1, 16, 1}});
        auto worker = module.worker(map);
        map->value("2_1")->setReadRequest(1, 1);
        worker->start();
        QTRY_VERIFY(map->value("2_1")->known(0));
        g_tcpServerBoardMap[module.key][module.clientKey].connection->close();
        g_tcpServerBoardMap[module.key].remove(module.clientKey);
        QList<LogEntry> rows;
        QTRY_VERIFY((rows += errorRows()).size() >= 1);
        QCOMPARE(rows.first().cells.mid(1), (QStringList{"Zemko-62", module.where.remoteAddress, "断偶状态"}));
        QVERIFY(!g_tcpServerBoardMap[module.key].contains(module.clientKey));
    }

    // A module whose connection is gone keeps the remote road: every request
    // fails with a row, nothing runs on a missing context.
    void disconnectedModuleFailsEachRequest()
    {
        DialledInModule module;
        QVERIFY(module.start());
        auto map = buildRegisterMap({{"DO状态", 1, 18, 2, 1}, {"模拟量采集值", 3, 1, 16, 0}});
        module.peer.stop();
        QTRY_VERIFY(g_tcpServerBoardMap[module.key][module.clientKey].connection.isNull());
        auto worker = module.worker(map);
        for (const auto& item : *map)
            item->setReadRequest(1, 0);
        worker->start();
        QList<LogEntry> rows;
        QTRY_VERIFY((rows += errorRows()).size() == 2);
        QCOMPARE(rows.at(0).cells.last(), QString("DO状态"));
        QCOMPARE(rows.at(1).cells.last(), QString("模拟量采集值"));
    }
};

QTEST_MAIN(TestRegisterMapThread)
#include "tst_registermapthread.moc"
