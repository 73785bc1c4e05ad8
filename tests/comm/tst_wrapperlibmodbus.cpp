#include "comm/wrapperlibmodbus.h"
#include "platform/serialline.h"
#include "platform/transfercut.h"
#include "modbuspeer.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtConcurrent>
#include <QtTest>

#include <asm/termbits.h>
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// The speed the line really has, read through a second descriptor.
int lineSpeed(const QString& device)
{
    const int fd = ::open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    struct termios2 tio {};
    const int rc = fd < 0 ? -1 : ioctl(fd, TCGETS2, &tio);
    if (fd >= 0)
        ::close(fd);
    return rc == 0 ? int(tio.c_ospeed) : -1;
}

// Whether a transfer in another thread holds the context's lock.
bool transferUnderWay(const ModbusContextPtr& ctx)
{
    QMutex* lock = modbus_lock(ctx.get());
    if (!lock->tryLock())
        return true;
    lock->unlock();
    return false;
}

// A line on which no module answers: a pty pair, or a UDP socket that the
// master reaches from a fixed local port.
struct SilentLine
{
    QString transport;
    ModbusPeer pty;
    QUdpSocket module;
    quint16 localPort = 0;

    bool start(const QString& kind)
    {
        transport = kind;
        if (transport == "rtu")
            return pty.startPtyPair();
        localPort = ModbusPeer::freeLoopbackPort("udp", "127.0.0.1");
        return module.bind(QHostAddress(QHostAddress::LocalHost), 0);
    }
    int open(WrapperLibModbus& master, int timeoutMs)
    {
        if (transport == "rtu")
            return master.initRtu(pty.masterDevice(), 9600, 'N', 8, 1, timeoutMs);
        if (master.initNet("127.0.0.1", module.localPort(), 1, "127.0.0.1", localPort) != 0)
            return -1;
        return master.setTimeout(timeoutMs);
    }
};

// A module that answers register 0 of unit 1 at once.
const QJsonObject AnsweringUnit{{"1", QJsonObject{{"holding", QJsonObject{{"0", QJsonArray{7}}}}}}};

// A TCP module's response time-out that a read, the peer's log and a hang-up
// of the module keep well within with every core busy.
constexpr int LongTimeoutMs = 20000;

// errno of a read of register 0 from unit 1, or 0 when it succeeded.
int readError(ModbusContext* ctx)
{
    uint16_t reg;
    modbus_set_slave(ctx, 1);
    return modbus_read_registers(ctx, 0, 1, &reg) < 0 ? errno : 0;
}

// The same read with its frames kept, as the panels' message tables ask.
int framedReadError(ModbusContext* ctx)
{
    uint16_t reg;
    uint8_t req[MODBUS_MAX_ADU_LENGTH];
    uint8_t rsp[MODBUS_MAX_ADU_LENGTH];
    int reqLength = 0;
    int rspLength = 0;
    modbus_set_slave(ctx, 1);
    return modbus_read_registers_msgs(ctx, 0, 1, &reg, req, &reqLength, rsp, &rspLength) < 0 ? errno : 0;
}

// A read in a thread of its own: its errno and when it ended.
struct TimedRead
{
    int error = -1;
    QElapsedTimer end;
};

QFuture<TimedRead> startTimedRead(const ModbusContextPtr& ctx, int (*readOnce)(ModbusContext*) = readError)
{
    return QtConcurrent::run([ctx, readOnce] {
        TimedRead read;
        read.error = readOnce(ctx.get());
        read.end.start();
        return read;
    });
}

// The program starts ending while the read waits, then the module changes
// (hangs up, picks up again, sends a late reply): the milliseconds from the
// cut to the read's end, which the cut leaves on. -1 when the read had ended
// before the module's change or did not end within three time-outs.
qint64 readEndAfterCut(const std::function<bool()>& moduleChange, const QFuture<TimedRead>& read)
{
    QElapsedTimer cut;
    TransferCut::cut();
    cut.start();
    if (read.isFinished() || !moduleChange()
        || !QTest::qWaitFor([&] { return read.isFinished(); }, 3 * LongTimeoutMs))
        return -1;
    const qint64 lasted = cut.msecsTo(read.result().end);
    qInfo() << "from the cut to the read's end:" << lasted << "ms";
    return lasted;
}

// A TCP master that recovers its link, as the client panels' do.
bool openRecoveringMaster(WrapperLibModbus& master, const ModbusPeer& peer, int timeoutMs)
{
    return openPeerMaster(master, peer, "tcp", timeoutMs) == 0
        && modbus_set_error_recovery(master.ctx.get(), MODBUS_ERROR_RECOVERY_LINK) == 0;
}

// The cut a test makes is lifted however the test ends.
struct LiftAtEnd
{
    ~LiftAtEnd() { TransferCut::lift(); }
};

} // namespace

class TestWrapperLibModbus : public QObject
{
    Q_OBJECT

private slots:
    void baudRates_data()
    {
        QTest::addColumn<int>("baud");
        for (int baud : {9600, 115200, 128000, 153600, 230400})
            QTest::addRow("%d", baud) << baud;
    }

    // Rates without a termios constant are really set, not left at 9600.
    void baudRates()
    {
        QFETCH(int, baud);
        ModbusPeer pty;
        QVERIFY(pty.startPtyPair());
        WrapperLibModbus master;
        QCOMPARE(master.initRtu("\\\\.\\" + pty.masterDevice(), baud, 'N', 8, 1, 200), 0);
        QCOMPARE(master.baudRate, baud);
        QCOMPARE(lineSpeed(pty.masterDevice()), baud);
    }

    void aHeldPortCannotBeOpenedAgain()
    {
        ModbusPeer pty;
        QVERIFY(pty.startPtyPair());
        WrapperLibModbus first;
        QCOMPARE(first.initRtu(pty.masterDevice(), 9600, 'N', 8, 1, 200), 0);
        auto second = std::make_unique<WrapperLibModbus>();
        QCOMPARE(second->initRtu(pty.masterDevice(), 9600, 'N', 8, 1, 200), -1);
        QVERIFY(second->errorText.contains("held by another process"));
        QVERIFY(second->ctx);
        QVERIFY(second->portName.isEmpty());
        second.reset();
        // Once the first lets go, the port opens again.
        first.close();
        WrapperLibModbus third;
        QCOMPARE(third.initRtu(pty.masterDevice(), 9600, 'N', 8, 1, 200), 0);
    }

    void openFailuresSayWhy_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<int>("stopBits");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing device") << "\\\\.\\ttyORVANE_NONE" << 1
                                        << "/dev/ttyORVANE_NONE: No such file or directory";
        QTest::newRow("1.5 stop bits") << "" << 3 << "stop bits 3 cannot be set";
    }

    void openFailuresSayWhy()
    {
        QFETCH(QString, device);
        QFETCH(int, stopBits);
        QFETCH(QString, reason);
        ModbusPeer pty;
        QVERIFY(pty.startPtyPair());
        WrapperLibModbus master;
        QCOMPARE(master.initRtu(device.isEmpty() ? pty.masterDevice() : device, 9600, 'N', 8, stopBits, 200), -1);
        QVERIFY2(master.errorText.contains(reason), qPrintable(master.errorText));
    }

    void serialDeviceNames_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("path");
        QTest::newRow("windows name") << "\\\\.\\COM12" << "/dev/COM12";
        QTest::newRow("linux name") << "\\\\.\\ttyUSB0" << "/dev/ttyUSB0";
        QTest::newRow("prefixed absolute") << "\\\\.\\/tmp/x/master" << "/tmp/x/master";
        QTest::newRow("absolute") << "/dev/pts/3" << "/dev/pts/3";
    }

    void serialDeviceNames()
    {
        QFETCH(QString, device);
        QFETCH(QString, path);
        QCOMPARE(serialDevicePath(device), path);
    }

    void responseTimeout_data()
    {
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<uint>("sec");
        QTest::addColumn<uint>("usec");
        QTest::newRow("200 ms") << 200 << 0u << 200000u;
        QTest::newRow("1500 ms") << 1500 << 1u << 500000u;
    }

    void responseTimeout()
    {
        QFETCH(int, timeoutMs);
        QFETCH(uint, sec);
        QFETCH(uint, usec);
        ModbusPeer pty;
        QVERIFY(pty.startPtyPair());
        WrapperLibModbus master;
        QCOMPARE(master.initRtu(pty.masterDevice(), 9600, 'N', 8, 1, timeoutMs), 0);
        uint32_t s = 9, us = 0;
        modbus_get_response_timeout(master.ctx.get(), &s, &us);
        QCOMPARE(s, sec);
        QCOMPARE(us, usec);
    }

    void rtuAcceptsSlaveIdsTo255()
    {
        ModbusPeer pty;
        QVERIFY(pty.startPtyPair());
        WrapperLibModbus master;
        QCOMPARE(master.initRtu(pty.masterDevice(), 9600, 'N', 8, 1, 200), 0);
        QCOMPARE(modbus_set_slave(master.ctx.get(), 248), 0);
        QCOMPARE(modbus_set_slave(master.ctx.get(), 255), 0);
        QCOMPARE(modbus_set_slave(master.ctx.get(), 256), -1);
        QCOMPARE(modbus_get_slave(master.ctx.get()), 255);
    }

    void netFailures_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("tcp, nothing listens") << 0;
        QTest::newRow("mode 2") << 2;
    }

    void netFailures()
    {
        QFETCH(int, mode);
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 port = closed.serverPort();
        closed.close();
        WrapperLibModbus master;
        QCOMPARE(master.initNet("127.0.0.1", port, mode, QString(), 0), -1);
        QVERIFY(!master.ctx);
        QVERIFY(master.address.isEmpty());
        QCOMPARE(master.close(), 0);
    }

    void portTakesItsLow16Bits()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        WrapperLibModbus master;
        QCOMPARE(master.initNet("127.0.0.1", 65536 + server.serverPort(), 0, QString(), 0), 0);
        QCOMPARE(master.port, int(server.serverPort()));
        QVERIFY(server.waitForNewConnection(5000));
        QCOMPARE(master.close(), 0);
        QCOMPARE(master.close(), 0);
        QVERIFY(!master.ctx);
    }

    // A transfer waiting on a silent module holds the master's lock; the
    // time-outs and recovery mode are set and read meanwhile without waiting
    // for it, and the next transfer keeps the time-out set last.
    void settingsNeverWaitForATransfer()
    {
        QTcpServer module;
        QVERIFY(module.listen(QHostAddress::LocalHost, 0));
        WrapperLibModbus master;
        QCOMPARE(master.initNet("127.0.0.1", module.serverPort(), 0, QString(), 0), 0);
        QVERIFY(module.waitForNewConnection(5000));
        QTcpSocket* link = module.nextPendingConnection();
        ModbusContext* ctx = master.ctx.get();
        QCOMPARE(modbus_set_response_timeout(ctx, 60, 0), 0);
        const auto read = [ctx] {
            uint16_t reg;
            return modbus_read_registers(ctx, 0, 1, &reg);
        };
        QFuture<int> held = QtConcurrent::run(read);
        QVERIFY(link->waitForReadyRead(5000));

        QFuture<int> settings = QtConcurrent::run([ctx] {
            uint32_t sec = 0, usec = 0;
            return modbus_set_byte_timeout(ctx, 0, 100000) + modbus_set_error_recovery(ctx, MODBUS_ERROR_RECOVERY_LINK)
                + modbus_set_response_timeout(ctx, 0, 200000) + modbus_get_response_timeout(ctx, &sec, &usec)
                + int(sec * 1000 + usec / 1000);
        });
        QTRY_VERIFY_WITH_TIMEOUT(settings.isFinished(), 10000);
        QCOMPARE(settings.result(), 200);
        QVERIFY(held.isRunning());

        // The module answers at last; the next transfer, unanswered, waits
        // the 200 ms set meanwhile, not a minute.
        const QByteArray request = link->readAll();
        QCOMPARE(request.size(), 12);
        link->write(request.left(4) + QByteArray("\x00\x05", 2) + request.mid(6, 2) + QByteArray("\x02\x00\x2a", 3));
        QTRY_VERIFY_WITH_TIMEOUT(held.isFinished(), 10000);
        QCOMPARE(held.result(), 1);
        QFuture<int> next = QtConcurrent::run(read);
        QTRY_VERIFY_WITH_TIMEOUT(next.isFinished(), 20000);
        QCOMPARE(next.result(), -1);
    }

    void aLineLetGoMidTransferOpensOnceTheTransferEnds_data()
    {
        QTest::addColumn<QString>("transport");
        QTest::newRow("serial line") << "rtu";
        QTest::newRow("UDP fixed local port") << "udp";
    }

    // A worker still waits out a read on a silent line when its master lets
    // go: the line (flock, TIOCEXCL) or the fixed local port stays its until
    // that read ends. A new master of the same line used to fail at once as
    // busy (EBUSY, EADDRINUSE); its connect waits for that read instead.
    void aLineLetGoMidTransferOpensOnceTheTransferEnds()
    {
        QFETCH(QString, transport);
        SilentLine line;
        QVERIFY(line.start(transport));
        auto first = std::make_unique<WrapperLibModbus>();
        QCOMPARE(line.open(*first, 3000), 0);
        const ModbusContextPtr workerCopy = first->ctx;
        QCOMPARE(modbus_set_slave(workerCopy.get(), 1), 0);
        QFuture<int> read = QtConcurrent::run([workerCopy] {
            uint16_t reg;
            return modbus_read_registers(workerCopy.get(), 0, 1, &reg);
        });
        QTRY_VERIFY(transferUnderWay(workerCopy));
        first.reset();
        if (transport == "rtu")
            QVERIFY(modbus_rtu_line_held(line.pty.masterDevice().toUtf8().constData()));

        QFuture<int> reopen = QtConcurrent::run([&] {
            WrapperLibModbus second;
            return line.open(second, 3000);
        });
        QTRY_VERIFY_WITH_TIMEOUT(reopen.isFinished(), 20000);
        QCOMPARE(reopen.result(), 0);
        QTRY_VERIFY(read.isFinished());
        QCOMPARE(read.result(), -1);
        if (transport == "rtu")
            QVERIFY(!modbus_rtu_line_held(line.pty.masterDevice().toUtf8().constData()));
    }

    void aCutEndsTheWaitForAReply_data()
    {
        aLineLetGoMidTransferOpensOnceTheTransferEnds_data();
    }

    // The program's end cuts a read short that would wait a minute for a
    // silent module, and no transfer or open starts until the cut is lifted;
    // then a read waits out its time-out again.
    void aCutEndsTheWaitForAReply()
    {
        QFETCH(QString, transport);
        SilentLine line;
        QVERIFY(line.start(transport));
        WrapperLibModbus master;
        QCOMPARE(line.open(master, 60000), 0);
        QFuture<int> read = QtConcurrent::run([&] { return readError(master.ctx.get()); });
        QTRY_VERIFY(transferUnderWay(master.ctx));

        LiftAtEnd liftAtEnd;
        TransferCut::cut();
        QTRY_VERIFY_WITH_TIMEOUT(read.isFinished(), 15000);
        QCOMPARE(read.result(), ECANCELED);
        QCOMPARE(readError(master.ctx.get()), ECANCELED);
        // The line is the first master's in any case: what refuses this open is the cut.
        WrapperLibModbus another;
        QCOMPARE(line.open(another, 60000), -1);
        QCOMPARE(another.errorText, QString::fromLocal8Bit(strerror(ECANCELED)));

        TransferCut::lift();
        master.setTimeout(100);
        QCOMPARE(readError(master.ctx.get()), ETIMEDOUT);
    }

    void noTransferStartsDuringTheCut_data()
    {
        QTest::addColumn<QString>("transport");
        QTest::newRow("rtu") << "rtu";
        QTest::newRow("tcp") << "tcp";
        QTest::newRow("udp") << "udp";
    }

    // While the program ends a read is refused before its request goes out,
    // although the module would answer at once: the request reaches no
    // module. A master's open is refused too.
    void noTransferStartsDuringTheCut()
    {
        QFETCH(QString, transport);
        ModbusPeer peer;
        QVERIFY(peer.start(transport, AnsweringUnit));
        WrapperLibModbus master;
        QCOMPARE(openPeerMaster(master, peer, transport, LongTimeoutMs), 0);
        {
            LiftAtEnd liftAtEnd;
            TransferCut::cut();
            QCOMPARE(readError(master.ctx.get()), ECANCELED);
            WrapperLibModbus another;
            QCOMPARE(openPeerMaster(another, peer, transport), -1);
            QCOMPARE(another.errorText, QString::fromLocal8Bit(strerror(ECANCELED)));
        }
        // The read after the cut is the first request the module saw.
        QVERIFY(peer.syncLog(master, 1, 1));
        QCOMPARE(peer.requests().size(), 1);
    }

    // The module resets the link while a read waits for its reply and then
    // answers no connect, and the program is ending meanwhile: the read ends
    // with the reset, and no connect follows that would wait out a further
    // response time-out; a quit waits one time-out at most.
    void noReconnectDuringTheCut()
    {
        ModbusPeer peer;
        QVERIFY(peer.start("tcp", AnsweringUnit, {QJsonObject{{"kind", "silence"}}}));
        WrapperLibModbus master;
        QVERIFY(openRecoveringMaster(master, peer, LongTimeoutMs));
        QFuture<TimedRead> read = startTimedRead(master.ctx);
        QTRY_VERIFY_WITH_TIMEOUT(!peer.requests().isEmpty(), LongTimeoutMs);

        LiftAtEnd liftAtEnd;
        const qint64 readLasted = readEndAfterCut([&] { return peer.setHungUp(true); }, read);
        // It ended with the reset, so not before the hang-up, and within one
        // time-out of the cut; no connect reached the module.
        QVERIFY(readLasted >= 0);
        QCOMPARE(read.result().error, ECONNRESET);
        QVERIFY2(readLasted < LongTimeoutMs, "the read waited out a reconnect");
        QCOMPARE(peer.unansweredConnects(), 0);
        QCOMPARE(modbus_get_socket(master.ctx.get()), -1);
    }

    // The link is down and a read is making it again before its request when
    // the program starts ending; the module answers that connect at last:
    // the request stays back all the same.
    void noRequestFollowsALinkMadeDuringTheCut()
    {
        ModbusPeer peer;
        QVERIFY(peer.start("tcp", AnsweringUnit));
        WrapperLibModbus master;
        QVERIFY(openRecoveringMaster(master, peer, 1000));
        // The module has the link once it answered on it.
        QCOMPARE(readError(master.ctx.get()), 0);
        QVERIFY(peer.setHungUp(true));
        // The next read finds the link reset; the connect after it goes unanswered.
        QVERIFY(readError(master.ctx.get()) != 0);
        QCOMPARE(modbus_get_socket(master.ctx.get()), -1);

        master.setTimeout(LongTimeoutMs);
        const int unanswered = peer.unansweredConnects();
        QVERIFY(unanswered >= 0);
        QFuture<TimedRead> read = startTimedRead(master.ctx);
        QTRY_VERIFY_WITH_TIMEOUT(peer.unansweredConnects() > unanswered, LongTimeoutMs);
        {
            LiftAtEnd liftAtEnd;
            const qint64 readLasted = readEndAfterCut([&] { return peer.setHungUp(false); }, read);
            QVERIFY(readLasted >= 0);
            QCOMPARE(read.result().error, ECANCELED);
            QVERIFY(readLasted < LongTimeoutMs);
        }
        // The module saw the read before it hung up and the one after the cut.
        QVERIFY(peer.syncLog(master, 1, 1));
        QCOMPARE(peer.requests().size(), 2);
    }

    // A late reply to a request the master gave up on comes while a read
    // waits for its own and the program is ending: the read does not wait
    // out a further response time-out for its reply.
    void aLateReplyDuringTheCutEndsTheWait()
    {
        ModbusPeer peer;
        QVERIFY(peer.start("tcp", AnsweringUnit,
                           {QJsonObject{{"kind", "held"}, {"times", 1}}, QJsonObject{{"kind", "silence"}}}));
        WrapperLibModbus master;
        QCOMPARE(openPeerMaster(master, peer, "tcp", 100), 0);
        QCOMPARE(framedReadError(master.ctx.get()), ETIMEDOUT);
        master.setTimeout(LongTimeoutMs);
        QFuture<TimedRead> read = startTimedRead(master.ctx, framedReadError);
        QTRY_VERIFY_WITH_TIMEOUT(peer.requests().size() == 2, LongTimeoutMs);

        LiftAtEnd liftAtEnd;
        const qint64 readLasted = readEndAfterCut([&] { return peer.releaseHeldReplies(); }, read);
        QVERIFY(readLasted >= 0);
        QCOMPARE(read.result().error, ECANCELED);
        QVERIFY2(readLasted < LongTimeoutMs, "the read waited for a further reply");
    }

    // A UDP master sends from the local address and port it was given.
    void udpBindsItsLocalEndpoint()
    {
        QUdpSocket module;
        QVERIFY(module.bind(QHostAddress(QHostAddress::LocalHost), 0));
        QUdpSocket probe;
        QVERIFY(probe.bind(QHostAddress(QHostAddress::LocalHost), 0));
        const quint16 localPort = probe.localPort();
        probe.close();
        WrapperLibModbus master;
        QCOMPARE(master.initNet("127.0.0.1", module.localPort(), 1, "127.0.0.1", localPort), 0);
        modbus_set_response_timeout(master.ctx.get(), 0, 200000);
        QFuture<int> read = QtConcurrent::run([&] {
            uint16_t reg;
            return modbus_read_registers(master.ctx.get(), 0, 1, &reg);
        });
        QVERIFY(module.waitForReadyRead(5000));
        QHostAddress sender;
        quint16 senderPort = 0;
        QByteArray datagram(64, 0);
        datagram.resize(int(module.readDatagram(datagram.data(), datagram.size(), &sender, &senderPort)));
        QCOMPARE(senderPort, localPort);
        QCOMPARE(datagram.toHex(' '), QByteArray("00 01 00 00 00 06 01 03 00 00 00 01"));
        QCOMPARE(read.result(), -1); // nobody answered
    }
};

QTEST_GUILESS_MAIN(TestWrapperLibModbus)
#include "tst_wrapperlibmodbus.moc"
