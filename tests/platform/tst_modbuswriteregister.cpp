/*
 * Writes one register with function 06 over RTU, TCP and UDP against a simulator of each kind.
 * initTestCase starts the three peers, all with unit 1 and the same faults, and keeps them for the
 * whole test. Each row opens a fresh master on its transport's peer, writes 0xbeef, checks the
 * result and errno, and on success reads the value back.
 */
#include "comm/wrapperlibmodbus.h"
#include "modbuspeer.h"

#include <QtTest>

#include <cerrno>
#include <map>
#include <memory>

namespace {

// Both the peers and the rows come from this list; a row looks its peer up with at(), which throws
// for a transport that has no peer.
const QStringList Transports{"rtu", "tcp", "udp"};

} // namespace

// Function 06 on every transport, against the simulator: the value lands in
// the register, a refused write is an exception, a silent one a time-out.
class TestModbusWriteRegister : public QObject
{
    Q_OBJECT

    std::map<QString, std::unique_ptr<ModbusPeer>> peers;

private slots:
    void initTestCase()
    {
        const QJsonObject units{{"1", QJsonObject{{"holding", QJsonObject{{"40", QJsonArray{0, 0}}}}}}};
        // A write to 41 is answered with exception code 3, which libmodbus reports as EMBXILVAL,
        // and a write to 42 gets no answer at all.
        const QJsonArray faults{QJsonObject{{"kind", "exception"}, {"address", 41}, {"code", 3}},
                                QJsonObject{{"kind", "silence"}, {"address", 42}}};
        for (const QString& transport : Transports) {
            peers[transport] = std::make_unique<ModbusPeer>();
            QVERIFY2(peers[transport]->start(transport, units, faults), qPrintable(transport));
        }
    }

    void writes_data()
    {
        QTest::addColumn<QString>("transport");
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("error");
        for (const QString& transport : Transports) {
            QTest::addRow("%s written", qPrintable(transport)) << transport << 40 << 1 << 0;
            QTest::addRow("%s refused", qPrintable(transport)) << transport << 41 << -1 << EMBXILVAL;
            QTest::addRow("%s silent", qPrintable(transport)) << transport << 42 << -1 << ETIMEDOUT;
        }
    }

    void writes()
    {
        QFETCH(QString, transport);
        QFETCH(int, address);
        QFETCH(int, result);
        QFETCH(int, error);
        WrapperLibModbus master;
        QCOMPARE(openPeerMaster(master, *peers.at(transport), transport, 300), 0);
        // The master must address unit 1, the only unit the peers serve.
        modbus_set_slave(master.ctx.get(), 1);
        // Cleared so that a value left over from an earlier call cannot match the expected error.
        errno = 0;
        QCOMPARE(modbus_write_register(master.ctx.get(), address, 0xbeef), result);
        if (result < 0) {
            QCOMPARE(errno, error);
            return;
        }
        uint16_t back = 0;
        QCOMPARE(modbus_read_registers(master.ctx.get(), address, 1, &back), 1);
        QCOMPARE(back, uint16_t(0xbeef));
        // Puts the register back to 0, as initTestCase left it, for anything that reads it later.
        modbus_write_register(master.ctx.get(), address, 0);
    }
};

QTEST_GUILESS_MAIN(TestModbusWriteRegister)
#include "tst_modbuswriteregister.moc"
