/*
 * Checks that InterruptibleSleep::sleep returns true when it ran its full time and false when a
 * stop came first or was still pending, with rearm clearing a pending stop.
 */
#include "platform/interruptiblesleep.h"

#include <QtTest>

#include <thread>

// A worker at interval 0 sleeps for no time at all, yet a stop still ends it.
class TestInterruptibleSleep : public QObject
{
    Q_OBJECT

private slots:
    void sleepSaysWhetherItWasInterrupted_data()
    {
        QTest::addColumn<int>("ms");
        QTest::addColumn<bool>("interrupted");
        QTest::addColumn<bool>("rearmed");
        QTest::addColumn<bool>("result");
        QTest::newRow("0 ms") << 0 << false << false << true;
        QTest::newRow("0 ms after a stop") << 0 << true << false << false;
        QTest::newRow("0 ms, started again") << 0 << true << true << true;
        QTest::newRow("5 ms") << 5 << false << false << true;
        // A pending stop returns false without waiting at all, or this row would take an hour.
        QTest::newRow("an hour after a stop") << 3600000 << true << false << false;
    }
    void sleepSaysWhetherItWasInterrupted()
    {
        QFETCH(int, ms);
        QFETCH(bool, interrupted);
        QFETCH(bool, rearmed);
        QFETCH(bool, result);
        InterruptibleSleep sleep;
        if (interrupted)
            sleep.interrupt();
        if (rearmed)
            sleep.rearm();
        QCOMPARE(sleep.sleep(ms), result);
    }

    void interruptCutsASleepShort()
    {
        InterruptibleSleep sleep;
        // The timer fires from QTRY_VERIFY's event processing in this thread, while the other
        // thread is asleep.
        QTimer::singleShot(20, [&] { sleep.interrupt(); });
        bool result = true;
        std::thread sleeper([&] { result = sleep.sleep(3600000); });
        QTRY_VERIFY_WITH_TIMEOUT(!result, 5000);
        // Joined only after result reads false, so the sleeper has already returned.
        sleeper.join();
    }
};

QTEST_GUILESS_MAIN(TestInterruptibleSleep)
#include "tst_interruptiblesleep.moc"
