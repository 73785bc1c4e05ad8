#include "comm/remoterelay.h"

#include <QtTest>

// The hand-over between a remote worker and the relay, driven step by step:
// the relay's side runs inside askRelay, where the worker waits for it.
class TestRemoteRelay : public QObject
{
    Q_OBJECT

    // The relay's side has run by the time the worker waits: nothing comes later.
    const RelayWait shortWait{nullptr, 10};

private slots:
    void servedReadDeliversTheValues()
    {
        RemoteRelayState state;
        QVector<quint16> values(3);
        const int result = relayReadRegisters(state, 5, 3, values.data(), [&] {
            RelayRequest request;
            QVERIFY(takeRelayRequest(state, RelayReadRegisters, 5, 3, request));
            request.registers[0] = 11;
            request.registers[1] = 12;
            request.registers[2] = 13;
            finishRelayRequest(state, request, true);
        }, shortWait);
        QCOMPARE(result, 3);
        QCOMPARE(values, (QVector<quint16>{11, 12, 13}));
        QCOMPARE(state.busy.load(), 0);
    }

    void servedInputReadDeliversTheBits()
    {
        RemoteRelayState state;
        quint8 inputs[3] = {9, 9, 9};
        QCOMPARE(relayReadInputBits(state, 7, 3, inputs, [&] {
                     RelayRequest request;
                     QVERIFY(!takeRelayRequest(state, RelayReadBits, 7, 3, request));
                     QVERIFY(takeRelayRequest(state, RelayReadInputBits, 7, 3, request));
                     request.bits[1] = 1;
                     finishRelayRequest(state, request, true);
                 }, shortWait),
                 3);
        QCOMPARE(inputs[0], quint8(0));
        QCOMPARE(inputs[1], quint8(1));
        QCOMPARE(inputs[2], quint8(0));
    }

    // A completion that arrives after the worker gave up changes nothing, and
    // the next request carries its own data to the module.
    void lateCompletionNeverLandsInTheNextRequest()
    {
        RemoteRelayState state;
        RelayRequest late;
        QVector<quint16> readValues(4, 9);
        QCOMPARE(relayReadRegisters(state, 0, 4, readValues.data(),
                                    [&] { QVERIFY(takeRelayRequest(state, RelayReadRegisters, 0, 4, late)); }, shortWait),
                 -1);
        QCOMPARE(readValues, QVector<quint16>(4, 9));

        const QVector<quint16> written{7, 8};
        const int result = relayWriteRegisters(state, 10, 2, written.data(), [&] {
            std::fill(late.registers, late.registers + 4, 0x5555);
            finishRelayRequest(state, late, true);
            QCOMPARE(state.busy.load(), 100);
            RelayRequest next;
            QVERIFY(!takeRelayRequest(state, RelayReadRegisters, 0, 4, next));
            QVERIFY(takeRelayRequest(state, RelayWriteRegisters, 10, 2, next));
            QCOMPARE(next.registers[0], quint16(7));
            QCOMPARE(next.registers[1], quint16(8));
            finishRelayRequest(state, next, true);
        }, shortWait);
        QCOMPARE(result, 2);
    }

    void failedTransactionReportsFailureAtOnce()
    {
        RemoteRelayState state;
        quint8 coils[2] = {5, 5};
        QCOMPARE(relayReadBits(state, 0, 2, coils, [&] {
                     RelayRequest request;
                     QVERIFY(takeRelayRequest(state, RelayReadBits, 0, 2, request));
                     request.bits[0] = 1;
                     finishRelayRequest(state, request, false);
                 }),
                 -1);
        QCOMPARE(state.busy.load(), -1);
        QCOMPARE(coils[0], quint8(5));
    }

    void requestIsTakenOnce()
    {
        RemoteRelayState state;
        const quint8 coils[3] = {1, 0, 1};
        QCOMPARE(relayWriteBits(state, 4, 3, coils, [&] {
                     RelayRequest request;
                     QVERIFY(takeRelayRequest(state, RelayWriteBits, 4, 3, request));
                     QVERIFY(!takeRelayRequest(state, RelayWriteBits, 4, 3, request));
                     QCOMPARE(request.bits[2], quint8(1));
                 }, shortWait),
                 -1);
    }

    void countsOutsideTheImagesAreRefused_data()
    {
        QTest::addColumn<int>("nb");
        QTest::newRow("0") << 0;
        QTest::newRow("513") << 513;
    }

    void countsOutsideTheImagesAreRefused()
    {
        QFETCH(int, nb);
        RemoteRelayState state;
        QVector<quint16> values(600);
        bool asked = false;
        QCOMPARE(relayReadRegisters(state, 0, nb, values.data(), [&] { asked = true; }, shortWait), -1);
        QVERIFY(!asked);
    }
};

QTEST_GUILESS_MAIN(TestRemoteRelay)
#include "tst_remoterelay.moc"
