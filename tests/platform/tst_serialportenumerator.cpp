/*
 * Tests SerialPortEnumerator with the system ports turned off, so the only ports it sees are those
 * a PortPlugger places in the extra folder. diffPortLists is checked alone, with the existence of
 * a device node answered from the row. The folder tests set the static extra folder, plug and
 * unplug names, and read getPorts or the deviceDiscovered and deviceRemoved signals. Each of them
 * sets the folder back to empty at its end, since that setting outlives the test.
 */
#include "platform/serialportenumerator.h"
#include "portplugger.h"

#include <QSignalSpy>
#include <QtTest>

class TestSerialPortEnumerator : public QObject
{
    Q_OBJECT

    static QStringList names(const QList<SerialPortInfo>& ports)
    {
        QStringList list;
        for (const SerialPortInfo& port : ports)
            list << port.portName;
        return list;
    }

private slots:
    void initTestCase()
    {
        // A static setting, so it holds for every test that follows.
        SerialPortEnumerator::setSystemPortsListed(false);
    }

    void diff_data()
    {
        QTest::addColumn<QStringList>("known");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QStringList>("nodes");
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<QStringList>("removed");
        QTest::newRow("nothing changed") << QStringList{"ttyS0"} << QStringList{"ttyS0"} << QStringList{"ttyS0"}
                                         << QStringList{} << QStringList{};
        QTest::newRow("plugged in") << QStringList{"ttyS0"} << QStringList{"ttyS0", "ttyUSB0"}
                                    << QStringList{"ttyS0", "ttyUSB0"} << QStringList{"ttyUSB0"} << QStringList{};
        QTest::newRow("unplugged") << QStringList{"ttyS0", "ttyUSB0"} << QStringList{"ttyS0"}
                                   << QStringList{"ttyS0"} << QStringList{} << QStringList{"ttyUSB0"};
        // A known port that drops out of the listing is not removed while its node still exists;
        // "unplugged" shows that a port gone from both the listing and the nodes is removed.
        QTest::newRow("held port drops out of the list but its node stays")
            << QStringList{"ttyUSB0"} << QStringList{} << QStringList{"ttyUSB0"} << QStringList{} << QStringList{};
        QTest::newRow("swap at once") << QStringList{"ttyACM0"} << QStringList{"ttyACM1"} << QStringList{"ttyACM1"}
                                      << QStringList{"ttyACM1"} << QStringList{"ttyACM0"};
        // A name listed twice is added once.
        QTest::newRow("listed twice counts once") << QStringList{} << QStringList{"ttyS1", "ttyS1"}
                                                  << QStringList{"ttyS1"} << QStringList{"ttyS1"} << QStringList{};
    }

    void diff()
    {
        QFETCH(QStringList, known);
        QFETCH(QStringList, listed);
        QFETCH(QStringList, nodes);
        QFETCH(QStringList, added);
        QFETCH(QStringList, removed);
        // Node existence comes from the row's nodes list, not from the file system.
        const PortListDiff result = diffPortLists(known, listed, [&](const QString& n) { return nodes.contains(n); });
        QCOMPARE(result.added, added);
        QCOMPARE(result.removed, removed);
    }

    void portsOfTheFolderAreNamedByTheirPathInNameOrder()
    {
        PortPlugger ports;
        SerialPortEnumerator::setExtraFolder(ports.folder());
        // Plugged out of order; getPorts sorts by plain text, so ttyV10 comes before ttyV2.
        for (const char* name : {"ttyV2", "ttyV10", "ttyV1"})
            QVERIFY(ports.plug(name));
        QCOMPARE(names(SerialPortEnumerator::getPorts()),
                 (QStringList{ports.portName("ttyV1"), ports.portName("ttyV10"), ports.portName("ttyV2")}));
        // For a port of the extra folder, the device path is the same as the port name.
        QCOMPARE(SerialPortEnumerator::getPorts().first().devicePath, ports.portName("ttyV1"));
        ports.unplug("ttyV10");
        QCOMPARE(names(SerialPortEnumerator::getPorts()), (QStringList{ports.portName("ttyV1"), ports.portName("ttyV2")}));
        SerialPortEnumerator::setExtraFolder(QString());
    }

    void aDanglingLinkIsNoPort()
    {
        PortPlugger ports;
        SerialPortEnumerator::setExtraFolder(ports.folder());
        // A link named like a port whose target does not exist.
        QVERIFY(QFile::link(ports.folder() + "/gone", ports.portName("ttyV9")));
        QVERIFY(SerialPortEnumerator::getPorts().isEmpty());
        SerialPortEnumerator::setExtraFolder(QString());
    }

    void plugAndUnplugAreReported()
    {
        PortPlugger ports;
        // Plugged before the enumerator exists, so it is already known and is never reported as
        // discovered.
        QVERIFY(ports.plug("ttyV1"));
        SerialPortEnumerator::setExtraFolder(ports.folder());
        SerialPortEnumerator enumerator;
        // A short settle interval lets each change be reported within QTRY_COMPARE's default
        // timeout of five seconds.
        enumerator.setSettleInterval(20);
        QSignalSpy discovered(&enumerator, &SerialPortEnumerator::deviceDiscovered);
        QSignalSpy removed(&enumerator, &SerialPortEnumerator::deviceRemoved);
        QVERIFY(enumerator.setUpNotifications());

        QVERIFY(ports.plug("ttyV5"));
        QTRY_COMPARE(discovered.count(), 1);
        QCOMPARE(discovered.takeFirst().at(0).value<SerialPortInfo>().portName, ports.portName("ttyV5"));

        ports.unplug("ttyV1");
        QTRY_COMPARE(removed.count(), 1);
        const SerialPortInfo gone = removed.takeFirst().at(0).value<SerialPortInfo>();
        QCOMPARE(gone.portName, ports.portName("ttyV1"));
        QCOMPARE(gone.devicePath, ports.portName("ttyV1"));
        // An unplug is reported only as a removal, with no discovery along with it.
        QCOMPARE(discovered.count(), 0);
        SerialPortEnumerator::setExtraFolder(QString());
    }
};

QTEST_GUILESS_MAIN(TestSerialPortEnumerator)
#include "tst_serialportenumerator.moc"
