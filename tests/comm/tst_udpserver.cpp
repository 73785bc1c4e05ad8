/*
 * Tests UdpServer against fake modules that send it UDP datagrams. Each datagram gets a fixed
 * answer, and each distinct sender is announced once by sigUDPServerBoardFind and recorded once in
 * g_udpServerBoardMap and g_udpServerMap. A second bind of the same address and port fails. init
 * starts a fresh server on its own loopback address, and cleanup clears the global maps so entries
 * never carry from one test to the next.
 */
#include "comm/registries.h"
#include "comm/udpserver.h"
#include "fakemodule.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {
// Both global maps key a server as "address_port", built in init from this port.
constexpr int serverPort = 12345;
}

class TestUdpServer : public QObject
{
    Q_OBJECT

    std::unique_ptr<UdpServer> server;
    std::unique_ptr<QSignalSpy> found;
    QString address;
    QString key;

    // Starts a fake module that sends count datagrams carrying payload to the server and prints
    // each answer it gets as an ANSWER line in hex.
    std::unique_ptr<FakeModule> sender(int count, const QString& payload)
    {
        return std::make_unique<FakeModule>(QStringList{"udpsend", "--to",
                                                        address + ":" + QString::number(serverPort),
                                                        "--count", QString::number(count),
                                                        "--payload", payload});
    }

private slots:
    void init()
    {
        // Each test gets its own loopback address, and the key is derived from it.
        address = uniqueLoopbackAddress();
        key = address + "_" + QString::number(serverPort);
        server = std::make_unique<UdpServer>();
        found = std::make_unique<QSignalSpy>(server.get(), &UdpServer::sigUDPServerBoardFind);
        QCOMPARE(server->startServer(address, serverPort), 0);
    }

    void cleanup()
    {
        // The spy goes before the server it watches; the maps are global and would otherwise keep
        // this test's entries.
        found.reset();
        server.reset();
        g_udpServerMap.clear();
        g_udpServerBoardMap.clear();
    }

    void bindingAHeldPortFails()
    {
        UdpServer second;
        QCOMPARE(second.startServer(address, serverPort), -1);
    }

    // A sender is one entry and one announcement however often it sends.
    void everyDatagramIsAnsweredAndTheSenderListedOnce_data()
    {
        QTest::addColumn<QString>("payload");
        QTest::newRow("empty datagram") << "";
        QTest::newRow("any content") << "hello module";
    }

    void everyDatagramIsAnsweredAndTheSenderListedOnce()
    {
        QFETCH(QString, payload);
        auto module = sender(3, payload);
        QVERIFY(module->start());
        const QString clientKey = "127.0.0.1_" + QString::number(module->readyPort());
        // Three datagrams get three answers, even when the payload is empty.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(QByteArray::fromHex(module->waitForLine("ANSWER").toLatin1()),
                     QByteArray("Hello from UDP Server!"));
        // Only the first datagram from a sender announces it.
        QCOMPARE(found->count(), 1);
        QCOMPARE(found->first(), (QList<QVariant>{address, serverPort, "127.0.0.1",
                                                  module->readyPort(), "Zemko-41X", "DTU001"}));
        QCOMPARE(g_udpServerBoardMap[key].keys(), QStringList{clientKey});
        const RemoteBoardContext& board = g_udpServerBoardMap[key][clientKey];
        QCOMPARE(board.boardName, QString("Zemko-41X"));
        QCOMPARE(board.remoteAddress, QString("127.0.0.1"));
        QCOMPARE(board.remotePort, module->readyPort());
        // The board keeps a UDP socket but no connection, and the server's client entry shares
        // that same socket.
        QVERIFY(board.udpSocket);
        QVERIFY(board.connection.isNull());
        QCOMPARE(g_udpServerMap[key].clients.keys(), QStringList{clientKey});
        QCOMPARE(g_udpServerMap[key].clients[clientKey].udpSocket, board.udpSocket);
    }

    void twoSendersAreTwoEntries()
    {
        auto first = sender(1, "a");
        auto second = sender(1, "b");
        QVERIFY(first->start());
        QVERIFY(second->start());
        QVERIFY(!first->waitForLine("ANSWER").isNull());
        QVERIFY(!second->waitForLine("ANSWER").isNull());
        QCOMPARE(found->count(), 2);
        // The two modules send from two ports, so they become two keys.
        QCOMPARE(g_udpServerBoardMap[key].size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestUdpServer)
#include "tst_udpserver.moc"
