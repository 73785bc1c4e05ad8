#include "comm/mbapframe.h"
#include "comm/relaysocket.h"
#include "comm/tcprequest.h"
#include "dialinpeer.h"
#include "threadsleeps.h"

#include <QElapsedTimer>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>

#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// What one exchange came to.
struct Outcome
{
    bool ok = false;
    QVector<quint16> registers;
    qint64 afterMs = -1; // since the exchange was started
};

const QStringList image{"--holding", "0=11,12", "--holding", "10=77,78"};
const char waiterName[] = "relaywaiter";

// A read of two registers.
Outcome read(RelaySocket& socket, int address, const std::atomic<bool>* keepWaiting = nullptr)
{
    Outcome outcome;
    QElapsedTimer clock;
    clock.start();
    QByteArray reply;
    outcome.ok = socket.exchange(tcpRequestFrame(3, address, 2), reply, 0, QString(), keepWaiting);
    outcome.afterMs = clock.elapsed();
    if (outcome.ok) {
        outcome.registers.resize(2);
        decodeRegisters(reply, 2, outcome.registers.data());
    }
    return outcome;
}

} // namespace

// The master of a dialled-in connection, against a real peer that dialled in
// to a loopback listener.
class TestRelaySocket : public QObject
{
    Q_OBJECT

    std::unique_ptr<DialInPeer> peer;
    std::unique_ptr<RelaySocket> socket;

    // Runs `call` on a thread of its own, to be waited for.
    static std::unique_ptr<QThread> startWaiter(const std::function<void()>& call)
    {
        std::unique_ptr<QThread> worker(QThread::create(call));
        worker->setObjectName(waiterName);
        worker->start();
        return worker;
    }

    bool startPeer(const QStringList& options)
    {
        peer = std::make_unique<DialInPeer>(image + options);
        if (!peer->start())
            return false;
        socket = std::make_unique<RelaySocket>(peer->takeDescriptor());
        return true;
    }

private slots:
    void cleanup()
    {
        socket.reset();
        peer.reset();
    }

    void outcomes_data()
    {
        QTest::addColumn<QStringList>("mode");
        QTest::addColumn<bool>("ok");
        QTest::newRow("answer") << QStringList{"--mode", "answer"} << true;
        QTest::newRow("300 ms late, within the time-out") << QStringList{"--mode", "late", "--delay-ms", "300"} << true;
        QTest::newRow("reply split over 300 ms") << QStringList{"--mode", "split", "--delay-ms", "300"} << true;
        QTest::newRow("exception") << QStringList{"--mode", "exception"} << false;
        QTest::newRow("silent") << QStringList{"--mode", "silent"} << false;
    }

    void outcomes()
    {
        QFETCH(QStringList, mode);
        QFETCH(bool, ok);
        QVERIFY2(startPeer(mode), qPrintable(peer->errorText()));
        QCOMPARE(socket->peerAddress(), QString("127.0.0.1"));
        QVERIFY(socket->peerPort() > 0);
        const Outcome outcome = read(*socket, 0);
        QCOMPARE(outcome.ok, ok);
        QCOMPARE(outcome.registers, ok ? (QVector<quint16>{11, 12}) : QVector<quint16>());
        if (mode.contains("silent"))
            QVERIFY2(outcome.afterMs >= tcpResponseTimeoutMs - 10, qPrintable(QString::number(outcome.afterMs)));
    }

    // A reply that comes after its exchange failed is skipped by its
    // transaction id; the next exchange takes only its own.
    void lateReplyToAnEarlierRequestIsSkipped()
    {
        // The peer holds the first reply back until the second request has
        // come, so it arrives while the second exchange waits.
        QVERIFY2(startPeer({"--mode", "held", "--faulty", "1"}), qPrintable(peer->errorText()));
        QVERIFY(!read(*socket, 0).ok);
        const Outcome second = read(*socket, 10);
        QVERIFY(second.ok);
        QCOMPARE(second.registers, (QVector<quint16>{77, 78}));
        QCOMPARE(peer->waitForRequests(2).size(), 2);
    }

    // A worker being stopped wakes its exchange: it fails before its
    // time-out; an interrupt while the worker goes on is no failure.
    void interruptEndsTheWaitOfAStoppedWorker()
    {
        // The stopped worker's read (address 10) is never answered.
        QVERIFY2(startPeer({"--faults", R"([{"kind": "silence", "address": 10}])"}), qPrintable(peer->errorText()));
        std::atomic<bool> keepWaiting{true};
        QVERIFY(read(*socket, 0, &keepWaiting).ok);
        // Each interrupt is taken by the exchange after it. On a busy machine
        // the peer can miss the time-out now and then: that exchange fails,
        // but only once the time-out is over, never cut short by the interrupt.
        Outcome goingOn;
        for (int attempt = 0; attempt < 20 && !goingOn.ok; ++attempt) {
            socket->interrupt();
            goingOn = read(*socket, 0, &keepWaiting);
            QVERIFY2(goingOn.ok || goingOn.afterMs >= tcpResponseTimeoutMs - 10,
                     qPrintable(QString::number(goingOn.afterMs)));
        }
        QVERIFY(goingOn.ok);

        // A stop that comes once the time-out is half over shows nothing on a
        // busy machine (the exchange may end by its time-out first): again.
        bool stoppedInTime = false;
        for (int attempt = 0; attempt < 20 && !stoppedInTime; ++attempt) {
            keepWaiting = true;
            Outcome stopped;
            QElapsedTimer sinceStart;
            sinceStart.start();
            const std::unique_ptr<QThread> worker = startWaiter([&] { stopped = read(*socket, 10, &keepWaiting); });
            QTRY_VERIFY_WITH_TIMEOUT(threadWaitsInPoll(waiterName), 10000);
            stoppedInTime = sinceStart.elapsed() < tcpResponseTimeoutMs / 2;
            keepWaiting = false;
            socket->interrupt();
            QVERIFY(worker->wait(5000));
            QVERIFY(!stopped.ok);
            if (stoppedInTime)
                QVERIFY2(stopped.afterMs < tcpResponseTimeoutMs, qPrintable(QString::number(stopped.afterMs)));
        }
        QVERIFY(stoppedInTime);
    }

    void badFramesCostOnlyTheirOwnExchange_data()
    {
        QTest::addColumn<QStringList>("mode");
        QTest::addColumn<int>("mostFailed");
        QTest::newRow("two stray bytes after every reply") << QStringList{"--mode", "trailing"} << 0;
        QTest::newRow("one length field 3 bytes too long") << QStringList{"--mode", "overlong", "--faulty", "1"} << 1;
        QTest::newRow("one unsolicited header") << QStringList{"--mode", "unsolicited", "--faulty", "1"} << 1;
        QTest::newRow("one header claiming 254 bytes that never come")
            << QStringList{"--mode", "claim", "--faulty", "1"} << 1;
    }

    // What a bad frame leaves on the connection never reaches the next
    // exchange: each starts clean.
    void badFramesCostOnlyTheirOwnExchange()
    {
        QFETCH(QStringList, mode);
        QFETCH(int, mostFailed);
        QVERIFY2(startPeer(mode), qPrintable(peer->errorText()));
        int failed = 0;
        for (int i = 0; i < 12; ++i) {
            const Outcome outcome = read(*socket, 0);
            if (!outcome.ok)
                ++failed;
            else
                QCOMPARE(outcome.registers, (QVector<quint16>{11, 12}));
        }
        QVERIFY2(failed <= mostFailed, qPrintable(QString::number(failed)));
        QCOMPARE(peer->waitForRequests(12).size(), 12);
    }

    // A module that lost power sends no FIN: the connection must end by
    // itself within about a minute, idle or with a request unanswered.
    void deadConnectionEndsWithinAMinute()
    {
        QVERIFY2(startPeer({}), qPrintable(peer->errorText()));
        auto option = [&](int level, int name) {
            int value = -1;
            socklen_t size = sizeof value;
            getsockopt(socket->descriptor(), level, name, &value, &size);
            return value;
        };
        QCOMPARE(option(SOL_SOCKET, SO_KEEPALIVE), 1);
        const int idle = option(IPPROTO_TCP, TCP_KEEPIDLE);
        const int interval = option(IPPROTO_TCP, TCP_KEEPINTVL);
        const int probes = option(IPPROTO_TCP, TCP_KEEPCNT);
        QVERIFY(idle > 0 && interval > 0 && probes > 0);
        QVERIFY2(idle + interval * probes <= 60, qPrintable(QString::number(idle + interval * probes)));
        const int userTimeout = option(IPPROTO_TCP, TCP_USER_TIMEOUT);
        QVERIFY2(userTimeout > 0 && userTimeout <= 60000, qPrintable(QString::number(userTimeout)));
    }

    // A stop that lands while the request cannot leave (the peer reads
    // nothing and the send buffer is full) ends the exchange at once.
    void stopEndsAStalledSend()
    {
        int ends[2];
        QCOMPARE(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends), 0);
        const char filler[4096] = {};
        while (send(ends[0], filler, sizeof filler, MSG_NOSIGNAL) > 0) {
        }
        QCOMPARE(errno, EAGAIN);
        socket = std::make_unique<RelaySocket>(ends[0]);
        std::atomic<bool> keepWaiting{true};
        Outcome stalled;
        const std::unique_ptr<QThread> worker = startWaiter([&] { stalled = read(*socket, 0, &keepWaiting); });
        QTRY_VERIFY_WITH_TIMEOUT(threadWaitsInPoll(waiterName), 10000);
        keepWaiting = false;
        socket->interrupt();
        QVERIFY(worker->wait(5000));
        close(ends[1]);
        QVERIFY(!stalled.ok);
        QVERIFY2(stalled.afterMs < tcpResponseTimeoutMs, qPrintable(QString::number(stalled.afterMs)));
    }

    void endedConnectionFailsTheExchange_data()
    {
        QTest::addColumn<bool>("byPeer");
        QTest::newRow("the peer closes") << true;
        QTest::newRow("shut down here") << false;
    }

    // The exchange under way fails when the connection ends, and later ones
    // at once.
    void endedConnectionFailsTheExchange()
    {
        QFETCH(bool, byPeer);
        QVERIFY2(startPeer({"--mode", "silent"}), qPrintable(peer->errorText()));
        QVERIFY(socket->isOpen());
        Outcome pending;
        const std::unique_ptr<QThread> worker = startWaiter([&] { pending = read(*socket, 0); });
        QTRY_VERIFY_WITH_TIMEOUT(threadWaitsInPoll(waiterName), 10000);
        if (byPeer)
            peer.reset(); // the peer process ends, and its connection with it
        else
            socket->shutDown();
        QVERIFY(worker->wait(5000));
        QVERIFY(!pending.ok);
        QVERIFY2(pending.afterMs < tcpResponseTimeoutMs, qPrintable(QString::number(pending.afterMs)));
        QVERIFY(!socket->isOpen());
        const Outcome after = read(*socket, 0);
        QVERIFY(!after.ok);
        QVERIFY(after.afterMs < 50);
    }
};

QTEST_GUILESS_MAIN(TestRelaySocket)
#include "tst_relaysocket.moc"
