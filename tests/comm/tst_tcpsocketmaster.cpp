/*
 * Drives the tcp* master functions over a socket that a DialInPeer process hands over. It checks
 * their return codes, the buffers they fill, the exact request bytes the peer logs and the rows
 * they put in g_packetQueue. Each test starts its own peer from command-line arguments (register
 * image, reply mode, delay), so a data row's mode column picks how the peer behaves. Request hex
 * is compared without its first two bytes, since the master picks the transaction id.
 */
#include "app/globals.h"
#include "comm/tcpsocketmaster.h"
#include "dialinpeer.h"

#include <QTcpSocket>
#include <QtTest>

#include <array>

// The Modbus TCP master over an accepted socket, against a real peer process
// that dials in to a loopback listener and answers, stays silent, answers
// late or answers with an exception.
class TstTcpSocketMaster : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void transactions_data();
    void transactions();
    void requestFramesOnTheWire_data();
    void requestFramesOnTheWire();
    void lateReplyNeverAnswersNextRequest_data();
    void lateReplyNeverAnswersNextRequest();
    void unreadReplyIsNotTakenByNextRead();
    void packetRows();
    void refusedRequestsSendNothing_data();
    void refusedRequestsSendNothing();
    void closedSocketFails();
};

namespace {

// Fill value that differs from every word of image2000, so a buffer still holding it shows that a
// failed read wrote nothing.
constexpr quint16 sentinel = 0xbeef;
// Peer arguments that preload 16 holding registers at 2000 and 10 coils at 20; image2000 and
// coils20 hold the same values as the master should read them back, one byte per coil.
const QStringList peerImage{"--holding", "2000=0x5a65,0x6d6b,0x6f2d,0x3632,0,0,0,0,0,0,0,0,0,0,0,0x0101",
                            "--coils", "20=1000000001"};
const std::array<quint16, 16> image2000{0x5a65, 0x6d6b, 0x6f2d, 0x3632, 0, 0, 0, 0,
                                        0,      0,      0,      0,      0, 0, 0, 0x0101};
const std::array<quint8, 10> coils20{1, 0, 0, 0, 0, 0, 0, 0, 0, 1};

// Runs the transaction of `function` with fixed arguments; reads fill
// `registers` (16 at 2000) or `coils` (10 at 20).
int runTransaction(int function, QTcpSocket* socket, std::array<quint16, 16>& registers,
                   std::array<quint8, 10>& coils)
{
    // Fixed payloads that produce the frames in requestFramesOnTheWire_data: two registers 0x1234
    // 0x0001 at 100, and coils 1 0 1 at 30.
    const quint16 values[] = {0x1234, 0x0001};
    const quint8 states[] = {1, 0, 1};
    switch (function) {
    case 3:
        return tcpReadRegisters(socket, 2000, 16, registers.data(), 0, "");
    case 16:
        return tcpWriteRegisters(socket, 100, 2, values, 0, "");
    case 1:
        return tcpReadBits(socket, 20, 10, coils.data(), 0, "");
    // Any function other than 3, 16 and 1 takes the coil write, so the rows with 15 land here.
    default:
        return tcpWriteBits(socket, 30, 3, states, 0, "");
    }
}

// Request hex without the transaction id, which the master chooses.
QString withoutTransactionId(const QString& request)
{
    // The hex has two digits and a space per byte, so six characters are the two id bytes; "00 2a
    // 00 00 ..." becomes "00 00 ...".
    return request.mid(6);
}

// Reads register 7, which the peer answers with the number of the request
// it serves, until a read is answered within its wait (a loaded machine may
// delay a reply past it); returns the number of the read that succeeded,
// counting from `first`.
int servedRead(QTcpSocket* socket, int first, quint16* value)
{
    int request = first;
    // Gives up after the ninth read (request first + 8) and returns that number even if that read
    // failed too, so the caller's compare with the unchanged value then fails.
    while (tcpReadRegisters(socket, 7, 1, value, 0, "") != 0 && request < first + 8)
        ++request;
    return request;
}

} // namespace

void TstTcpSocketMaster::init()
{
    // The queue outlives each test; emptying it here makes the isEmpty and size checks see only
    // this test's rows.
    g_packetQueue.takeAll();
}

void TstTcpSocketMaster::transactions_data()
{
    QTest::addColumn<int>("function");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("expected");

    const QList<QPair<int, QString>> functions{
        {3, "read registers"}, {16, "write registers"}, {1, "read coils"}, {15, "write coils"}};
    for (const auto& f : functions) {
        QTest::addRow("%s answered", qPrintable(f.second)) << f.first << "answer" << 0;
        // A read that gets no reply must not deliver zeros as values.
        QTest::addRow("%s silent peer fails", qPrintable(f.second)) << f.first << "silent" << -1;
        // A coil write refused by an exception fails.
        QTest::addRow("%s refused by exception fails", qPrintable(f.second))
            << f.first << "exception" << -1;
        // The peer's 1500 ms delay outlasts the master's wait, so the reply comes too late and the
        // call must fail rather than take it.
        QTest::addRow("%s reply after the wait fails", qPrintable(f.second))
            << f.first << "late" << -1;
    }
}

void TstTcpSocketMaster::transactions()
{
    QFETCH(int, function);
    QFETCH(QString, mode);
    QFETCH(int, expected);

    DialInPeer peer(peerImage + QStringList{"--mode", mode, "--delay-ms", "1500"});
    QVERIFY2(peer.start(), qPrintable(peer.errorText()));

    std::array<quint16, 16> registers;
    registers.fill(sentinel);
    std::array<quint8, 10> coils;
    // 7 is neither 0 nor 1, so any coil state written by a failed read would show.
    coils.fill(7);
    QCOMPARE(runTransaction(function, peer.socket(), registers, coils), expected);

    std::array<quint16, 16> untouchedRegisters;
    untouchedRegisters.fill(sentinel);
    std::array<quint8, 10> untouchedCoils;
    untouchedCoils.fill(7);
    // Only a successful read may change its buffer: function 3 must yield image2000, function 1
    // coils20, and every other case leaves both arrays holding the fill values.
    const bool read = expected == 0;
    QCOMPARE(registers, function == 3 && read ? image2000 : untouchedRegisters);
    QCOMPARE(coils, function == 1 && read ? coils20 : untouchedCoils);
}

void TstTcpSocketMaster::requestFramesOnTheWire_data()
{
    QTest::addColumn<int>("function");
    QTest::addColumn<QString>("frame");

    // Frames after the transaction id: protocol 0, length, unit 0, function, then address and
    // count; 07 d0 00 10 is start 2000, count 16, and the length 00 06 counts unit, function and
    // those four bytes.
    QTest::newRow("read 16 registers at 2000") << 3 << "00 00 00 06 00 03 07 d0 00 10";
    QTest::newRow("write 0x1234 0x0001 at 100") << 16 << "00 00 00 0b 00 10 00 64 00 02 04 12 34 00 01";
    QTest::newRow("read 10 coils at 20") << 1 << "00 00 00 06 00 01 00 14 00 0a";
    // Coils 1 0 1 pack low bit first into the one byte 05 after byte count 01; the length 8 covers
    // unit, function, address, count, byte count and data.
    QTest::newRow("write coils 1 0 1 at 30") << 15 << "00 00 00 08 00 0f 00 1e 00 03 01 05";
}

void TstTcpSocketMaster::requestFramesOnTheWire()
{
    QFETCH(int, function);
    QFETCH(QString, frame);

    DialInPeer peer(peerImage);
    QVERIFY2(peer.start(), qPrintable(peer.errorText()));
    std::array<quint16, 16> registers{};
    std::array<quint8, 10> coils{};
    QCOMPARE(runTransaction(function, peer.socket(), registers, coils), 0);
    // The peer logs each request as hex; exactly one entry shows that the call sent a single
    // frame.
    const QStringList requests = peer.waitForRequests(1);
    QCOMPARE(requests.size(), 1);
    QCOMPARE(withoutTransactionId(requests.first()), frame);
}

void TstTcpSocketMaster::lateReplyNeverAnswersNextRequest_data()
{
    QTest::addColumn<QString>("mode");
    // Kept as text because it goes straight into the peer's argument list.
    QTest::addColumn<QString>("delayMs");
    QTest::addColumn<bool>("replyArrivesBeforeNextRequest");

    // Held back until the next request has come, so it lands in that one's wait.
    QTest::newRow("late reply arrives while the next request waits") << "held" << "0" << false;
    // With a 1000 ms delay the reply arrives after the first read gave up; the test waits until it
    // is readable, so the next read starts with it already buffered.
    QTest::newRow("late reply already in the socket before the next request")
        << "late" << "1000" << true;
    // Only part of the reply comes within the wait and the rest follows later; those bytes must
    // not be taken as the start of the next reply.
    QTest::newRow("rest of a reply cut off by the wait is dropped before the next request")
        << "split" << "1000" << true;
}

// Register 7 of the peer reads as the number of the request it serves; only
// the first request is answered late (or its reply is cut by a pause).
void TstTcpSocketMaster::lateReplyNeverAnswersNextRequest()
{
    QFETCH(QString, mode);
    QFETCH(QString, delayMs);
    QFETCH(bool, replyArrivesBeforeNextRequest);

    DialInPeer peer({"--mode", mode, "--faulty", "1", "--delay-ms", delayMs, "--serial-register", "7"});
    QVERIFY2(peer.start(), qPrintable(peer.errorText()));

    quint16 value = sentinel;
    // Request 1 is the faulty one: it fails and leaves value at the sentinel.
    QCOMPARE(tcpReadRegisters(peer.socket(), 7, 1, &value, 0, ""), -1);
    QCOMPARE(value, sentinel);
    if (replyArrivesBeforeNextRequest)
        QVERIFY(peer.socket()->waitForReadyRead(5000));

    // Counting starts at 2 because the failed read was request 1; a value equal to the returned
    // number shows that the reply belongs to the read that took it.
    const int served = servedRead(peer.socket(), 2, &value);
    QCOMPARE(value, quint16(served));
}

void TstTcpSocketMaster::unreadReplyIsNotTakenByNextRead()
{
    DialInPeer peer({"--serial-register", "7"});
    QVERIFY2(peer.start(), qPrintable(peer.errorText()));

    // Sends the read of register 7 without taking its reply, so request 1's answer is still
    // waiting when the next read runs.
    QCOMPARE(tcpSendReadRequest(peer.socket(), 7, 1), 0);
    QCOMPARE(withoutTransactionId(peer.waitForRequests(1).value(0)), "00 00 00 06 00 03 00 07 00 01");
    quint16 value = sentinel;
    // If the next read took request 1's stale reply, value would be 1 and would not match served,
    // which starts at 2.
    const int served = servedRead(peer.socket(), 2, &value);
    QCOMPARE(value, quint16(served));
}

void TstTcpSocketMaster::packetRows()
{
    DialInPeer peer(peerImage);
    QVERIFY2(peer.start(), qPrintable(peer.errorText()));

    std::array<quint16, 16> registers{};
    // With 0 as the fifth argument the read logs no row, whatever text follows.
    QCOMPARE(tcpReadRegisters(peer.socket(), 2000, 16, registers.data(), 0, "quiet"), 0);
    QVERIFY(g_packetQueue.takeAll().isEmpty());

    // With 1 and an address, one send row and one receive row are logged, each labelled with that
    // address.
    QCOMPARE(tcpReadRegisters(peer.socket(), 2000, 16, registers.data(), 1, "127.0.0.1"), 0);
    const QString request = peer.waitForRequests(2).value(1);
    // Expected reply: the request's transaction id, protocol 0, length 0x23 = 35 (unit, function,
    // byte count and 32 data bytes), function 3, byte count 0x20, then the 16 words of image2000.
    const QString reply = request.left(6) + "00 00 00 23 00 03 20 5a 65 6d 6b 6f 2d 36 32"
                          + QString(" 00 00").repeated(11) + " 01 01";
    const QVector<LogEntry> rows = g_packetQueue.takeAll();
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0].kind, 0);
    QCOMPARE(rows[0].cells, (QStringList{"127.0.0.1", "S", " " + request + " "}));
    QCOMPARE(rows[1].kind, 1);
    QCOMPARE(rows[1].cells, (QStringList{"127.0.0.1", "R", " " + reply + " "}));
    // Each byte takes two hex digits and a space, plus one for the padding: 12 request bytes give
    // 37 characters, and 41 reply bytes (7 header, function, count, 32 data) give 124.
    QCOMPARE(rows[0].cells[2].size(), 12 * 3 + 1);
    QCOMPARE(rows[1].cells[2].size(), 41 * 3 + 1);
}

void TstTcpSocketMaster::refusedRequestsSendNothing_data()
{
    QTest::addColumn<int>("function");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("count");

    // Each row is an argument the master must reject before sending: a zero count, counts past
    // what it accepts for that function, and starts outside 0..65535.
    QTest::newRow("read of 0 registers") << 3 << 0 << 0;
    QTest::newRow("read of 124 registers") << 3 << 0 << 124;
    QTest::newRow("write of 122 registers") << 16 << 0 << 122;
    QTest::newRow("read of 17 coils") << 1 << 0 << 17;
    QTest::newRow("write of 17 coils") << 15 << 0 << 17;
    QTest::newRow("start beyond 65535") << 3 << 65536 << 1;
    QTest::newRow("negative start") << 1 << -1 << 1;
}

void TstTcpSocketMaster::refusedRequestsSendNothing()
{
    QFETCH(int, function);
    QFETCH(int, start);
    QFETCH(int, count);

    DialInPeer peer(peerImage);
    QVERIFY2(peer.start(), qPrintable(peer.errorText()));
    // The buffers are large enough for every oversized count, so they never limit what is
    // requested.
    std::array<quint16, 130> registers{};
    std::array<quint8, 20> coils{};
    QTcpSocket* socket = peer.socket();
    const int result = function == 3    ? tcpReadRegisters(socket, start, count, registers.data(), 1, "")
                       : function == 16 ? tcpWriteRegisters(socket, start, count, registers.data(), 1, "")
                       : function == 1  ? tcpReadBits(socket, start, count, coils.data(), 1, "")
                                        : tcpWriteBits(socket, start, count, coils.data(), 1, "");
    QCOMPARE(result, -1);
    // Logging is on (fifth argument 1), yet a refused call leaves no row.
    QVERIFY(g_packetQueue.takeAll().isEmpty());

    // The first request the peer sees is the valid one that follows.
    QCOMPARE(tcpReadRegisters(socket, 2000, 1, registers.data(), 0, ""), 0);
    QCOMPARE(withoutTransactionId(peer.waitForRequests(1).value(0)), "00 00 00 06 00 03 07 d0 00 01");
}

void TstTcpSocketMaster::closedSocketFails()
{
    DialInPeer peer(peerImage);
    QVERIFY2(peer.start(), qPrintable(peer.errorText()));
    // abort closes the socket at once, so the read fails before anything is sent or logged.
    peer.socket()->abort();
    quint16 value = sentinel;
    QCOMPARE(tcpReadRegisters(peer.socket(), 2000, 1, &value, 1, ""), -1);
    QCOMPARE(value, sentinel);
    QVERIFY(g_packetQueue.takeAll().isEmpty());
}

QTEST_GUILESS_MAIN(TstTcpSocketMaster)
#include "tst_tcpsocketmaster.moc"
