/*
 * Tests the relay functions that carry a worker's register and bit reads and writes over a
 * connection a module dialled in on. A peer helper process is started with preset holding
 * registers and coils, and its connected descriptor is wrapped in a RelaySocket and lent to a
 * RemoteRelayState; each transfer then goes through that state. The cases cover failing at once
 * when nothing is lent, one request per transfer, decoding into the caller's buffer, refusing
 * out-of-range counts without sending, and cutting a wait short when the worker is stopped.
 */
#include "comm/relaysocket.h"
#include "comm/remoterelay.h"
#include "dialinpeer.h"

#include <QElapsedTimer>
#include <QThread>
#include <QtTest>

#include <functional>
#include <memory>

using RelayTransfer = std::function<int(RemoteRelayState&, QVector<quint16>&, QVector<quint8>&)>;
// Registered so QTest data columns can carry the lambdas that choose which transfer a row runs.
Q_DECLARE_METATYPE(RelayTransfer)

// A worker's transactions through the relay of a module that dialled in,
// against a real peer on the lent connection.
class TestRemoteRelay : public QObject
{
    Q_OBJECT

    std::unique_ptr<DialInPeer> peer;

    bool lendPeer(RemoteRelayState& state, const QStringList& options)
    {
        // Holding registers 5..7 read 11, 12, 13 and coils 7..9 read 0, 1, 0, as
        // readsDecodeIntoTheCallersBuffer checks; the extra options choose how the peer behaves.
        peer = std::make_unique<DialInPeer>(QStringList{"--holding", "5=11,12,13", "--coils", "7=010"} + options);
        // On failure the peer object is kept, so the caller can still report its errorText.
        if (!peer->start())
            return false;
        // The peer's descriptor moves into a shared RelaySocket, which every later transfer on
        // this state goes over.
        lendRelaySocket(state, std::make_shared<RelaySocket>(peer->takeDescriptor()));
        return true;
    }

    // Shared rows for two tests: each runs one kind of transfer and gives the count a successful
    // run returns, the number of registers or bits moved.
    static void addTransfers()
    {
        QTest::addColumn<RelayTransfer>("transfer");
        QTest::addColumn<int>("done");
        QTest::newRow("read registers") << RelayTransfer([](RemoteRelayState& s, QVector<quint16>& r, QVector<quint8>&) {
            // Every caller sizes both buffers to 3, so a count of 3 fits them.
            return relayReadRegisters(s, 5, 3, r.data());
        }) << 3;
        QTest::newRow("write registers") << RelayTransfer([](RemoteRelayState& s, QVector<quint16>& r, QVector<quint8>&) {
            return relayWriteRegisters(s, 5, 2, r.data());
        }) << 2;
        QTest::newRow("read coils") << RelayTransfer([](RemoteRelayState& s, QVector<quint16>&, QVector<quint8>& b) {
            return relayReadBits(s, 7, 3, b.data());
        }) << 3;
        QTest::newRow("read inputs") << RelayTransfer([](RemoteRelayState& s, QVector<quint16>&, QVector<quint8>& b) {
            return relayReadInputBits(s, 7, 3, b.data());
        }) << 3;
        QTest::newRow("write coils") << RelayTransfer([](RemoteRelayState& s, QVector<quint16>&, QVector<quint8>& b) {
            return relayWriteBits(s, 7, 3, b.data());
        }) << 3;
    }

private slots:
    void cleanup()
    {
        peer.reset();
    }

    void withoutConnectionFailsAtOnce_data()
    {
        addTransfers();
    }

    // Nothing to relay over: the transfer fails and the caller's buffer stays.
    void withoutConnectionFailsAtOnce()
    {
        QFETCH(RelayTransfer, transfer);
        RemoteRelayState state;
        QVector<quint16> registers(3, 9);
        QVector<quint8> bits(3, 9);
        // -1 is the failure value, and the buffers filled with 9 must come back untouched.
        QCOMPARE(transfer(state, registers, bits), -1);
        QCOMPARE(registers, QVector<quint16>(3, 9));
        QCOMPARE(bits, QVector<quint8>(3, 9));
    }

    void transfersGoOverTheLentConnection_data()
    {
        addTransfers();
    }

    void transfersGoOverTheLentConnection()
    {
        QFETCH(RelayTransfer, transfer);
        QFETCH(int, done);
        RemoteRelayState state;
        QVERIFY2(lendPeer(state, {}), qPrintable(peer->errorText()));
        QVector<quint16> registers{1, 2, 3};
        QVector<quint8> bits{1, 0, 1};
        // Success returns the count moved, and exactly one request must reach the peer.
        QCOMPARE(transfer(state, registers, bits), done);
        QCOMPARE(peer->waitForRequests(1).size(), 1);
    }

    void readsDecodeIntoTheCallersBuffer()
    {
        RemoteRelayState state;
        QVERIFY2(lendPeer(state, {}), qPrintable(peer->errorText()));
        QVector<quint16> registers(3);
        QCOMPARE(relayReadRegisters(state, 5, 3, registers.data()), 3);
        QCOMPARE(registers, (QVector<quint16>{11, 12, 13}));
        // Filled with 9, so any bit the read failed to write would show.
        QVector<quint8> coils(3, 9);
        QCOMPARE(relayReadBits(state, 7, 3, coils.data()), 3);
        QCOMPARE(coils, (QVector<quint8>{0, 1, 0}));
    }

    void countsBeyondTheFrameLimitsAreRefused_data()
    {
        QTest::addColumn<int>("nb");
        QTest::newRow("0") << 0;
        QTest::newRow("513") << 513;
    }

    void countsBeyondTheFrameLimitsAreRefused()
    {
        QFETCH(int, nb);
        RemoteRelayState state;
        QVERIFY2(lendPeer(state, {}), qPrintable(peer->errorText()));
        // 600 entries leave room for either count, so a refusal shows only as an untouched buffer.
        QVector<quint16> values(600, 9);
        QCOMPARE(relayReadRegisters(state, 0, nb, values.data()), -1);
        QCOMPARE(values, QVector<quint16>(600, 9));
        // Waits 200 ms for a request that must never be sent.
        QVERIFY(peer->waitForRequests(1, 200).isEmpty());
    }

    // A worker being stopped while its module is silent ends its transfer
    // at once instead of waiting out the response time-out.
    void stoppedWorkerEndsItsWaitAtOnce()
    {
        RemoteRelayState state;
        QVERIFY2(lendPeer(state, {"--mode", "silent"}), qPrintable(peer->errorText()));
        std::atomic<bool> running{true};
        quint16 value = 9;
        int result = 0;
        qint64 afterStopMs = -1;
        QElapsedTimer sinceStop;
        std::unique_ptr<QThread> worker(QThread::create([&] {
            // RelayCall carries the running flag that the relay checks while waiting; the peer in
            // silent mode never answers.
            result = relayReadRegisters(state, 5, 1, &value, RelayCall{0, QString(), &running});
            afterStopMs = sinceStop.elapsed();
        }));
        worker->start();
        // Waiting until the request has reached the peer makes the stop land during the wait for a
        // reply, not before the send.
        QCOMPARE(peer->waitForRequests(1).size(), 1);
        sinceStop.start();
        // The flag is cleared before the waiters are woken, so the woken wait already sees it
        // false.
        running = false;
        wakeRelayWaiters(state);
        QVERIFY(worker->wait(5000));
        QCOMPARE(result, -1);
        QCOMPARE(value, quint16(9));
        // The transfer must fail within 300 ms of the stop and leave value at 9.
        QVERIFY2(afterStopMs < 300, qPrintable(QString::number(afterStopMs)));
    }
};

QTEST_GUILESS_MAIN(TestRemoteRelay)
#include "tst_remoterelay.moc"
