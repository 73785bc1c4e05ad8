#include "comm/asynctcpsocketmaster.h"
#include "comm/mbapframe.h"
#include "comm/tcpsocketmaster.h"
#include "dialinpeer.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

namespace {

// What one exchange's callback was given.
struct Outcome
{
    bool done = false;
    bool ok = false;
    QVector<quint16> registers;
    qint64 afterMs = -1; // since the exchange was started
};

const QStringList image{"--holding", "0=11,12", "--holding", "10=77,78"};

} // namespace

// The socket master that never waits, against a real peer that dialled in
// to a loopback listener.
class TestAsyncTcpSocketMaster : public QObject
{
    Q_OBJECT

    QElapsedTimer clock;

    // Starts a read of two registers; the outcome fills in when it ends.
    std::shared_ptr<Outcome> read(QTcpSocket* socket, int address)
    {
        auto outcome = std::make_shared<Outcome>();
        clock.start();
        AsyncTcpSocketMaster::of(socket)->exchange(
            tcpRequestFrame(3, address, 2), 0, QString(), [this, outcome](bool ok, const QByteArray& reply) {
                outcome->done = true;
                outcome->ok = ok;
                outcome->afterMs = clock.elapsed();
                if (ok) {
                    outcome->registers.resize(2);
                    decodeRegisters(reply, 2, outcome->registers.data());
                }
            });
        return outcome;
    }

private slots:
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

    // The call returns before the reply; the reply or the failure comes to
    // the callback once.
    void outcomes()
    {
        QFETCH(QStringList, mode);
        QFETCH(bool, ok);
        DialInPeer peer(image + mode);
        QVERIFY2(peer.start(), qPrintable(peer.errorText()));
        const std::shared_ptr<Outcome> outcome = read(peer.socket(), 0);
        QVERIFY(!outcome->done);
        QTRY_VERIFY_WITH_TIMEOUT(outcome->done, 5000);
        QCOMPARE(outcome->ok, ok);
        QCOMPARE(outcome->registers, ok ? (QVector<quint16>{11, 12}) : QVector<quint16>());
        if (mode.contains("silent"))
            QVERIFY2(outcome->afterMs >= tcpResponseTimeoutMs - 10, qPrintable(QString::number(outcome->afterMs)));
    }

    // A reply that comes after its exchange failed is skipped by its
    // transaction id; the next exchange takes only its own.
    void lateReplyToAnEarlierRequestIsSkipped()
    {
        DialInPeer peer(image + QStringList{"--mode", "late", "--delay-ms", "800", "--faulty", "1"});
        QVERIFY2(peer.start(), qPrintable(peer.errorText()));
        const std::shared_ptr<Outcome> first = read(peer.socket(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(first->done, 5000);
        QVERIFY(!first->ok);
        const std::shared_ptr<Outcome> second = read(peer.socket(), 10);
        QTRY_VERIFY_WITH_TIMEOUT(second->done, 5000);
        QVERIFY(second->ok);
        QCOMPARE(second->registers, (QVector<quint16>{77, 78}));
        QCOMPARE(peer.waitForRequests(2).size(), 2);
    }

    // The caller gave up on the exchange under way: it fails at once, and
    // the new one gets its own reply.
    void newerExchangeEndsTheOneUnderWay()
    {
        DialInPeer peer(image + QStringList{"--mode", "silent", "--faulty", "1"});
        QVERIFY2(peer.start(), qPrintable(peer.errorText()));
        const std::shared_ptr<Outcome> first = read(peer.socket(), 0);
        QCOMPARE(peer.waitForRequests(1).size(), 1);
        const std::shared_ptr<Outcome> second = read(peer.socket(), 10);
        QVERIFY(first->done);
        QVERIFY(!first->ok);
        QTRY_VERIFY_WITH_TIMEOUT(second->done, 5000);
        QCOMPARE(second->registers, (QVector<quint16>{77, 78}));
    }

    void endedConnectionFailsTheExchange()
    {
        DialInPeer peer(image + QStringList{"--mode", "silent"});
        QVERIFY2(peer.start(), qPrintable(peer.errorText()));
        const std::shared_ptr<Outcome> pending = read(peer.socket(), 0);
        QCOMPARE(peer.waitForRequests(1).size(), 1);
        peer.socket()->disconnectFromHost();
        QTRY_VERIFY(pending->done);
        QVERIFY(!pending->ok);
        const std::shared_ptr<Outcome> after = read(peer.socket(), 0);
        QVERIFY(after->done);
        QVERIFY(!after->ok);
    }
};

QTEST_GUILESS_MAIN(TestAsyncTcpSocketMaster)
#include "tst_asynctcpsocketmaster.moc"
