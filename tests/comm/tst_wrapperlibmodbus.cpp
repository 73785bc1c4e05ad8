#include "comm/wrapperlibmodbus.h"
#include "platform/serialline.h"
#include "platform/transfercut.h"
#include "modbuspeer.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtConcurrent>
#include <QtTest>

#include <asm/termbits.h>
#include <cstring>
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
        // errno of a read on the master, or 0 when it succeeded.
        const auto readError = [](const WrapperLibModbus& master) {
            uint16_t reg;
            modbus_set_slave(master.ctx.get(), 1);
            return modbus_read_registers(master.ctx.get(), 0, 1, &reg) < 0 ? errno : 0;
        };
        WrapperLibModbus master;
        QCOMPARE(line.open(master, 60000), 0);
        QFuture<int> read = QtConcurrent::run([&] { return readError(master); });
        QTRY_VERIFY(transferUnderWay(master.ctx));

        struct LiftAtEnd
        {
            ~LiftAtEnd() { TransferCut::lift(); }
        } liftAtEnd;
        TransferCut::cut();
        QTRY_VERIFY_WITH_TIMEOUT(read.isFinished(), 15000);
        QCOMPARE(read.result(), ECANCELED);
        QCOMPARE(readError(master), ECANCELED);
        // The line is the first master's in any case: what refuses this open is the cut.
        WrapperLibModbus another;
        QCOMPARE(line.open(another, 60000), -1);
        QCOMPARE(another.errorText, QString::fromLocal8Bit(strerror(ECANCELED)));

        TransferCut::lift();
        master.setTimeout(100);
        QCOMPARE(readError(master), ETIMEDOUT);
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
