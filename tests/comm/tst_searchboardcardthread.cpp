#include "app/globals.h"
#include "comm/boardtexts.h"
#include "comm/registries.h"
#include "comm/searchboardcardthread.h"
#include "comm/wrapperlibmodbus.h"
#include "logrows.h"
#include "modbuspeer.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

const QString Port = "COM7";
// A time-out the simulator meets on a loaded machine. It costs no time:
// every id answers, the ids without a board belong to other devices, which
// refuse at once.
constexpr int TimeoutMs = 10000;
constexpr int MarkerAddress = 60000;

QJsonObject board(int model, int suffix)
{
    return QJsonObject{{"holding", QJsonObject{{"128", QJsonArray{model, suffix}},
                                               {"2000", QJsonArray{0x4142, 0}}}}};
}

} // namespace

class TestSearchBoardCardThread : public QObject
{
    Q_OBJECT

    ModbusPeer peer;
    std::unique_ptr<WrapperLibModbus> master;
    std::unique_ptr<SearchBoardCardThread> thread;

    // Requests the peer saw as "unit function address [values]".
    QStringList seen(int from)
    {
        QStringList out;
        const QList<QJsonObject> requests = peer.requests();
        for (int i = from; i < requests.size(); ++i) {
            const QJsonObject& r = requests[i];
            QString line = QString("%1 %2 %3").arg(r["unit"].toInt()).arg(r["function"].toInt()).arg(r["address"].toInt());
            if (r["values"].isArray())
                for (const QJsonValue& v : r["values"].toArray())
                    line += " " + QString::number(v.toInt());
            out << line;
        }
        return out;
    }

    // Requests served so far, once a marker read after them showed.
    QStringList servedSince(int from)
    {
        if (!peer.syncLog(*master, 1, MarkerAddress))
            return {"no marker"};
        QStringList lines = seen(from);
        lines.removeLast();
        return lines;
    }
    void waitUntilServed()
    {
        // At most one transaction per kind of request.
        QTRY_VERIFY_WITH_TIMEOUT(thread->readIdRequest != 1 && thread->readNameRequest != 1
                                     && thread->writeSettingsRequest != 1 && thread->restartRequest != 1
                                     && !thread->serving,
                                 4 * TimeoutMs);
    }

private slots:
    void initTestCase()
    {
        const QJsonObject boards{{"1", board(0x1234, 0x5200)}, {"5", board(0x00ab, 0x2041)},
                                 {"17", board(0x0021, 0)}};
        peer.setRefusingUnits(otherUnits(boards, 1, 20));
        QVERIFY(peer.start("rtu", boards));
    }

    void init()
    {
        master = std::make_unique<WrapperLibModbus>();
        QCOMPARE(openPeerMaster(*master, peer, "rtu", TimeoutMs), 0);
        thread = std::make_unique<SearchBoardCardThread>();
        QCOMPARE(thread->setup(master->ctx, Port, 1, master->mutex), 0);
        g_comBoardMap.clear();
        g_logQueue.takeAll();
    }

    void cleanup()
    {
        thread.reset();
        master.reset();
    }

    void modelTexts_data()
    {
        QTest::addColumn<int>("model");
        QTest::addColumn<int>("suffix");
        QTest::addColumn<QString>("text");
        QTest::newRow("suffix R") << 0x1234 << 0x5200 << "1234R";
        QTest::newRow("no suffix") << 0x1234 << 0 << "1234";
        QTest::newRow("trimmed") << 0x00ab << 0x2041 << "00abA";
    }

    void modelTexts()
    {
        QFETCH(int, model);
        QFETCH(int, suffix);
        QFETCH(QString, text);
        QCOMPARE(boardModelText(quint16(model), quint16(suffix)), text);
    }

    void nameTexts()
    {
        const quint16 ab[16] = {0x4142, 0};
        QCOMPARE(boardNameText(ab, 16), QString("AB"));
        quint16 full[16];
        std::fill(full, full + 16, quint16(0x4120));
        QCOMPARE(boardNameText(full, 16).size(), 32);
    }

    // A sweep over ids 1..20 asks each once and finds the boards at 1, 5 and
    // 17 once each, nothing at the ids of other devices.
    void sweepFindsEachBoardOnce()
    {
        QSignalSpy found(thread.get(), &SearchBoardCardThread::sigFindBoardCard);
        const int from = peer.requests().size();
        thread->start();
        QStringList asked;
        for (int id = 1; id <= 20; ++id) {
            emit thread->sigQuerySetup(Port, id, QString(), 1);
            waitUntilServed();
            asked << QString("%1 3 128").arg(id);
        }
        QCOMPARE(servedSince(from), asked);
        QCOMPARE(found.count(), 3);
        QCOMPARE(found[0], QVariantList({1, "1234R", Port}));
        QCOMPARE(found[1], QVariantList({5, "00abA", Port}));
        QCOMPARE(found[2], QVariantList({17, "0021", Port}));
    }

    // A sweep thread stopped and started again keeps serving, not one pass.
    void restartedThreadKeepsServing()
    {
        QSignalSpy found(thread.get(), &SearchBoardCardThread::sigFindBoardCard);
        thread->start();
        thread->stop();
        QCOMPARE(thread->setup(master->ctx, Port, 1, master->mutex), 0);
        thread->start();
        for (int id : {1, 5}) {
            emit thread->sigQuerySetup(Port, id, QString(), 1);
            // Taken once the read before it has been served.
            QTRY_COMPARE_WITH_TIMEOUT(thread->readIdRequest.load(), -1, 2 * TimeoutMs);
        }
        QTRY_COMPARE_WITH_TIMEOUT(found.count(), 2, 2 * TimeoutMs);
        QVERIFY(thread->isRunning());
    }

    void readName()
    {
        QSignalSpy found(thread.get(), &SearchBoardCardThread::sigFindBoardCard);
        thread->start();
        emit thread->sigQuerySetup(Port, 5, QString(), 5);
        QVERIFY(found.wait(2 * TimeoutMs));
        QCOMPARE(found[0], QVariantList({5, "AB", Port}));
    }

    // Requests sent together are served 1, 5, 2, 3, and the settings write
    // keeps its own board and values although a sweep request came after it.
    void requestsKeepTheirOwnTarget()
    {
        g_comBoardMap[Port][serialBoardKey(5, "00abA")].commRegs = {0, 0, 0, 0, 9, 3, 1};
        const int from = peer.requests().size();
        emit thread->sigQuerySetup(Port, 1, "00abA", 3);
        emit thread->sigQuerySetup(Port, 5, "00abA", 2);
        emit thread->sigQuerySetup(Port, 17, QString(), 5);
        emit thread->sigQuerySetup(Port, 1, QString(), 1);
        emit thread->sigQuerySetup(Port, 17, QString(), 4);
        thread->start();
        waitUntilServed();
        QCOMPARE(servedSince(from), QStringList({"1 3 128", "17 3 2000", "5 16 132 9 3 1", "1 3 515"}));
        QCOMPARE(logRowTexts(g_logQueue.takeAll()), QStringList({"0 Pralu-00abA 5 设置板卡参数成功", "0 Pralu-00abA 1 设置板卡重启成功"}));
    }

    // A settings write for a board without a record is refused; default
    // values would change the board's address and rate.
    void settingsWithoutRecordRefused()
    {
        const int from = peer.requests().size();
        emit thread->sigQuerySetup(Port, 5, "00abA", 2);
        QCOMPARE(thread->writeSettingsRequest.load(), -1);
        QVERIFY(!g_comBoardMap.contains(Port));
        QCOMPARE(logRowTexts(g_logQueue.takeAll()), QStringList({"2 Pralu-00abA 5 设置板卡参数失败！"}));
        // A restart is served last in a pass: a write left waiting would go first.
        thread->start();
        emit thread->sigQuerySetup(Port, 1, "00abA", 3);
        waitUntilServed();
        QCOMPARE(servedSince(from), QStringList({"1 3 515"}));
    }

    // A restart that gets no answer is logged as a failure.
    void failedRestartSaysSo()
    {
        master->setTimeout(300);
        thread->start();
        emit thread->sigQuerySetup(Port, 30, "0021", 3);
        QStringList logs;
        QTRY_VERIFY((logs += logRowTexts(g_logQueue.takeAll()), !logs.isEmpty()));
        QCOMPARE(logs, QStringList({"2 Pralu-0021 30 设置板卡重启失败！"}));
    }

    void retiredThreadReportsNothing_data()
    {
        QTest::addColumn<int>("query");
        QTest::newRow("settings write") << 2;
        QTest::newRow("restart") << 3;
    }

    // A thread retired while its request waits on a silent board: the board
    // and its line may be gone, so the failure it ends with is not logged.
    void retiredThreadReportsNothing()
    {
        QFETCH(int, query);
        master->setTimeout(1000);
        g_comBoardMap[Port][serialBoardKey(30, "0021")].commRegs = {0, 0, 0, 0, 9, 3, 1};
        thread->start();
        emit thread->sigQuerySetup(Port, 30, "0021", query);
        QTRY_VERIFY(thread->serving);
        thread->requestStop();
        QVERIFY(thread->wait(4 * TimeoutMs));
        QCOMPARE(logRowTexts(g_logQueue.takeAll()), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestSearchBoardCardThread)
#include "tst_searchboardcardthread.moc"
