#include "eventloopwait.h"
#include "guiprobe.h"

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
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

    // What the probe may miss of a sleep or add to it, bounded on the faults
    // these rows catch rather than on the probe's error: one that misses half
    // a wait counts 300 ms of a 600 ms sleep, one that takes all time for
    // sleep counts a 300 ms busy loop in full. A loaded machine was seen to
    // add up to 87 ms to a sleep. Neither fault grows in a slower build, so
    // neither do the bounds.
    static constexpr qint64 MissedMs = 150;
    static constexpr qint64 AddedMs = 200;

private slots:
    void countsOnlyWhatHoldsTheThread_data()
    {
        QTest::addColumn<Slot>("slot");
        QTest::addColumn<int>("sleptMs");
        QTest::addColumn<bool>("judgedAtOnce");
        const Slot sleep([] { QThread::msleep(600); });
        QTest::newRow("sleep in a slot") << sleep << 600 << false;
        QTest::newRow("socket wait in a slot") << Slot([] {
            int pair[2];
            QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
            pollfd silent{pair[0], POLLIN, 0};
            QCOMPARE(::poll(&silent, 1, 600), 0);
            ::close(pair[0]);
            ::close(pair[1]);
        }) << 600 << false;
        // Given up after 600 ms while another thread holds it. The other
        // thread's start and end are waited for busily: only the lock's wait
        // is sleep, however late that thread gets a core.
        QTest::newRow("lock held elsewhere in a slot") << Slot([] {
            std::timed_mutex lock;
            std::atomic<bool> held{false};
            std::atomic<bool> done{false};
            std::promise<void> release;
            std::thread holder([&] {
                lock.lock();
                held = true;
                release.get_future().wait();
                lock.unlock();
                done = true;
            });
            while (!held) {
            }
            const bool taken = lock.try_lock_for(std::chrono::milliseconds(600));
            release.set_value();
            while (!done) {
            }
            holder.join();
            QVERIFY(!taken);
        }) << 600 << false;
        // Holding a core, or waiting for one on a loaded machine, is no sleep.
        const Slot busy([] {
            QElapsedTimer spinning;
            spinning.start();
            while (spinning.elapsed() < 300) {
            }
        });
        QTest::newRow("busy loop in a slot") << busy << 0 << false;
        // Timers fire late on a loaded machine; the loop sleeps meanwhile,
        // about a tick each time, which is not the program holding the thread.
        QTest::newRow("idle event loop") << Slot() << 0 << false;
        // A call the test makes itself, outside the event loop, read at once
        // with no tick after it: as a test calls a window's slot and judges.
        QTest::newRow("sleep in a call, judged at once") << sleep << 600 << true;
        QTest::newRow("busy loop in a call, judged at once") << busy << 0 << true;
    }

    // The window's tests bound the blocked time in milliseconds, so the probe
    // must count a sleep in full. Its own error (the edges of a sleep
    // between samples, the scheduler's figures there, the watched thread's
    // wait for a core as it goes to sleep or wakes) stays well inside the
    // bounds.
    void countsOnlyWhatHoldsTheThread()
    {
        QFETCH(Slot, slot);
        QFETCH(int, sleptMs);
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
        const qint64 blocked = probe.longestBlockedMs();
        qInfo() << "blocked at most" << blocked << "ms, longest gap" << probe.longestWaitMs() << "ms";
        QVERIFY2(blocked >= sleptMs - MissedMs, qPrintable(QString::number(blocked)));
        QVERIFY2(blocked <= sleptMs + AddedMs, qPrintable(QString::number(blocked)));
    }
};

QTEST_MAIN(TestGuiProbe)
#include "tst_guiprobe.moc"
