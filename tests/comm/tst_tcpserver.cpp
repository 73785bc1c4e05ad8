#include "comm/registertext.h"
#include "comm/registries.h"
#include "comm/remoterelay.h"
#include "comm/tcpserver.h"
#include "dialinmodule.h"
#include "fakemodule.h"
#include "processthreads.h"
#include "visitkeys.h"

#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
constexpr int serverPort = 12345;

// Runs one worker-side call on a thread of its own while the test's event
// loop (the server's thread) keeps running.
int inWorker(const std::function<int()>& call)
{
    int result = -99;
    std::unique_ptr<QThread> worker(QThread::create([&] { result = call(); }));
    worker->start();
    while (!worker->isFinished())
        QTest::qWait(5);
    worker->wait();
    return result;
}
}

class TestTcpServer : public QObject
{
    Q_OBJECT

    std::unique_ptr<TcpServer> server;
    std::unique_ptr<QSignalSpy> found;
    QString address;
    QString key;

    std::unique_ptr<FakeModule> dialIn(const QStringList& options = {})
    {
        auto module = std::make_unique<FakeModule>(
            QStringList{"dialin", "--connect", address + ":" + QString::number(serverPort)} + options);
        if (!module->start())
            return nullptr;
        return module;
    }

    // Dials a module in and waits until it is registered; its client key.
    QString registeredModule(std::unique_ptr<FakeModule>& module, const QStringList& options = {})
    {
        const int before = found->count();
        module = dialIn(options);
        // The peer may already be identified while its start is awaited.
        if (!module || (found->count() == before && !found->wait(3000)) || found->count() != before + 1)
            return QString();
        const QList<QVariant> args = found->last();
        return args[2].toString() + "_" + QString::number(args[3].toInt());
    }

    // `count` visits one after the other, each a connection of its own that
    // ends as `options` say, then a module that stays. The poller sees each
    // visit's end before it can finish a later identification, so once the
    // stayer is registered every visit has been dealt with. The stayer dials
    // from an address of its own, so that it never takes a visit's address
    // and port over. The client keys the visits registered, in order;
    // `stayerKey` gets the stayer's.
    QStringList visitsThenStayer(int count, const QStringList& options, std::unique_ptr<FakeModule>& stayer,
                                 QString* stayerKey)
    {
        auto visits = dialIn(QStringList{"--visits", QString::number(count)} + options);
        if (!visits || visits->waitForLine("VISITED", 120000) != QString::number(count))
            return {};
        stayer = dialIn({"--userid", "STAYER", "--bind", uniqueLoopbackAddress()});
        if (!stayer || !QTest::qWaitFor([&] { return !found->isEmpty() && found->last()[5] == "STAYER"; }, 30000))
            return {};
        QStringList keys = clientKeysFound(*found);
        *stayerKey = keys.takeLast();
        return keys;
    }

    RemoteBoardContext& board(const QString& clientKey)
    {
        return g_tcpServerBoardMap[key][clientKey];
    }

    // One holding register of a registered module, read by a worker through
    // the relay; -1 when the read failed.
    int relayedRegister(const QString& clientKey, int addr)
    {
        quint16 value = 0;
        RemoteRelayState& relay = *board(clientKey).relay;
        const int read = inWorker(
            [&] { return relayReadRegisters(relay, addr, 1, &value); });
        return read == 1 ? value : -1;
    }

private slots:
    void init()
    {
        address = uniqueLoopbackAddress();
        key = address + "_" + QString::number(serverPort);
        server = std::make_unique<TcpServer>();
        found = std::make_unique<QSignalSpy>(server.get(), &TcpServer::sigTCPServerBoardFind);
        QCOMPARE(server->startServer(address, serverPort), 0);
    }

    void cleanup()
    {
        found.reset();
        server.reset();
        g_tcpServerMap.clear();
        g_tcpServerBoardMap.clear();
    }

    void registerText_data()
    {
        QTest::addColumn<QVector<quint16>>("registers");
        QTest::addColumn<QString>("text");
        QTest::newRow("high byte zero gives nothing") << QVector<quint16>{0x0041} << "";
        QTest::newRow("low byte zero gives one letter") << QVector<quint16>{0x4100} << "A";
        QTest::newRow("leading blank dropped") << QVector<quint16>{0x2041} << "A";
        QTest::newRow("blanks inside dropped") << QVector<quint16>{0x4142, 0x2043, 0x4400} << "ABCD";
        QTest::newRow("zero ends only its register") << QVector<quint16>{0x4100, 0x4243} << "ABC";
    }

    void registerText()
    {
        QFETCH(QVector<quint16>, registers);
        QFETCH(QString, text);
        QCOMPARE(registersToText(registers.constData(), registers.size()), text);
    }

    void startOnAddressInUseFails()
    {
        TcpServer second;
        QCOMPARE(second.startServer(address, serverPort), -1);
        QVERIFY(!second.errorText().isEmpty());
    }

    // A server made while no descriptor is free cannot start, and says why;
    // once there are descriptors again it starts and identifies modules.
    void serverMadeWithoutDescriptorsStartsOnceThereAreSome()
    {
        found.reset();
        server.reset();
        rlimit saved{};
        QCOMPARE(getrlimit(RLIMIT_NOFILE, &saved), 0);
        rlimit full = saved;
        full.rlim_cur = rlim_t(descriptorCount());
        QCOMPARE(setrlimit(RLIMIT_NOFILE, &full), 0);
        std::vector<int> files;
        for (int file; (file = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            files.push_back(file);
        server = std::make_unique<TcpServer>();
        const int started = server->startServer(address, serverPort);
        const QString reason = server->errorText();
        for (const int file : files)
            close(file);
        QCOMPARE(setrlimit(RLIMIT_NOFILE, &saved), 0);
        QCOMPARE(started, -1);
        QCOMPARE(reason, QString::fromLocal8Bit(std::strerror(EMFILE)));

        found = std::make_unique<QSignalSpy>(server.get(), &TcpServer::sigTCPServerBoardFind);
        QCOMPARE(server->startServer(address, serverPort), 0);
        std::unique_ptr<FakeModule> module;
        QVERIFY(!registeredModule(module).isEmpty());
    }

    // A second server on a running one's address and port fails to start;
    // letting it go must not cut the running server's modules off.
    void failedDuplicateLeavesTheRunningServersModules()
    {
        std::unique_ptr<FakeModule> module;
        const QString clientKey = registeredModule(module);
        QVERIFY(!clientKey.isEmpty());
        auto duplicate = std::make_unique<TcpServer>();
        QCOMPARE(duplicate->startServer(address, serverPort), -1);
        QCOMPARE(duplicate->stopServer(), 0);
        duplicate.reset();
        QVERIFY(module->waitForLine("CLOSED", 300).isNull());
        QCOMPARE(relayedRegister(clientKey, 2), 102);
        QVERIFY(server->isListening());
    }

    void moduleIsIdentifiedAndRegistered()
    {
        std::unique_ptr<FakeModule> module;
        const QString clientKey = registeredModule(module, {"--name", "Zemko-62", "--userid", "DTU001"});
        QVERIFY(!clientKey.isEmpty());
        const QList<QVariant> args = found->last();
        QCOMPARE(args[0].toString(), address);
        QCOMPARE(args[1].toInt(), serverPort);
        QCOMPARE(args[3].toInt(), module->readyPort());
        QCOMPARE(args[4].toString(), QString("Zemko-62"));
        QCOMPARE(args[5].toString(), QString("DTU001"));
        QVERIFY(g_tcpServerMap[key].clients[clientKey].connection);
        QCOMPARE(board(clientKey).boardName, QString("Zemko-62"));
        QCOMPARE(board(clientKey).remoteAddress, args[2].toString());
        QCOMPARE(board(clientKey).remotePort, module->readyPort());
        QVERIFY(board(clientKey).connection);
    }

    void unreadableUserIdStillRegisters_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("no reply in time") << "--silent-requests";
        QTest::newRow("refused") << "--refuse-requests";
    }

    // On a connection still open a user id that cannot be read is no reason
    // to leave the module out.
    void unreadableUserIdStillRegisters()
    {
        QFETCH(QString, fault);
        std::unique_ptr<FakeModule> module;
        QVERIFY(!registeredModule(module, {fault, "1"}).isEmpty());
        QCOMPARE(found->last()[5].toString(), QString());
    }

    // A connection whose board-name read fails is no module.
    void unidentifiedConnectionIsNotRegistered()
    {
        std::unique_ptr<FakeModule> module = dialIn({"--silent-requests", "0"});
        QVERIFY(module);
        QVERIFY(!module->waitForLine("REQ 0").isNull());
        QVERIFY(!found->wait(1200));
        QVERIFY(g_tcpServerBoardMap.value(key).isEmpty());
        QVERIFY(module->takeLines("REQ").isEmpty());
    }

    // Connections that never tell a board name are kept, but not without
    // bound: beyond it the oldest goes first, and an identified module is
    // never closed to make room.
    void unidentifiedConnectionsAreBoundedOldestFirst()
    {
        std::unique_ptr<FakeModule> module;
        const QString clientKey = registeredModule(module);
        QVERIFY(!clientKey.isEmpty());
        const int oldest = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(serverPort);
        inet_pton(AF_INET, address.toLatin1().constData(), &server.sin_addr);
        QCOMPARE(::connect(oldest, reinterpret_cast<sockaddr*>(&server), sizeof server), 0);
        auto ended = [oldest] {
            char scrap[64];
            ssize_t n;
            while ((n = recv(oldest, scrap, sizeof scrap, MSG_DONTWAIT)) > 0) {
            }
            return n == 0;
        };
        auto mute = std::make_unique<FakeModule>(QStringList{"dialin", "--connect",
                                                             address + ":" + QString::number(serverPort), "--mute",
                                                             "--connections", QString::number(TcpServer::maxUnidentified)});
        QVERIFY(mute->start());
        QCOMPARE(mute->readyPort(), TcpServer::maxUnidentified);
        QVERIFY(QTest::qWaitFor(ended, 10000));
        close(oldest);
        QVERIFY(board(clientKey).connection && board(clientKey).connection->isOpen());
        QCOMPARE(relayedRegister(clientKey, 2), 102);
    }

    void visitsLeaveBoundedEntries_data()
    {
        QTest::addColumn<int>("visits");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("kept");
        QTest::newRow("hang up at the user-id request")
            << 50 << QStringList{"--silent-requests", "1", "--close-after", "2"} << 0;
        // Without a user id no visit is the module of an earlier one; only
        // one from an earlier one's address and port takes its entry over.
        QTest::newRow("identify and leave")
            << 300 << QStringList{"--userid", "", "--close-after", "2"} << TcpServer::maxEndedModules;
    }

    // A connection gone before its identification finished is no module,
    // and of the modules that came and left only the latest are kept: the
    // newest `kept` distinct client keys.
    void visitsLeaveBoundedEntries()
    {
        QFETCH(int, visits);
        QFETCH(QStringList, options);
        QFETCH(int, kept);
        std::unique_ptr<FakeModule> staying;
        QString stayer;
        const QStringList registered = visitsThenStayer(visits, options, staying, &stayer);
        QVERIFY(!stayer.isEmpty());
        QStringList entries = g_tcpServerBoardMap.value(key).keys();
        qInfo() << visits << "visits leave" << entries.size() - 1 << "entries," << registered.size()
                << "registrations under" << QSet<QString>(registered.begin(), registered.end()).size() << "keys";
        QVERIFY(entries.removeOne(stayer));
        QStringList latest = newestDistinctKeys(registered, kept);
        std::sort(latest.begin(), latest.end());
        QCOMPARE(entries, latest);
        QCOMPARE(g_tcpServerMap[key].clients.size(), latest.size() + 1);
    }

    // Modules of one model behind one router, told apart by their user ids.
    void twoModulesFromOneAddressAreTwoEntries()
    {
        std::unique_ptr<FakeModule> first;
        std::unique_ptr<FakeModule> second;
        const QString a = registeredModule(first, {"--userid", "SITE-A"});
        const QString b = registeredModule(second, {"--userid", "SITE-B"});
        QVERIFY(!a.isEmpty() && !b.isEmpty());
        QVERIFY(a != b);
        QCOMPARE(g_tcpServerBoardMap[key].size(), 2);
    }

    void relayedTransactionsFromAWorker()
    {
        std::unique_ptr<FakeModule> module;
        const QString clientKey = registeredModule(module);
        QVERIFY(!clientKey.isEmpty());
        RemoteRelayState& relay = *board(clientKey).relay;

        QVector<quint16> registers(4);
        QCOMPARE(inWorker([&] {
                     return relayReadRegisters(relay, 0, 4, registers.data());
                 }),
                 4);
        QCOMPARE(registers, (QVector<quint16>{100, 101, 102, 103}));

        const QVector<quint16> values{0x1234, 7};
        QCOMPARE(inWorker([&] {
                     return relayWriteRegisters(relay, 20, 2, values.data());
                 }),
                 2);
        QCOMPARE(module->waitForLine("REQ 3"), QString("16 20 2 4660 7"));

        const QVector<quint8> coils{1, 0, 1, 1, 0, 0, 0, 0, 0, 1};
        QCOMPARE(inWorker([&] {
                     return relayWriteBits(relay, 5, coils.size(), coils.data());
                 }),
                 coils.size());
        QVector<quint8> read(coils.size(), 9);
        QCOMPARE(inWorker([&] {
                     return relayReadBits(relay, 5, read.size(), read.data());
                 }),
                 read.size());
        QCOMPARE(read, coils);

        // Discrete inputs travel as function 2: the coils just set are not
        // what comes back.
        QVector<quint8> inputs(coils.size(), 9);
        QCOMPARE(inWorker([&] {
                     return relayReadInputBits(relay, 5, inputs.size(), inputs.data());
                 }),
                 inputs.size());
        QCOMPARE(inputs, QVector<quint8>(coils.size(), 0));
        QCOMPARE(module->waitForLine("REQ 6"), QString("2 5 10"));
    }

    // The worker makes its transaction on the lent connection itself: the
    // server's thread need not run its event loop meanwhile.
    void relayedTransactionNeedsNoEventLoop()
    {
        std::unique_ptr<FakeModule> module;
        const QString clientKey = registeredModule(module);
        QVERIFY(!clientKey.isEmpty());
        RemoteRelayState& relay = *board(clientKey).relay;
        quint16 value = 0;
        int read = -99;
        std::unique_ptr<QThread> worker(QThread::create(
            [&] { read = relayReadRegisters(relay, 2, 1, &value); }));
        worker->start();
        QVERIFY(worker->wait(10000));
        QCOMPARE(read, 1);
        QCOMPARE(value, quint16(102));
    }

    // A module on a slow link answers within the response time-out: the
    // worker waits for it rather than giving up first.
    void replyWithinTheTimeOutIsTaken()
    {
        std::unique_ptr<FakeModule> module;
        const QString clientKey = registeredModule(module, {"--delay-requests", "2", "--delay-ms", "300"});
        QVERIFY(!clientKey.isEmpty());
        QCOMPARE(relayedRegister(clientKey, 1), 101);
    }

    // A reply that comes after the time-out never lands in the next request,
    // and the next request's data is the data written.
    void lateReplyNeverAnswersTheNextRequest()
    {
        std::unique_ptr<FakeModule> module;
        // The module holds the read's reply back until the write has come, so
        // it arrives while the write waits, however busy the machine.
        const QString clientKey = registeredModule(module, {"--hold-requests", "2"});
        QVERIFY(!clientKey.isEmpty());
        RemoteRelayState& relay = *board(clientKey).relay;

        // The read fails at the time-out and the worker posts the write, as a
        // panel's poll loop does; the read's reply, coming first, must not be
        // taken for the write's.
        QVector<quint16> late(4);
        const QVector<quint16> values{7, 8};
        int writeResult = 0;
        QCOMPARE(inWorker([&] {
                     const int lateResult = relayReadRegisters(relay, 0, 4, late.data());
                     writeResult = relayWriteRegisters(relay, 10, 2, values.data());
                     return lateResult;
                 }),
                 -1);
        QCOMPARE(writeResult, 2);
        QCOMPARE(module->waitForLine("REQ 3"), QString("16 10 2 7 8"));
        QVector<quint16> back(2);
        QCOMPARE(inWorker([&] {
                     return relayReadRegisters(relay, 10, 2, back.data());
                 }),
                 2);
        QCOMPARE(back, values);
        QCOMPARE(late, QVector<quint16>(4));
    }

    void failedTransactionsReportFailure_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("refused (exception reply)") << "--refuse-requests";
        QTest::newRow("no reply") << "--silent-requests";
    }

    void failedTransactionsReportFailure()
    {
        QFETCH(QString, fault);
        std::unique_ptr<FakeModule> module;
        const QString clientKey = registeredModule(module, {fault, "2"});
        QVERIFY(!clientKey.isEmpty());
        RemoteRelayState& relay = *board(clientKey).relay;
        QVector<quint16> registers(4, 5);
        QCOMPARE(inWorker([&] {
                     return relayReadRegisters(relay, 0, 4, registers.data());
                 }),
                 -1);
        QCOMPARE(registers, QVector<quint16>(4, 5));
    }

    // Once a module's socket is gone the registries never hand it out again.
    void disconnectedModuleKeepsItsEntryWithoutSocket()
    {
        std::unique_ptr<FakeModule> module;
        const QString clientKey = registeredModule(module, {"--close-after", "2"});
        QVERIFY(!clientKey.isEmpty());
        QTRY_VERIFY(board(clientKey).connection.isNull());
        QVERIFY(g_tcpServerMap[key].clients[clientKey].connection.isNull());
        QCOMPARE(board(clientKey).boardName, QString("Zemko-62"));
        RemoteRelayState& relay = *board(clientKey).relay;
        quint16 value = 0;
        QCOMPARE(inWorker([&] {
                     return relayReadRegisters(relay, 0, 1, &value);
                 }),
                 -1);
    }

    void reconnectingModuleTakesOverOnlyItsOwnEntry_data()
    {
        QTest::addColumn<QString>("firstName");
        QTest::addColumn<QString>("firstUserId");
        QTest::addColumn<QString>("secondName");
        QTest::addColumn<QString>("secondUserId");
        QTest::addColumn<bool>("takesOver");
        QTest::newRow("same name and user id") << "Zemko-62" << "SITE-A" << "Zemko-62" << "SITE-A" << true;
        QTest::newRow("another user id") << "Zemko-62" << "SITE-A" << "Zemko-62" << "SITE-B" << false;
        QTest::newRow("no user id") << "Zemko-62" << "" << "Zemko-62" << "" << false;
        QTest::newRow("another name") << "Zemko-61" << "SITE-A" << "Zemko-62" << "SITE-A" << false;
    }

    // Modules of one model behind one router share address and name; only
    // the user id tells them apart, so only a module that tells it gets an
    // earlier entry (tree item, open panel) back.
    void reconnectingModuleTakesOverOnlyItsOwnEntry()
    {
        QFETCH(QString, firstName);
        QFETCH(QString, firstUserId);
        QFETCH(QString, secondName);
        QFETCH(QString, secondUserId);
        QFETCH(bool, takesOver);
        std::unique_ptr<FakeModule> first;
        const QString clientKey =
            registeredModule(first, {"--close-after", "2", "--name", firstName, "--userid", firstUserId});
        QVERIFY(!clientKey.isEmpty());
        QTRY_VERIFY(board(clientKey).connection.isNull());

        std::unique_ptr<FakeModule> again;
        if (takesOver) {
            // The entry follows the module's new port.
            QSignalSpy moved(server.get(), &TcpServer::sigTCPServerBoardMoved);
            again = dialIn({"--name", secondName, "--userid", secondUserId});
            QVERIFY(again);
            QVERIFY(moved.count() == 1 || moved.wait());
            const QString newKey = clientKey.section('_', 0, 0) + "_" + QString::number(again->readyPort());
            QCOMPARE(moved.last()[1].toString(), newKey);
            QCOMPARE(found->count(), 1);
            QCOMPARE(g_tcpServerMap[key].clients.keys(), QStringList{newKey});
            QCOMPARE(g_tcpServerBoardMap[key].keys(), QStringList{newKey});
            QVERIFY(g_tcpServerMap[key].clients[newKey].connection);
            QCOMPARE(board(newKey).remotePort, again->readyPort());
            QCOMPARE(relayedRegister(newKey, 1), 101);
        } else {
            const QString secondKey = registeredModule(again, {"--name", secondName, "--userid", secondUserId});
            QVERIFY(!secondKey.isEmpty());
            QVERIFY(secondKey != clientKey);
            QCOMPARE(found->last()[4].toString(), secondName);
            QCOMPARE(found->last()[5].toString(), secondUserId);
            QVERIFY(board(clientKey).connection.isNull());
            QCOMPARE(board(secondKey).boardName, secondName);
            QCOMPARE(relayedRegister(secondKey, 1), 101);
            QCOMPARE(relayedRegister(clientKey, 1), -1);
        }
        QCOMPARE(g_tcpServerBoardMap[key].size(), takesOver ? 1 : 2);
    }

    // The module's new connection can be handled before the end of its old
    // one was seen (nothing ran the event loop in between): it takes over
    // its entry all the same.
    void moduleBackBeforeItsEndWasSeenTakesOverItsEntry()
    {
        DialInModule module;
        QVERIFY(module.start(address, serverPort, QStringList{"--map", "zemko63.json"} + userIdHolding("DTU001")));
        QVERIFY(found->wait(5000));
        const int oldPort = found->last()[3].toInt();
        const QString clientKey = found->last()[2].toString() + "_" + QString::number(oldPort);
        module.stop();
        QSignalSpy moved(server.get(), &TcpServer::sigTCPServerBoardMoved);
        QVERIFY(module.start(address, serverPort,
                             QStringList{"--map", "zemko63.json", "--holding", "1=101"} + userIdHolding("DTU001")));
        QVERIFY(module.waitForConnected());
        QVERIFY(moved.count() == 1 || moved.wait());
        const QString newKey = moved.last()[1].toString();
        QVERIFY(newKey != clientKey);
        QCOMPARE(g_tcpServerBoardMap[key].keys(), QStringList{newKey});
        QCOMPARE(board(newKey).connection->peerPort(), board(newKey).remotePort);
        QCOMPARE(found->count(), 1);
        QCOMPARE(relayedRegister(newKey, 1), 101);
    }

    // A stopped server keeps no connection open, not even one whose module
    // never told its board name.
    void stopClosesEveryConnectionAndStartListensAgain()
    {
        std::unique_ptr<FakeModule> first;
        std::unique_ptr<FakeModule> second;
        QVERIFY(!registeredModule(first, {"--userid", "SITE-A"}).isEmpty());
        QVERIFY(!registeredModule(second, {"--userid", "SITE-B"}).isEmpty());
        std::unique_ptr<FakeModule> unidentified = dialIn({"--silent-requests", "0"});
        QVERIFY(unidentified);
        QVERIFY(!unidentified->waitForLine("REQ 0").isNull());
        QCOMPARE(server->stopServer(), 0);
        QVERIFY(!server->isListening());
        QVERIFY(!first->waitForLine("CLOSED").isNull());
        QVERIFY(!second->waitForLine("CLOSED").isNull());
        QVERIFY(!unidentified->waitForLine("CLOSED").isNull());
        QCOMPARE(server->startServer(address, serverPort), 0);
        QCOMPARE(g_tcpServerBoardMap[key].size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestTcpServer)
#include "tst_tcpserver.moc"
