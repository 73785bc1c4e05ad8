#include "comm/reportqueue.h"

#include <QtTest>

#include <thread>

// The worker's reports reach the GUI thread complete and in order, however
// fast they come.
class TestReportQueue : public QObject
{
    Q_OBJECT

private slots:
    void everyReportArrivesInOrderInTheGuiThread()
    {
        ReportQueue queue;
        QVector<QPair<int, int>> received;
        bool allInGuiThread = true;
        connect(&queue, &ReportQueue::report, this, [&](int address, int area) {
            received.append({address, area});
            allInGuiThread = allInGuiThread && QThread::currentThread() == thread();
        });
        constexpr int Bursts = 50;
        constexpr int PerBurst = 200;
        std::thread worker([&] {
            for (int burst = 0; burst < Bursts; ++burst) {
                for (int n = 0; n < PerBurst; ++n)
                    queue.push(burst * PerBurst + n, 3);
                // A quiet spell between bursts, so both the first post and
                // the collecting timer carry reports.
                std::this_thread::sleep_for(std::chrono::milliseconds(burst % 3));
            }
        });
        QTRY_COMPARE_WITH_TIMEOUT(received.size(), Bursts * PerBurst, 10000);
        worker.join();
        QTest::qWait(20);
        QCOMPARE(received.size(), Bursts * PerBurst);
        for (int i = 0; i < received.size(); ++i)
            QCOMPARE(received.at(i).first, i);
        QVERIFY(allInGuiThread);
    }

    // A report after the queue went quiet is posted again, not left waiting.
    void aReportAfterAQuietSpellArrives()
    {
        ReportQueue queue;
        QSignalSpy spy(&queue, &ReportQueue::report);
        queue.push(1, 2);
        QTRY_COMPARE(spy.count(), 1);
        QTest::qWait(20);
        queue.push(2, 2);
        QTRY_COMPARE(spy.count(), 2);
        QCOMPARE(spy.last().at(0).toInt(), 2);
    }

    // A receiver may end the queue's owner in the middle of a batch.
    void aReceiverMayDeleteTheQueue()
    {
        auto* queue = new ReportQueue;
        QPointer<ReportQueue> alive(queue);
        int received = 0;
        connect(queue, &ReportQueue::report, this, [&] {
            ++received;
            delete queue;
        });
        for (int n = 0; n < 5; ++n)
            queue->push(n, 3);
        QTRY_VERIFY(!alive);
        QTest::qWait(10);
        QCOMPARE(received, 1);
    }
};

QTEST_GUILESS_MAIN(TestReportQueue)
#include "tst_reportqueue.moc"
