/*
 * Checks the process-wide registries: that indexing a missing key in a global map inserts a
 * default-built record, which defaults each record type carries, how serial-board and endpoint
 * keys are built, and that the baud-rate and model tables hold fixed contents. The tests write
 * into global maps and never clear them, so each test uses keys of its own (its own port or server
 * key) to stay clear of what the others left behind.
 */
#include "comm/registries.h"

#include <sys/socket.h>
#include <QtTest>

// Records, their defaults, keys and the two fixed tables.
class TstRegistries : public QObject
{
    Q_OBJECT

private slots:
    void missingPortInsertsDefaults();
    void defaultRecords();
    void serialBoardKey_data();
    void serialBoardKey();
    void endpointKeyJoinsWithoutSeparators();
    void remoteContextIsMadeOnce();
    void newRemoteContextsDoNotShareRelayState();
    void goneSocketReadsAsNone();
    void keysIterateInTextOrder();
    void fixedTables();
};

void TstRegistries::missingPortInsertsDefaults()
{
    QVERIFY(!g_comPortMap.contains("COM3"));
    // operator[] on a missing key inserts a default record and returns a reference into the map,
    // which is why the second contains check now succeeds.
    const SerialPortConfig& port = g_comPortMap["COM3"];
    QVERIFY(g_comPortMap.contains("COM3"));
    // Index 3 in g_baudRateMap, as fixedTables shows, is 9600.
    QCOMPARE(port.baudIndex, quint16(3));
    QCOMPARE(port.dataBits, quint16(8));
    QCOMPARE(port.stopBits, quint16(1));
    QCOMPARE(port.parity, quint16(0));
    QCOMPARE(port.interFrameDelay, quint16(50));
    QCOMPARE(port.timeout, quint16(200));
    QVERIFY(!port.master);
    QVERIFY(!port.searchThread);
}

void TstRegistries::defaultRecords()
{
    const StaticNetConfig category;
    QCOMPARE(category.remoteAddress, QString("192.168.0.1"));
    QCOMPARE(category.remotePort, 502);
    QCOMPARE(category.localPort, 0);
    const SerialBoardInfo board;
    QCOMPARE(board.stackIndex, -1);
    QCOMPARE(board.pollInterval, 20);
    // Empty braces value-initialise the array, so all seven registers are compared against zero.
    QCOMPARE(board.commRegs, (std::array<quint16, 7>{}));
    const NetBoardInfo client;
    QCOMPARE(client.stackIndex, -1);
    QCOMPARE(client.pollInterval, 20);
    QCOMPARE(StackPageInfo().stackIndex, -1);
}

void TstRegistries::serialBoardKey_data()
{
    QTest::addColumn<int>("slaveId");
    QTest::addColumn<QString>("key");

    // The id is zero-padded to three digits and joined to the model text by an underscore: 7 and
    // "T" give "007_T".
    QTest::newRow("one digit") << 7 << "007_T";
    QTest::newRow("two digits") << 12 << "012_T";
    QTest::newRow("three digits") << 255 << "255_T";
}

void TstRegistries::serialBoardKey()
{
    QFETCH(int, slaveId);
    QFETCH(QString, key);
    QCOMPARE(::serialBoardKey(slaveId, "T"), key);
}

void TstRegistries::endpointKeyJoinsWithoutSeparators()
{
    // The three parts are concatenated with no separator, so the port's digits follow the address
    // directly.
    QCOMPARE(::endpointKey("TCP Client", "127.64.0.10", 502), QString("TCP Client127.64.0.10502"));
    QCOMPARE(::endpointKey("UDP Client", "127.0.0.1", 60000), QString("UDP Client127.0.0.160000"));
}

void TstRegistries::remoteContextIsMadeOnce()
{
    // A missing outer or inner key is created on first indexing, together with a relay state of
    // its own.
    RemoteBoardContext& first = g_tcpServerBoardMap["127.0.0.1_12345"]["127.0.0.1_50123"];
    const std::shared_ptr<RemoteRelayState> relay = first.relay;
    RemoteBoardContext& second = g_tcpServerBoardMap["127.0.0.1_12345"]["127.0.0.1_50123"];
    // Indexing the same pair again must hand back the same record, with the same relay pointer,
    // and the outer map must still hold one entry.
    QCOMPARE(&second, &first);
    QCOMPARE(second.relay, relay);
    QCOMPARE(g_tcpServerBoardMap["127.0.0.1_12345"].size(), 1);
    // A freshly made relay state has no socket lent to it yet.
    QVERIFY(!relay->socket);
}

// Each module's worker relays over its own state; two modules sharing one
// would poll each other's connection.
void TstRegistries::newRemoteContextsDoNotShareRelayState()
{
    auto& server = g_tcpServerBoardMap["127.0.0.2_12345"];
    // Two new inner keys under one server each get a distinct relay state object.
    QVERIFY(server["127.0.0.9_1000"].relay != server["127.0.0.9_1001"].relay);
}

// The accepted connection is deleted after it ends; the record must then
// read as having none.
void TstRegistries::goneSocketReadsAsNone()
{
    ServerClientInfo& client = g_tcpServerMap["127.0.0.3_12345"].clients["127.0.0.9_1000"];
    RemoteBoardContext& context = g_tcpServerBoardMap["127.0.0.3_12345"]["127.0.0.9_1000"];
    // Wraps a freshly opened TCP stream descriptor so the connection has something real to own.
    auto* connection = new DialInConnection(socket(AF_INET, SOCK_STREAM, 0), 1, 0);
    client.connection = connection;
    context.connection = connection;
    // After the delete, both records must read null, so they follow the object's lifetime rather
    // than hold a plain address.
    delete connection;
    QVERIFY(!client.connection);
    QVERIFY(!context.connection);
}

void TstRegistries::keysIterateInTextOrder()
{
    g_netSerialPortMap["COM2"];
    g_netSerialPortMap["COM10"];
    // Keys order as text, not as numbers: "COM10" precedes "COM2" because '1' sorts before '2'.
    QCOMPARE(g_netSerialPortMap.keys(), (QStringList{"COM10", "COM2"}));
}

void TstRegistries::fixedTables()
{
    fillBaudRateAndModelTables();
    // A second fill must leave the tables as they were, without duplicate entries, as the exact
    // key lists below check.
    fillBaudRateAndModelTables();
    const QList<int> rates{1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 128000, 153600, 230400};
    QCOMPARE(g_baudRateMap.keys(), (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    QCOMPARE(g_baudRateMap.values(), rates);
    // The model table holds exactly one entry, keyed by the same string as its modelNumber field.
    QCOMPARE(g_modelInfoMap.keys(), QStringList{"0021"});
    QCOMPARE(g_modelInfoMap["0021"].modelNumber, QString("0021"));
    QCOMPARE(g_modelInfoMap["0021"].displayText, QString::fromUtf8("Pralu-21（24路模拟量输入）"));
}

QTEST_GUILESS_MAIN(TstRegistries)
#include "tst_registries.moc"
