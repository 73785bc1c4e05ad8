#include "eventloopwait.h"
#include "guiprobe.h"

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <future>
#include <mutex>
#include <thread>

using Slot = std::function<void()>;
Q_DECLARE_METATYPE(Slot)

// The probe that judges whether the window is held must see a slot that
// blocks, and must not blame the event loop's own sleep for it.
class TestGuiProbe : public QObject
{
    Q_OBJECT

private slots:
    void countsOnlyWhatHoldsTheThread_data()
    {
        QTest::addColumn<Slot>("slot");
        QTest::addColumn<int>("atLeastMs");
        QTest::addColumn<int>("belowMs");
        QTest::addColumn<bool>("judgedAtOnce");
        // Twice the least the probe must count: on a busy machine its sampler
        // may get a core late at either edge of the wait.
        const Slot sleep([] { QThread::msleep(600); });
        QTest::newRow("sleep in a slot") << sleep << 250 << 1000 << false;
        QTest::newRow("socket wait in a slot") << Slot([] {
            int pair[2];
            QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
            pollfd silent{pair[0], POLLIN, 0};
            QCOMPARE(::poll(&silent, 1, 600), 0);
            ::close(pair[0]);
            ::close(pair[1]);
        }) << 250 << 1000 << false;
        // Held twice as long as the sleep above: woken by the promise, the
        // thread may wait for a core a while before it waits on the lock.
        QTest::newRow("lock held elsewhere in a slot") << Slot([] {
            std::mutex lock;
            std::promise<void> held;
            std::thread holder([&] {
                const std::lock_guard<std::mutex> hold(lock);
                held.set_value();
                QThread::msleep(1200);
            });
            held.get_future().wait();
            lock.lock();
            lock.unlock();
            holder.join();
        }) << 250 << 3000 << false;
        // Holding a core, or waiting for one on a loaded machine, is no sleep.
        // What is left is the probe's own error: the edges of the loop's
        // sleeps between samples, a page read back from a busy disk, a few
        // milliseconds; well under the 100 ms the window's tests allow, and
        // far under the loop's 300 ms, most of them spent waiting for a core
        // when every core is busy.
        const Slot busy([] {
            QElapsedTimer spinning;
            spinning.start();
            while (spinning.elapsed() < 300) {
            }
        });
        QTest::newRow("busy loop in a slot") << busy << 0 << 50 << false;
        // Timers fire late on a loaded machine; the loop sleeps meanwhile,
        // about a tick each time, which is not the program holding the thread.
        QTest::newRow("idle event loop") << Slot() << 0 << 50 << false;
        // A call the test makes itself, outside the event loop, read at once
        // with no tick after it: as a test calls a window's slot and judges.
        QTest::newRow("sleep in a call, judged at once") << sleep << 250 << 1000 << true;
        QTest::newRow("busy loop in a call, judged at once") << busy << 0 << 50 << true;
    }

    void countsOnlyWhatHoldsTheThread()
    {
        QFETCH(Slot, slot);
        QFETCH(int, atLeastMs);
        QFETCH(int, belowMs);
        QFETCH(bool, judgedAtOnce);
        GuiProbe probe;
        if (judgedAtOnce) {
            slot();
        } else {
            bool ran = false;
            QTimer::singleShot(0, [&] {
                if (slot)
                    slot();
                ran = true;
            });
            QVERIFY(waitInEventLoop([&] { return ran; }, 10000));
            // The tick after the slot judges it; idle on for a hundred ticks.
            const int ticked = probe.ticks();
            QVERIFY(waitInEventLoop([&] { return probe.ticks() >= ticked + 100; }, 60000));
        }
        qInfo() << "blocked at most" << probe.longestBlockedMs() << "ms, longest gap" << probe.longestWaitMs() << "ms";
        QVERIFY2(probe.longestBlockedMs() >= atLeastMs, qPrintable(QString::number(probe.longestBlockedMs())));
        QVERIFY2(probe.longestBlockedMs() < belowMs, qPrintable(QString::number(probe.longestBlockedMs())));
    }
};

QTEST_MAIN(TestGuiProbe)
#include "tst_guiprobe.moc"
