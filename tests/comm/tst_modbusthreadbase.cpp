#include "app/globals.h"
#include "comm/lockedtransaction.h"
#include "comm/modbusthreadbase.h"
#include "comm/wrapperlibmodbus.h"
#include "modbuspeer.h"

#include <QElapsedTimer>
#include <QtConcurrent>
#include <QtTest>

#include <map>
#include <memory>

#include <sys/ioctl.h>

namespace {

const QStringList Transports{"rtu", "tcp", "udp"};
// The masters' time-out, one the peer meets under load, and how late the
// reply to register 102 comes: after the time-out, however slow the machine.
constexpr int TimeoutMs = 1000;
constexpr int LateReplyMs = TimeoutMs + 500;

QJsonObject unitMap()
{
    return QJsonObject{
        {"holding", QJsonObject{{"10", QJsonArray{0x1234, 1, 0xabcd}}, {"0", QJsonArray{7}}}},
        {"coils", QJsonObject{{"0", QJsonArray{1, 0, 1, 1, 0, 0, 0, 0, 1, 1}}}},
        {"discrete", QJsonObject{{"4", QJsonArray{1, 1, 0, 1}}}}};
}

// A worker whose loop runs passes that use its own member, to see that
// deleting it waits for the pass before that member goes.
class PassCounter : public ModbusThreadBase
{
public:
    explicit PassCounter(std::atomic<int> *finishedPasses) : finished(finishedPasses) {}
    ~PassCounter() override { stop(); }
    std::atomic<bool> entered{false};

protected:
    void run() override
    {
        while (running) {
            entered = true;
            QThread::msleep(200);
            passes.push_back(int(passes.size()));
            ++*finished;
            sleepFor(60000);
        }
    }

private:
    std::atomic<int> *finished;
    std::vector<int> passes;
};

// Bytes waiting on the master's line (of the next datagram over UDP).
int waitingBytes(WrapperLibModbus& master)
{
    int bytes = 0;
    return ioctl(modbus_get_socket(master.ctx.get()), FIONREAD, &bytes) == 0 ? bytes : -1;
}

// The length of a reply to a one-register read.
int oneRegisterReplyLength(const QString& transport)
{
    return transport == "rtu" ? 7 : 11;
}

bool hasRequest(ModbusPeer& peer, int address)
{
    const QList<QJsonObject> requests = peer.requests();
    return std::any_of(requests.begin(), requests.end(),
                       [&](const QJsonObject& r) { return r["address"].toInt() == address; });
}

} // namespace

class TestModbusThreadBase : public QObject
{
    Q_OBJECT

    std::map<QString, std::unique_ptr<ModbusPeer>> peers;

    ModbusPeer& peer(const QString& transport) { return *peers.at(transport); }

    // A fresh master per case: UDP transaction ids then start at 1.
    std::unique_ptr<WrapperLibModbus> openMaster(const QString& transport, int timeoutMs = TimeoutMs)
    {
        auto master = std::make_unique<WrapperLibModbus>();
        if (openPeerMaster(*master, peer(transport), transport, timeoutMs) != 0)
            return nullptr;
        return master;
    }

private slots:
    void initTestCase()
    {
        const QJsonObject units{{"1", unitMap()}, {"2", QJsonObject{{"holding", QJsonObject{{"0", QJsonArray{2}}}}}},
                                {"17", QJsonObject{{"holding", QJsonObject{{"0", QJsonArray{17}}}}}},
                                {"247", QJsonObject{{"holding", QJsonObject{{"0", QJsonArray{247}}}}}},
                                {"250", QJsonObject{{"holding", QJsonObject{{"0", QJsonArray{250}}}}}}};
        const QJsonArray faults{
            QJsonObject{{"kind", "exception"}, {"address", 100}, {"code", 2}},
            QJsonObject{{"kind", "silence"}, {"address", 101}},
            QJsonObject{{"kind", "delay"}, {"address", 102}, {"ms", LateReplyMs}},
            QJsonObject{{"kind", "held"}, {"address", 106}},
            QJsonObject{{"kind", "wrong_unit"}, {"address", 103}},
            QJsonObject{{"kind", "bad_crc"}, {"address", 104}},
            QJsonObject{{"kind", "disconnect"}, {"address", 105}}};
        for (const QString& transport : Transports) {
            peers[transport] = std::make_unique<ModbusPeer>();
            QVERIFY2(peers[transport]->start(transport, units, faults), qPrintable(transport));
        }
    }

    void init()
    {
        g_packetQueue.takeAll();
        g_showPackets = false;
    }

    void transactions_data()
    {
        QTest::addColumn<QString>("transport");
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("response");
        const struct { const char *op; const char *rtu[2]; const char *mbap[2]; } cases[] = {
            {"readRegisters",
             {" 01 03 00 0a 00 03 25 c9", " 01 03 06 12 34 00 01 ab cd 7c a6"},
             {" 00 06 01 03 00 0a 00 03", " 00 09 01 03 06 12 34 00 01 ab cd"}},
            {"writeRegisters",
             {" 01 10 00 14 00 02 04 00 07 01 02 c2 c0", " 01 10 00 14 00 02 01 cc"},
             {" 00 0b 01 10 00 14 00 02 04 00 07 01 02", " 00 06 01 10 00 14 00 02"}},
            {"readBits",
             {" 01 01 00 00 00 0a bc 0d", " 01 01 02 0d 03 fd 6d"},
             {" 00 06 01 01 00 00 00 0a", " 00 05 01 01 02 0d 03"}},
            {"writeBits",
             {" 01 0f 00 14 00 03 01 05 7f 57", " 01 0f 00 14 00 03 55 ce"},
             {" 00 08 01 0f 00 14 00 03 01 05", " 00 06 01 0f 00 14 00 03"}},
        };
        for (const QString& transport : Transports) {
            // A fresh master's first frame: TCP frames are numbered from 0x8001
            // (apart from libmodbus's own requests), UDP frames from 1.
            const QString mbapHead = transport == "tcp" ? " 80 01 00 00" : " 00 01 00 00";
            for (const auto& c : cases) {
                const bool rtu = transport == "rtu";
                QTest::addRow("%s %s", qPrintable(transport), c.op)
                    << transport << c.op << (rtu ? QString(c.rtu[0]) : mbapHead + c.mbap[0])
                    << (rtu ? QString(c.rtu[1]) : mbapHead + c.mbap[1]);
            }
        }
    }

    // Values and, with packet logging, the frames exactly as they went.
    void transactions()
    {
        QFETCH(QString, transport);
        QFETCH(QString, op);
        QFETCH(QString, request);
        QFETCH(QString, response);
        auto master = openMaster(transport);
        QVERIFY(master);
        ModbusThreadBase worker;
        worker.initSerial(master->ctx, "tag-" + transport, 1, master->mutex);

        for (int logMode : {1, 0}) {
            g_packetQueue.takeAll();
            quint16 regs[3] = {};
            quint8 bits[10] = {};
            const quint16 words[2] = {7, 0x0102};
            const quint8 coils[3] = {1, 0, 1};
            int rc = -1;
            if (op == "readRegisters") {
                rc = worker.readRegisters(1, worker.mutex, worker.ctx, 10, 3, regs, logMode, 10);
                QCOMPARE(std::vector<quint16>(regs, regs + 3), std::vector<quint16>({0x1234, 1, 0xabcd}));
            } else if (op == "writeRegisters") {
                rc = worker.writeRegisters(1, worker.mutex, worker.ctx, 20, 2, words, logMode, 10);
                QCOMPARE(rc, 2);
                QCOMPARE(worker.readRegisters(1, worker.mutex, worker.ctx, 20, 2, regs, 0, 10), 2);
                QCOMPARE(regs[1], quint16(0x0102));
            } else if (op == "readBits") {
                rc = worker.readBits(1, worker.mutex, worker.ctx, 0, 10, bits, logMode, 10);
                QCOMPARE(std::vector<quint8>(bits, bits + 10), std::vector<quint8>({1, 0, 1, 1, 0, 0, 0, 0, 1, 1}));
            } else {
                rc = worker.writeBits(1, worker.mutex, worker.ctx, 20, 3, coils, logMode, 10);
                QCOMPARE(rc, 3);
                QCOMPARE(worker.readBits(1, worker.mutex, worker.ctx, 20, 3, bits, 0, 10), 3);
                QCOMPARE(std::vector<quint8>(bits, bits + 3), std::vector<quint8>({1, 0, 1}));
            }
            QVERIFY(rc > 0);
            const QVector<LogEntry> rows = g_packetQueue.takeAll();
            if (logMode == 0) {
                QVERIFY(rows.isEmpty());
                continue;
            }
            QCOMPARE(rows.size(), 2);
            QCOMPARE(rows[0].cells, QStringList({"tag-" + transport, "S", request}));
            QCOMPARE(rows[1].cells, QStringList({"tag-" + transport, "R", response}));
        }
    }

    void failuresGiveMinusOne_data()
    {
        QTest::addColumn<QString>("transport");
        QTest::addColumn<int>("address");
        QTest::addColumn<bool>("responseLogged");
        for (const QString& transport : Transports) {
            QTest::addRow("%s exception", qPrintable(transport)) << transport << 100 << true;
            QTest::addRow("%s silence", qPrintable(transport)) << transport << 101 << false;
            QTest::addRow("%s late reply", qPrintable(transport)) << transport << 102 << false;
        }
    }

    // An exception, no reply or a reply after the time-out is -1 with the
    // buffer untouched, in both modes; and a late reply is never taken for
    // the next request's answer.
    void failuresGiveMinusOne()
    {
        QFETCH(QString, transport);
        QFETCH(int, address);
        QFETCH(bool, responseLogged);
        auto master = openMaster(transport);
        QVERIFY(master);
        ModbusThreadBase worker;
        worker.initSerial(master->ctx, "tag", 1, master->mutex);
        quint16 value = 0x5555;
        QCOMPARE(worker.readRegisters(1, worker.mutex, worker.ctx, address, 1, &value, 1, 0), -1);
        QCOMPARE(value, quint16(0x5555));
        const QVector<LogEntry> rows = g_packetQueue.takeAll();
        QCOMPARE(rows.size(), 2);
        QVERIFY(!rows[0].cells[2].isEmpty());
        QCOMPARE(!rows[1].cells[2].isEmpty(), responseLogged);

        // The late reply is in before another register is asked for.
        if (address == 102)
            QTRY_VERIFY_WITH_TIMEOUT(waitingBytes(*master) >= oneRegisterReplyLength(transport), 10 * LateReplyMs);
        QCOMPARE(worker.readRegisters(1, worker.mutex, worker.ctx, 10, 1, &value, 0, 0), 1);
        QCOMPARE(value, quint16(0x1234));
    }

    void rtuRepliesFromElsewhereFail_data()
    {
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("logMode");
        for (int logMode : {0, 1}) {
            QTest::addRow("another slave's reply, log %d", logMode) << 103 << logMode;
            QTest::addRow("bad CRC, log %d", logMode) << 104 << logMode;
        }
    }

    // A reply from another slave id or with a broken CRC fails the read, so
    // a sweep never sees a phantom board and no value is taken from noise.
    void rtuRepliesFromElsewhereFail()
    {
        QFETCH(int, address);
        QFETCH(int, logMode);
        auto master = openMaster("rtu");
        QVERIFY(master);
        ModbusThreadBase worker;
        worker.initSerial(master->ctx, "tag", 1, master->mutex);
        quint16 value = 0x5555;
        QCOMPARE(worker.readRegisters(1, worker.mutex, worker.ctx, address, 1, &value, logMode, 0), -1);
        QCOMPARE(value, quint16(0x5555));
        QCOMPARE(worker.readRegisters(1, worker.mutex, worker.ctx, 10, 1, &value, 0, 0), 1);
        QCOMPARE(value, quint16(0x1234));
    }

    void failureReasons_data()
    {
        QTest::addColumn<QString>("transport");
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("failure");
        for (const QString& transport : Transports) {
            QTest::addRow("%s answered", qPrintable(transport)) << transport << 10 << int(TransactionFailure::None);
            QTest::addRow("%s exception", qPrintable(transport)) << transport << 100 << int(TransactionFailure::Exception);
            QTest::addRow("%s silence", qPrintable(transport)) << transport << 101 << int(TransactionFailure::NoReply);
        }
    }

    // The free transaction says why a call failed, so a panel can tell a
    // refusing module from a silent one.
    void failureReasons()
    {
        QFETCH(QString, transport);
        QFETCH(int, address);
        QFETCH(int, failure);
        auto master = openMaster(transport);
        QVERIFY(master);
        quint16 value = 0;
        TransactionFailure seen = TransactionFailure::NoContext;
        const int rc = lockedTransaction(master->ctx, master->mutex, 1, 0, [&](ModbusContext *c) {
            return modbus_read_registers(c, address, 1, &value);
        }, &seen);
        QCOMPARE(int(seen), failure);
        QCOMPARE(rc, failure == int(TransactionFailure::None) ? 1 : -1);
        QCOMPARE(lockedTransaction(nullptr, nullptr, 1, 0, [](ModbusContext *) { return 1; }, &seen), -1);
        QCOMPARE(int(seen), int(TransactionFailure::NoContext));
    }

    void discreteInputs_data()
    {
        QTest::addColumn<QString>("transport");
        for (const QString& transport : Transports)
            QTest::newRow(qPrintable(transport)) << transport;
    }

    // Discrete inputs are read apart from coils and never logged as packets.
    void discreteInputs()
    {
        QFETCH(QString, transport);
        auto master = openMaster(transport);
        QVERIFY(master);
        ModbusThreadBase worker;
        worker.initSerial(master->ctx, "tag", 1, master->mutex);
        g_showPackets = true;
        quint8 bits[4] = {};
        QCOMPARE(worker.readInputBits(1, worker.mutex, worker.ctx, 4, 4, bits), 4);
        QCOMPARE(std::vector<quint8>(bits, bits + 4), std::vector<quint8>({1, 1, 0, 1}));
        QVERIFY(g_packetQueue.takeAll().isEmpty());
        g_showPackets = false;
    }

    void lateReplyAfterALaterSuccess_data()
    {
        QTest::addColumn<QString>("transport");
        QTest::newRow("tcp") << "tcp";
        QTest::newRow("udp") << "udp";
    }

    // With packet logging, a reply that comes after its request timed out
    // and after a later exchange already succeeded is not taken as the answer
    // to the next request of the same shape: every TCP frame carries its
    // own transaction id. The peer holds the reply to 106 back until it has
    // answered the next request.
    void lateReplyAfterALaterSuccess()
    {
        QFETCH(QString, transport);
        auto master = openMaster(transport);
        QVERIFY(master);
        ModbusThreadBase worker;
        worker.initSerial(master->ctx, "tag", 1, master->mutex);
        quint16 value = 0;
        const auto readWithFrames = [&](int address) {
            value = 0x5555;
            return worker.readRegisters(1, worker.mutex, worker.ctx, address, 1, &value, 1, 0);
        };
        QCOMPARE(readWithFrames(106), -1);
        QCOMPARE(readWithFrames(10), 1);
        QCOMPARE(value, quint16(0x1234));
        // The reply to 106 (register value 0) is in.
        QTRY_VERIFY_WITH_TIMEOUT(waitingBytes(*master) >= oneRegisterReplyLength(transport), 10 * TimeoutMs);
        QCOMPARE(readWithFrames(10), 1);
        QCOMPARE(value, quint16(0x1234));
    }

    void tcpLinkRecovery_data()
    {
        QTest::addColumn<int>("logMode");
        QTest::newRow("plain") << 0;
        QTest::newRow("frames") << 1;
    }

    // With link recovery on, a TCP transaction on a link that was closed
    // connects again and gets through, with packet logging as without.
    void tcpLinkRecovery()
    {
        QFETCH(int, logMode);
        auto master = openMaster("tcp");
        QVERIFY(master);
        QCOMPARE(modbus_set_error_recovery(master->ctx.get(), MODBUS_ERROR_RECOVERY_LINK), 0);
        modbus_close(master->ctx.get());
        ModbusThreadBase worker;
        worker.initSerial(master->ctx, "tag", 1, master->mutex);
        quint16 value = 0;
        QCOMPARE(worker.readRegisters(1, worker.mutex, worker.ctx, 10, 1, &value, logMode, 0), 1);
        QCOMPARE(value, quint16(0x1234));
    }

    // Sends on a connection the module has reset fail with -1; they never
    // raise SIGPIPE, which would end the program.
    void sendsAfterAResetFailQuietly()
    {
        QFETCH(int, logMode);
        auto master = openMaster("tcp");
        QVERIFY(master);
        ModbusThreadBase worker;
        worker.initSerial(master->ctx, "tag", 1, master->mutex);
        quint16 value = 0;
        QCOMPARE(worker.readRegisters(1, worker.mutex, worker.ctx, 105, 1, &value, logMode, 0), -1);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(worker.readRegisters(1, worker.mutex, worker.ctx, 10, 1, &value, logMode, 0), -1);
    }

    void sendsAfterAResetFailQuietly_data()
    {
        tcpLinkRecovery_data();
    }

    void rtuSlaveIds_data()
    {
        QTest::addColumn<int>("slave");
        QTest::addColumn<int>("value");
        QTest::newRow("1") << 1 << 7;
        QTest::newRow("17") << 17 << 17;
        QTest::newRow("247") << 247 << 247;
        QTest::newRow("250") << 250 << 250;
        QTest::newRow("251 absent") << 251 << -1;
    }

    // Each id reaches its own board, also above 247; a silent id reads
    // nothing, never the board the line was set to before (no phantom board).
    void rtuSlaveIds()
    {
        QFETCH(int, slave);
        QFETCH(int, value);
        auto master = openMaster("rtu");
        QVERIFY(master);
        ModbusThreadBase worker;
        worker.initSerial(master->ctx, "rtu", slave, master->mutex);
        quint16 reg = 0;
        QCOMPARE(worker.readRegisters(17, worker.mutex, worker.ctx, 0, 1, &reg, 0, 0), 1);
        QCOMPARE(reg, quint16(17));
        reg = 0xffff;
        const int rc = worker.readRegisters(slave, worker.mutex, worker.ctx, 0, 1, &reg, 0, 0);
        QCOMPARE(rc, value < 0 ? -1 : 1);
        QCOMPARE(int(reg), value < 0 ? 0xffff : value);
        QCOMPARE(modbus_get_slave(worker.ctx.get()), slave);
    }

    // A slave id the context refuses fails the transaction instead of
    // running it on the previous board.
    void refusedSlaveIdFails()
    {
        auto master = openMaster("rtu");
        QVERIFY(master);
        ModbusThreadBase worker;
        worker.initSerial(master->ctx, "rtu", 2, master->mutex);
        quint16 reg = 0;
        QCOMPARE(worker.readRegisters(2, worker.mutex, worker.ctx, 0, 1, &reg, 0, 0), 1);
        QCOMPARE(reg, quint16(2));
        reg = 0xffff;
        QCOMPARE(worker.readRegisters(256, worker.mutex, worker.ctx, 3, 1, &reg, 1, 0), -1);
        QCOMPARE(reg, quint16(0xffff));
        QCOMPARE(modbus_get_slave(worker.ctx.get()), 2);
        QVERIFY(peer("rtu").syncLog(*master, 2, 0));
        QVERIFY(!hasRequest(peer("rtu"), 3));
    }

    void logModeTwoSendsNothing()
    {
        auto master = openMaster("tcp");
        QVERIFY(master);
        ModbusThreadBase worker;
        worker.initNet(master->ctx, "127.0.0.1", peer("tcp").port(), master->mutex);
        const int before = peer("tcp").requests().size();
        quint16 reg = 0;
        QCOMPARE(worker.readRegisters(17, worker.mutex, worker.ctx, 0, 1, &reg, 2, 0), -1);
        QCOMPARE(modbus_get_slave(worker.ctx.get()), 17);
        QVERIFY(peer("tcp").syncLog(*master, 17, 0));
        QCOMPARE(peer("tcp").requests().size(), before + 1);
        QVERIFY(g_packetQueue.takeAll().isEmpty());
    }

    // Two workers with slave ids 1 and 2 on one RTU master, in parallel:
    // every transaction reaches its own board.
    void slaveSwitchingBetweenWorkers()
    {
        auto master = openMaster("rtu");
        QVERIFY(master);
        ModbusThreadBase one, two;
        one.initSerial(master->ctx, "rtu", 1, master->mutex);
        two.initSerial(master->ctx, "rtu", 2, master->mutex);
        auto poll = [](ModbusThreadBase *worker, quint16 expected) {
            int wrong = 0;
            for (int i = 0; i < 15; ++i) {
                quint16 reg = 0;
                if (worker->readRegisters(worker->slaveId, worker->mutex, worker->ctx, 0, 1, &reg, 0, 5) != 1 || reg != expected)
                    ++wrong;
            }
            return wrong;
        };
        QFuture<int> a = QtConcurrent::run(poll, &one, quint16(7));
        QFuture<int> b = QtConcurrent::run(poll, &two, quint16(2));
        QCOMPARE(a.result(), 0);
        QCOMPARE(b.result(), 0);
    }

    // The pause after an RTU transaction is taken while holding the lock; a
    // TCP transaction does not pause.
    void rtuPauseHeldInsideLock_data()
    {
        QTest::addColumn<QString>("transport");
        QTest::addColumn<bool>("pauses");
        QTest::newRow("rtu") << "rtu" << true;
        QTest::newRow("tcp") << "tcp" << false;
    }

    void rtuPauseHeldInsideLock()
    {
        QFETCH(QString, transport);
        QFETCH(bool, pauses);
        auto master = openMaster(transport);
        QVERIFY(master);
        ModbusThreadBase worker;
        worker.initSerial(master->ctx, transport, 1, master->mutex);
        QElapsedTimer clock;
        clock.start();
        // A pause long against what a loaded machine adds to a TCP transfer.
        const int pauseMs = 3000;
        QFuture<int> transaction = QtConcurrent::run([&] {
            quint16 reg = 0;
            return worker.readRegisters(1, worker.mutex, worker.ctx, 11, 1, &reg, 0, pauseMs);
        });
        // The request reached the peer, so the transaction holds the lock;
        // taking it here waits for the transfer and, on RTU, the pause.
        QTRY_VERIFY(hasRequest(peer(transport), 11));
        worker.mutex->lock();
        const qint64 held = clock.elapsed();
        worker.mutex->unlock();
        QCOMPARE(transaction.result(), 1);
        QCOMPARE(held >= pauseMs, pauses);
    }

    // Deleting the master while a worker is in a transaction on it lets that
    // transaction end; the worker's context and lock stay valid, and its
    // later transactions fail instead of touching a freed context.
    void workerOutlivesItsMaster()
    {
        auto master = openMaster("rtu");
        QVERIFY(master);
        ModbusThreadBase worker;
        worker.initSerial(master->ctx, "rtu", 1, master->mutex);
        QFuture<int> inFlight = QtConcurrent::run([&] {
            quint16 reg = 0;
            return worker.readRegisters(1, worker.mutex, worker.ctx, 12, 1, &reg, 0, 300);
        });
        QTRY_VERIFY(hasRequest(peer("rtu"), 12));
        master.reset();
        QCOMPARE(inFlight.result(), 1);
        quint16 reg = 0x5555;
        QCOMPARE(worker.readRegisters(1, worker.mutex, worker.ctx, 10, 1, &reg, 0, 0), -1);
        QCOMPARE(reg, quint16(0x5555));
    }

    // Deleting a worker in the middle of a pass returns only after the pass,
    // and the subclass's members are still there while it finishes.
    void deletingWaitsForThePass()
    {
        std::atomic<int> finished{0};
        auto worker = std::make_unique<PassCounter>(&finished);
        worker->initSerial(nullptr, "none", 1, nullptr);
        worker->start();
        QTRY_VERIFY(worker->entered);
        QElapsedTimer clock;
        clock.start();
        worker.reset();
        QCOMPARE(finished.load(), 1);
        QVERIFY(clock.elapsed() < 20000); // the 60 s idle sleep was cut short
    }
};

QTEST_GUILESS_MAIN(TestModbusThreadBase)
#include "tst_modbusthreadbase.moc"
