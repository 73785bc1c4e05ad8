/*
 * Checks the text and table helpers behind the network pages with no window or socket: how typed
 * addresses and ports are turned into canonical values or refused, how keys and port lists are
 * derived from them, and how fixed tables and holding registers become text. Each `_data` slot
 * builds rows of typed input and expected output, and QtTest runs the slot of the same name once
 * per row. The slots share no state and can run in any order.
 */
#include "comm/registertext.h"
#include "comm/registries.h"
#include "netconfig/netendpoint.h"
#include "netconfig/netmoduleinfo.h"
#include "netconfig/rangetable.h"

#include <QSet>
#include <QtTest>

class TestNetEndpoint : public QObject
{
    Q_OBJECT

private slots:
    // Each expected value is either the canonical dotted form or a null QString meaning the text
    // is refused.
    void addressIsCanonicalOrRefused_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("canonical");
        QTest::newRow("plain") << "127.64.0.10" << "127.64.0.10";
        // Every part is read as decimal, because an octal reading would turn 064 into 52 and 010
        // into 8.
        QTest::newRow("leading zeros are decimal, never octal") << "127.064.000.010" << "127.64.0.10";
        // Only a decimal parse gives 10 for 010; an octal one gives 8.
        QTest::newRow("127.168.001.010 is not 127.168.1.8") << "127.168.001.010" << "127.168.1.10";
        // Fewer than four parts are refused outright, because the classic inet_aton reading widens
        // the last part to fill the missing bytes.
        QTest::newRow("three parts would read as another host") << "127.64.10" << QString();
        QTest::newRow("two parts") << "127.1" << QString();
        QTest::newRow("empty") << "" << QString();
        QTest::newRow("trailing blank") << "1.2.3.4 " << QString();
        QTest::newRow("part above 255") << "1.2.3.256" << QString();
        // The value fits, but four digits are still refused, so each part may have at most three
        // digits.
        QTest::newRow("four digits") << "1.2.3.0001" << QString();
        QTest::newRow("letters") << "a.b.c.d" << QString();
        QTest::newRow("hex") << "0x7f.0.0.1" << QString();
        QTest::newRow("trailing dot") << "1.2.3.4." << QString();
        QTest::newRow("line end") << "1.2.3.4\n" << QString();
    }

    void addressIsCanonicalOrRefused()
    {
        QFETCH(QString, typed);
        QFETCH(QString, canonical);
        QCOMPARE(canonicalIpv4(typed), canonical);
        // QString() and "" compare equal, so this second check is what requires a refusal to be a
        // null string rather than an empty one.
        QCOMPARE(canonicalIpv4(typed).isNull(), canonical.isNull());
    }

    // portFromText gives 0 for any unusable text. localPortFromText gives 0 only for empty or
    // all-zero text and -1 for bad text, so a caller can tell a blank field from a wrong one.
    void portText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("localPort");
        QTest::newRow("502") << "502" << 502 << 502;
        QTest::newRow("leading zero") << "0502" << 502 << 502;
        QTest::newRow("leading zeros, five digits") << "0050200" << 50200 << 50200;
        QTest::newRow("zeros only") << "000" << 0 << 0;
        // Surrounding blanks are accepted for ports, unlike in addresses, where a trailing blank
        // is refused.
        QTest::newRow("blanks") << " 502 " << 502 << 502;
        QTest::newRow("highest") << "65535" << 65535 << 65535;
        QTest::newRow("zero") << "0" << 0 << 0;
        QTest::newRow("one above") << "65536" << 0 << -1;
        // 70000 minus 65536 is 4464, so a parse that truncated to 16 bits would give 4464; both
        // functions must refuse this text instead.
        QTest::newRow("would wrap to 4464") << "70000" << 0 << -1;
        QTest::newRow("letters") << "abc" << 0 << -1;
        QTest::newRow("empty") << "" << 0 << 0;
        QTest::newRow("negative") << "-1" << 0 << -1;
        QTest::newRow("sign") << "+502" << 0 << -1;
    }

    void portText()
    {
        QFETCH(QString, text);
        QFETCH(int, port);
        QFETCH(int, localPort);
        QCOMPARE(portFromText(text), port);
        QCOMPARE(localPortFromText(text), localPort);
    }

    void endpointKeyJoinsWithoutSeparators()
    {
        // The key is a bare concatenation. Canonicalizing the address and port first is what makes
        // differently typed text yield the same key, as the second check shows.
        QCOMPARE(endpointKey("TCP Client", "127.64.0.10", 502), QString("TCP Client127.64.0.10502"));
        QCOMPARE(endpointKey("UDP Client", canonicalIpv4("127.064.0.010"), portFromText("0502")),
                 QString("UDP Client127.64.0.10502"));
    }

    void modbusPortsAreTheModeZeroPortsInOrder()
    {
        NetModuleInfo info;
        info.port1 = {"1", "p", "501", "", ""};
        info.port2 = {"0", "p", "502", "", ""};
        info.port3 = {"0", "p", "503", "", ""};
        info.port4 = {"00", "p", "504", "", ""};
        // Mode text is compared as text, so "00" on port4 is left out while the two "0" ports are
        // kept, in order from port1 to port4. A default info gives an empty list.
        QCOMPARE(modbusPorts(info), (QStringList{"502", "503"}));
        QCOMPARE(modbusPorts(NetModuleInfo()), QStringList());
    }

    void modeEnablesTheFieldsItUses_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("localPort");
        QTest::addColumn<bool>("destination");
        QTest::newRow("tcp server") << "0 tcpserver" << true << false;
        QTest::newRow("tcp client") << "1 tcpclient" << false << true;
        QTest::newRow("udp server") << "2 udpserver" << true << false;
        QTest::newRow("udp client") << "3 udpclient" << true << true;
        // An empty mode box enables both fields.
        QTest::newRow("empty box") << "" << true << true;
    }

    void modeEnablesTheFieldsItUses()
    {
        QFETCH(QString, mode);
        QFETCH(bool, localPort);
        QFETCH(bool, destination);
        const PortFieldEnables enables = portFieldEnables(mode);
        QCOMPARE(enables.localPort, localPort);
        QCOMPARE(enables.destination, destination);
    }

    void rowIsStaleOnlyBeyondFiveSeconds_data()
    {
        QTest::addColumn<qint64>("row");
        QTest::addColumn<qint64>("arrived");
        QTest::addColumn<bool>("stale");
        QTest::newRow("same reply") << qint64(1000) << qint64(1000) << false;
        // The limit is inclusive: a gap of exactly 5000 ms is still fresh, and a row newer than
        // the reply has a negative gap, so it is never stale.
        QTest::newRow("exactly 5 s") << qint64(1000) << qint64(6000) << false;
        QTest::newRow("just over") << qint64(1000) << qint64(6001) << true;
        QTest::newRow("6 s") << qint64(1000) << qint64(7000) << true;
        QTest::newRow("row newer than the reply") << qint64(7000) << qint64(1000) << false;
    }

    void rowIsStaleOnlyBeyondFiveSeconds()
    {
        QFETCH(qint64, row);
        QFETCH(qint64, arrived);
        QFETCH(bool, stale);
        QCOMPARE(isStaleRow(row, arrived), stale);
    }

    void rangeTableHoldsEveryPairOnce()
    {
        const auto& table = rangeTable();
        // 118 entries, each text and each code appearing once, so the table can be searched by
        // either without ambiguity.
        QCOMPARE(table.size(), 118);
        QSet<QString> texts;
        QSet<quint16> codes;
        for (const auto& entry : table) {
            texts.insert(entry.first);
            codes.insert(entry.second);
        }
        QCOMPARE(texts.size(), 118);
        QCOMPARE(codes.size(), 118);
        QCOMPARE(table.first(), qMakePair(QString("-15～+15mV"), quint16(1)));
        QCOMPARE(table.last(), qMakePair(QString("N型 ( 0℃～1300℃ )"), quint16(23)));
    }

    void rangeCodes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("position");
        // The position is the row's index in the table and the code is its stored value. The two
        // differ, so a code can never be taken from an index.
        QTest::newRow("4-20 mA") << "4～20mA" << 12 << 67;
        QTest::newRow("code 0") << "0～10mA" << 0 << 64;
        // Some texts use the ASCII tilde and others the full-width one, so a lookup by text must
        // match the table's exact characters.
        QTest::newRow("alternating, ASCII tilde") << "交流0~100MA" << 61 << 105;
        QTest::newRow("mixed tildes") << "0～1500mA(0~1.5A)" << 117 << 77;
        QTest::newRow("thermocouple K") << "K型 ( -40℃～1300℃ )" << 112 << 110;
    }

    void rangeCodes()
    {
        QFETCH(QString, text);
        QFETCH(int, code);
        QFETCH(int, position);
        const auto& table = rangeTable();
        QCOMPARE(table.at(position).first, text);
        QCOMPARE(int(table.at(position).second), code);
    }

    void boardNameFromRegisters_data()
    {
        QTest::addColumn<QVector<quint16>>("registers");
        QTest::addColumn<QString>("name");
        // Each register yields two characters, high byte first, over 16 registers, as the
        // full-register row expecting 32 characters shows.
        QVector<quint16> abc(16, 0);
        abc[0] = 0x4142;
        abc[1] = 0x4300;
        QVector<quint16> blanks(16, 0);
        blanks[0] = 0x4120;
        blanks[1] = 0x2042;
        // The zero byte in the second register ends that register only; later registers would
        // still be read.
        QTest::newRow("zero byte ends its register only") << abc << "ABC";
        QTest::newRow("blanks at register edges trimmed") << blanks << "AB";
        QTest::newRow("16 full registers") << QVector<quint16>(16, 0x4142) << QString("AB").repeated(16);
        // All-zero registers give an empty name, not a null one.
        QTest::newRow("all zero") << QVector<quint16>(16, 0) << "";
    }

    void boardNameFromRegisters()
    {
        QFETCH(QVector<quint16>, registers);
        QFETCH(QString, name);
        // registersToText takes a pointer and a register count, not a container.
        QCOMPARE(registersToText(registers.constData(), registers.size()), name);
    }
};

// GUI-less main, since none of these helpers need widgets.
QTEST_GUILESS_MAIN(TestNetEndpoint)
#include "tst_netendpoint.moc"
