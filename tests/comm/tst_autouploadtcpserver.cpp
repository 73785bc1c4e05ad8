/*
 * Tests the auto-upload TCP server and the framer it uses. The framer cuts a byte stream into
 * frames of `count` big-endian 16-bit values for channels from `first` up to channel 15, keeping
 * any partial frame. The server gives each connection its own framer and reports reads, frames and
 * closes through signals. Server tests connect fake module programs that push hex chunks, or plain
 * QTcpSockets, to a fresh loopback address set in init. Limit tests count the process's sockets.
 * The descriptor-shortage test reruns this program as a child under a low descriptor limit and
 * reads back its printed lines.
 */
#include "comm/autouploadframer.h"
#include "comm/autouploadtcpserver.h"
#include "childtest.h"
#include "fakemodule.h"
#include "processcpu.h"
#include "processthreads.h"

#include <QSignalSpy>
#include <QTcpSocket>
#include <QtTest>

#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

#include <sys/resource.h>

namespace {
// A fixed port is enough because each test listens on its own loopback address.
constexpr int uploadPort = 40123;
// Set in the program idleFloodWhileShortOfDescriptors starts.
const char shortageVariable[] = "ORVANE_UPLOAD_SHORTAGE";
// Descriptors that program leaves free for connections: fewer than the server
// would keep, so accepting fails.
constexpr int freeDescriptors = 8;

// Collects the server's line about closing the connection silent longest, so
// idleConnectionsAreBounded can count how often it was logged.
QStringList boundLines;
QtMessageHandler defaultHandler = nullptr;
void collectBoundLines(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (text.contains("closing the one silent longest"))
        boundLines << text;
    // Passes every message on to the handler that was installed before, so the usual output is
    // kept.
    defaultHandler(type, context, text);
}

using Frames = QVector<QVector<quint16>>;

// What the server read from the `from`th read on, in hex.
QByteArray receivedHex(const QSignalSpy& reads, int from)
{
    // Joins the first argument of each read from index `from` on, so a chunk split over several
    // reads still compares whole.
    QByteArray received;
    for (int i = from; i < reads.count(); ++i)
        received += reads.at(i)[0].toByteArray();
    return received.toHex();
}

// Takes the value vector, the second argument, of each frame signal in order.
Frames framesOf(const QSignalSpy& spy)
{
    Frames frames;
    for (const QList<QVariant>& args : spy)
        frames.append(args[1].value<QVector<quint16>>());
    return frames;
}
}

class TestAutoUpload : public QObject
{
    Q_OBJECT

    QString address;

    // Builds the module program but does not start it: upload mode to the test address and port,
    // with pauseMs between rounds, and the rounds passed on as given.
    std::unique_ptr<FakeModule> pusher(const QStringList& rounds, int pauseMs = 100)
    {
        auto module = std::make_unique<FakeModule>(
            QStringList{"upload", "--connect", address + ":" + QString::number(uploadPort),
                        "--pause-ms", QString::number(pauseMs)}
            + rounds);
        return module;
    }

private slots:
    void init()
    {
        // A new address for each test keeps connections left over from an earlier test away from
        // this server on the same port.
        address = uniqueLoopbackAddress();
    }

    void framer_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("chunks"); // hex
        QTest::addColumn<Frames>("shown"); // one entry per chunk; empty = none shown
        QTest::addColumn<int>("pending");
        QTest::newRow("one frame, channels 2 to 5")
            << 2 << 4 << QStringList{"0064012cffff0000"} << Frames{{100, 300, 65535, 0}} << 0;
        // With first 0 and count 4 a frame is 8 bytes. The 20 bytes give frames 1..4 and 5..8;
        // only the last complete one is returned, and 4 bytes are kept. The next 4 bytes complete
        // 9, a0, b0, c0.
        QTest::newRow("two and a half frames show the second, keep the half")
            << 0 << 4 << QStringList{"00010002000300040005000600070008000900a0", "00b000c0"}
            << Frames{{5, 6, 7, 8}, {9, 0xa0, 0xb0, 0xc0}} << 0;
        QTest::newRow("frame split over three chunks")
            << 14 << 2 << QStringList{"00", "0102", "03"} << Frames{{}, {}, {0x0001, 0x0203}} << 0;
        QTest::newRow("count 0 cuts nothing") << 0 << 0 << QStringList{"0001"} << Frames{{}} << 2;
        QTest::newRow("channel 15 is the last") << 15 << 1 << QStringList{"0007"} << Frames{{7}} << 0;
        // Channels 14 to 17 run past channel 15, so the 8 bytes are only kept.
        QTest::newRow("first plus count beyond channel 15 cuts nothing")
            << 14 << 4 << QStringList{"0001000200030004"} << Frames{{}} << 8;
        QTest::newRow("negative first channel cuts nothing")
            << -1 << 2 << QStringList{"00010002"} << Frames{{}} << 4;
        // 1 plus INT_MAX overflows int, and the layout is still refused with both bytes kept.
        QTest::newRow("a count whose sum with the first channel overflows cuts nothing")
            << 1 << std::numeric_limits<int>::max() << QStringList{"0001"} << Frames{{}} << 2;
    }

    void framer()
    {
        QFETCH(int, first);
        QFETCH(int, count);
        QFETCH(QStringList, chunks);
        QFETCH(Frames, shown);
        QFETCH(int, pending);
        AutoUploadFramer framer;
        for (int i = 0; i < chunks.size(); ++i)
            QCOMPARE(framer.append(QByteArray::fromHex(chunks[i].toLatin1()), first, count), shown[i]);
        QCOMPARE(framer.pendingBytes(), pending);
    }

    void bytesKeptWithoutLayoutAreBounded()
    {
        // With count 0 nothing is ever cut, so 10000 bytes go in, and the bytes kept must not grow
        // past maxPending.
        AutoUploadFramer framer;
        for (int i = 0; i < 100; ++i)
            framer.append(QByteArray(100, '\1'), 0, 0);
        QVERIFY(framer.pendingBytes() <= AutoUploadFramer::maxPending);
    }

    void startOnAPortInUseFails()
    {
        AutoUpLoadTcpServer first;
        AutoUpLoadTcpServer second;
        QCOMPARE(first.startServer(address, uploadPort), 0);
        // A second server on the same address and port reports -1; stopping the first frees the
        // port so that it can start again.
        QCOMPARE(second.startServer(address, uploadPort), -1);
        QCOMPARE(first.stopServer(), 0);
        QCOMPARE(first.startServer(address, uploadPort), 0);
    }

    // The partial frame of a closed connection is dropped, so the next
    // connection's stream starts aligned.
    void streamSplitMergedClosedAndReconnected()
    {
        AutoUpLoadTcpServer server;
        // Channels 2 to 5 make 8-byte frames.
        server.setFrameLayout(2, 4);
        QSignalSpy frames(&server, &AutoUpLoadTcpServer::signal_on_frame);
        QSignalSpy closes(&server, &AutoUpLoadTcpServer::signal_on_close);
        QSignalSpy reads(&server, &AutoUpLoadTcpServer::signal_on_read);
        QCOMPARE(server.startServer(address, uploadPort), 0);
        // The first connection sends one frame plus the 2 bytes 000a and closes; the second sends
        // two frames, which stay 1..4 and 5..8 only because the 000a was dropped.
        auto module = pusher({"0064012c,ffff0000000a", "0001000200030004000500060007,0008"});
        QVERIFY(module->start());
        QVERIFY(!module->waitForLine("DONE").isNull());
        QTRY_COMPARE(closes.count(), 2);
        QByteArray received;
        for (const QList<QVariant>& args : reads)
            received += args[0].toByteArray();
        // Every byte reaches signal_on_read as sent, whatever the framing.
        QCOMPARE(received.toHex(), QByteArray("0064012cffff0000000a00010002000300040005000600070008"));
        const Frames got = framesOf(frames);
        // Not every frame need be signalled, since one read gives at most its last complete frame,
        // but the last one must be 5..8.
        QVERIFY(!got.isEmpty());
        QCOMPARE(got.last(), (QVector<quint16>{5, 6, 7, 8}));
        const Frames sent = {{100, 300, 65535, 0}, {1, 2, 3, 4}, {5, 6, 7, 8}};
        for (const QList<QVariant>& args : frames) {
            // The first argument is the layout's first channel and the third is the peer address
            // as text.
            QCOMPARE(args[0].toInt(), 2);
            QCOMPARE(args[2].toString(), QString("127.0.0.1"));
            QVERIFY(sent.contains(args[1].value<QVector<quint16>>()));
        }
    }

    // Two modules pushing at once never mix their bytes.
    void everyConnectionHasItsOwnBuffer()
    {
        AutoUpLoadTcpServer server;
        server.setFrameLayout(0, 4);
        QSignalSpy frames(&server, &AutoUpLoadTcpServer::signal_on_frame);
        QCOMPARE(server.startServer(address, uploadPort), 0);
        // Each module sends 2 bytes and then 6 more after 300 ms, so with one shared buffer the
        // frames would interleave.
        auto first = pusher({"0001,000200030004"}, 300);
        auto second = pusher({"0005,000600070008"}, 300);
        QVERIFY(first->start());
        QVERIFY(second->start());
        QVERIFY(!first->waitForLine("DONE").isNull());
        QVERIFY(!second->waitForLine("DONE").isNull());
        QTRY_COMPARE(frames.count(), 2);
        Frames got = framesOf(frames);
        // Sorted because which module is heard first is not fixed.
        std::sort(got.begin(), got.end());
        QCOMPARE(got, (Frames{{1, 2, 3, 4}, {5, 6, 7, 8}}));
    }

    void stopClosesEveryConnection()
    {
        AutoUpLoadTcpServer server;
        QSignalSpy closes(&server, &AutoUpLoadTcpServer::signal_on_close);
        QSignalSpy reads(&server, &AutoUpLoadTcpServer::signal_on_read);
        QCOMPARE(server.startServer(address, uploadPort), 0);
        // The 3000 ms pause keeps both modules connected when the server stops.
        auto first = pusher({"0001,0002"}, 3000);
        auto second = pusher({"0003,0004"}, 3000);
        QVERIFY(first->start());
        QVERIFY(second->start());
        // Both modules are connected once the first chunk of each is in.
        QTRY_VERIFY([&] {
            QByteArray received;
            for (const QList<QVariant>& args : reads)
                received += args[0].toByteArray().toHex();
            return received.contains("0001") && received.contains("0003");
        }());
        QCOMPARE(server.stopServer(), 0);
        // Stopping emits one close for each connection before it returns.
        QCOMPARE(closes.count(), 2);
        QCOMPARE(server.startServer(address, uploadPort), 0);
    }

    // A module keeps one connection: of many idle ones only the newest few
    // stay open (said once), and a module connecting after them is heard.
    void idleConnectionsAreBounded()
    {
        // Counted before the server starts, so the listener shows up in the difference and is
        // taken off below.
        const int socketsBefore = socketCount();
        AutoUpLoadTcpServer server;
        server.setFrameLayout(0, 2);
        QSignalSpy frames(&server, &AutoUpLoadTcpServer::signal_on_frame);
        boundLines.clear();
        defaultHandler = qInstallMessageHandler(collectBoundLines);
        const auto restoreHandler = qScopeGuard([] { qInstallMessageHandler(defaultHandler); });
        QCOMPARE(server.startServer(address, uploadPort), 0);
        // 400 connections that send nothing, more than the server keeps.
        FakeModule idle({"dialin", "--connect", address + ":" + QString::number(uploadPort), "--mute",
                         "--connections", "400"});
        QVERIFY(idle.start());
        QCOMPARE(idle.readyPort(), 400);
        // Accepted after the idle ones: once its frame is in, so are they.
        auto module = pusher({"00010002"}, 3000);
        QVERIFY(module->start());
        QTRY_VERIFY_WITH_TIMEOUT(!frames.isEmpty(), 30000);
        QCOMPARE(frames.last()[1].value<QVector<quint16>>(), (QVector<quint16>{1, 2}));
        const int kept = socketCount() - socketsBefore - 1; // the listener's own
        QVERIFY2(kept <= AutoUpLoadTcpServer::maxConnections, qPrintable(QString::number(kept)));
        // The line about making room is logged once, however many connections were closed.
        QCOMPARE(boundLines.size(), 1);
    }

    // At the limit the connection silent longest makes room: one never
    // heard before any that was, else the one heard least lately. A module
    // that keeps sending stays however early it came; with every one heard
    // in turn and then the first again, the second accepted goes.
    void theSilentLongestMakesRoom_data()
    {
        QTest::addColumn<bool>("everyOneHeard");
        QTest::newRow("the first keeps sending, the others stay silent") << false;
        QTest::newRow("every one heard, then the first again") << true;
    }
    void theSilentLongestMakesRoom()
    {
        QFETCH(bool, everyOneHeard);
        AutoUpLoadTcpServer server;
        QSignalSpy reads(&server, &AutoUpLoadTcpServer::signal_on_read);
        QSignalSpy closes(&server, &AutoUpLoadTcpServer::signal_on_close);
        QCOMPARE(server.startServer(address, uploadPort), 0);
        // Counted after the listener exists, so only client connections change it.
        const int socketsBefore = socketCount();
        std::vector<std::unique_ptr<QTcpSocket>> clients;
        const auto connectOne = [&] {
            clients.push_back(std::make_unique<QTcpSocket>());
            clients.back()->connectToHost(address, uploadPort);
        };
        // Both ends of every client are this process's sockets.
        const auto allAccepted = [&] {
            // Each client is two sockets of this process, its own end and the server's accepted
            // end.
            return QTest::qWaitFor([&] { return socketCount() == socketsBefore + 2 * int(clients.size()); }, 30000);
        };
        // A client sends a chunk, and the server reads it whole.
        const auto send = [&](int client) {
            const int from = reads.count();
            clients.at(std::size_t(client))->write(QByteArray::fromHex("00010002"));
            return QTest::qWaitFor([&] { return receivedHex(reads, from) == "00010002"; }, 30000);
        };
        connectOne();
        QVERIFY(allAccepted());
        QVERIFY(send(0));
        // Opens connections up to maxConnections; each new one sends in the second row, while in
        // the first row client 0 sends every time.
        for (int next = 1; next < AutoUpLoadTcpServer::maxConnections; ++next) {
            connectOne();
            QVERIFY(allAccepted());
            QVERIFY(send(everyOneHeard ? next : 0));
        }
        // Client 0 is the most recently heard when one more client connects past the limit.
        QVERIFY(send(0));
        connectOne();
        QTRY_COMPARE_WITH_TIMEOUT(closes.count(), 1, 30000);
        const auto closed = [&] {
            QList<int> found;
            for (std::size_t i = 0; i < clients.size(); ++i)
                if (clients[i]->state() == QAbstractSocket::UnconnectedState)
                    found << int(i);
            return found;
        };
        QTRY_VERIFY_WITH_TIMEOUT(!closed().isEmpty(), 30000);
        // Client 1 goes in both rows: in the first it is the earliest of those never heard, and in
        // the second it was heard least lately, since client 0 was heard after it.
        QCOMPARE(closed(), QList<int>{1});
        // The surviving first client is still read.
        QVERIFY(send(0));
    }

    // Idle connections fill a small descriptor table: the server waits
    // rather than tries again and again, and hears a module once they have
    // left. The shortage runs in a program of its own.
    void idleFloodWhileShortOfDescriptors()
    {
        if (const char* skip = descriptorShortageSkip(shortageVariable))
            QSKIP(skip);
        // Reruns this program with the variable set, so that only shortageInChild runs under the
        // low limit.
        ChildTest child(shortageVariable, "shortageInChild");
        address = child.waitForLine("SERVER ");
        QVERIFY2(!address.isNull(), child.output().constData());
        // 300 idle connections are far more than the 8 descriptors the child leaves free.
        auto idle = std::make_unique<FakeModule>(QStringList{
            "dialin", "--connect", address + ":" + QString::number(uploadPort), "--mute", "--connections", "300"});
        QVERIFY(idle->start());
        const QString share = child.waitForLine("CPU ");
        QVERIFY2(!share.isNull(), child.output().constData());
        qInfo() << "CPU while accepting failed:" << share;
        // While accepting keeps failing, the child's CPU share over 3 s has to stay under 0.2.
        QVERIFY2(share.toDouble() < 0.2, child.output().constData());
        // Closing the idle connections frees the child's descriptors, after which the module's
        // frame must get through.
        idle.reset();

        auto module = pusher({"00010002"}, 3000);
        QVERIFY(module->start());
        QVERIFY2(child.passed(), child.output().constData());
    }

    void shortageInChild()
    {
        if (!qEnvironmentVariableIsSet(shortageVariable))
            QSKIP("runs only in the program idleFloodWhileShortOfDescriptors starts");
        AutoUpLoadTcpServer server;
        server.setFrameLayout(0, 2);
        QSignalSpy frames(&server, &AutoUpLoadTcpServer::signal_on_frame);
        // The listener is opened before the limit is lowered, so the low limit only hits accepted
        // connections.
        QCOMPARE(server.startServer(address, uploadPort), 0);
        const int limit = descriptorCount() + freeDescriptors;
        // Soft and hard limits are both set to the descriptors in use plus 8.
        const rlimit low{rlim_t(limit), rlim_t(limit)};
        QCOMPARE(setrlimit(RLIMIT_NOFILE, &low), 0);
        std::printf("SERVER %s\n", qPrintable(address));
        // Flushed so the parent, reading the child's output, sees the line at once.
        std::fflush(stdout);
        QTRY_VERIFY_WITH_TIMEOUT(descriptorTableFull(), 60000);
        std::printf("CPU %.3f\n", cpuShareOver(3000));
        std::fflush(stdout);
        QTRY_VERIFY_WITH_TIMEOUT(!frames.isEmpty(), 60000);
        QCOMPARE(frames.last()[1].value<QVector<quint16>>(), (QVector<quint16>{1, 2}));
    }
};

QTEST_GUILESS_MAIN(TestAutoUpload)
#include "tst_autouploadtcpserver.moc"
