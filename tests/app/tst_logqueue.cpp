/*
 * Tests the global log and packet queues: the cells built by addLog, addBoardLog and addPacket,
 * and that rows from eight concurrent producers are neither lost nor reordered within a thread
 * while the main thread drains the queue.
 */
#include "app/applog.h"
#include "app/globals.h"

#include <QRegularExpression>
#include <QThread>
#include <QtTest>

#include <memory>
#include <vector>

class TestLogQueue : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Both queues are emptied so each test sees only its own rows.
        g_logQueue.takeAll();
        g_packetQueue.takeAll();
    }

    void rowLayouts()
    {
        addLog(1, "name", "addr", "text");
        addBoardLog(0, "0021", 5, "found");
        const QVector<LogEntry> logs = g_logQueue.takeAll();
        QCOMPARE(logs.size(), 2);
        QCOMPARE(logs[0].kind, 1);
        // Cell 0 is a timestamp in the form yyyy/MM/dd hh:mm:ss.
        QVERIFY(QRegularExpression(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d$)").match(logs[0].cells[0]).hasMatch());
        QCOMPARE(logs[0].cells.mid(1), QStringList({"name", "addr", "text"}));
        // addBoardLog puts a prefix before the id and writes the number as text.
        QCOMPARE(logs[1].cells.mid(1), QStringList({"Pralu-0021", "5", "found"}));

        addPacket(0, "tag", " 01 03");
        addPacket(1, "tag", " 01 83");
        const QVector<LogEntry> packets = g_packetQueue.takeAll();
        // Direction 0 gives "S" and 1 gives "R"; packets never reach the log queue.
        QCOMPARE(packets[0].cells, QStringList({"tag", "S", " 01 03"}));
        QCOMPARE(packets[1].cells, QStringList({"tag", "R", " 01 83"}));
        QVERIFY(g_logQueue.takeAll().isEmpty());
    }

    void manyThreadsLoseNothingAndKeepTheirOrder()
    {
        const int threads = 8;
        const int rowsEach = 5000;
        std::vector<std::unique_ptr<QThread>> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back(QThread::create([t] {
                for (int i = 0; i < rowsEach; ++i)
                    addLog(0, QString::number(t), QString::number(i), {});
            }));
        }
        QVector<LogEntry> drained;
        for (auto& worker : workers)
            worker->start();
        // Drain while producers run, as the main window's timer does.
        bool running = true;
        // The loop stops only in a pass where every worker's one-millisecond wait succeeds.
        while (running) {
            drained += g_logQueue.takeAll();
            running = false;
            for (auto& worker : workers)
                running = running || !worker->wait(1);
        }
        // A final drain collects rows added after the last pass of the loop.
        drained += g_logQueue.takeAll();

        QCOMPARE(drained.size(), threads * rowsEach);
        QVector<int> next(threads, 0);
        for (const LogEntry& entry : drained) {
            const int t = entry.cells[1].toInt();
            // Within each thread, numbers must arrive as 0, 1, 2 and so on, which proves both that
            // nothing was lost and that order was kept.
            QCOMPARE(entry.cells[2].toInt(), next[t]);
            ++next[t];
        }
    }
};

QTEST_GUILESS_MAIN(TestLogQueue)
#include "tst_logqueue.moc"
