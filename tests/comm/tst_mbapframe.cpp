/*
 * Checks the Modbus TCP frame helpers on fixed bytes: the read and write request builders against
 * expected MBAP frames, reply checks for each function code against a count, coil decoding, and
 * the text form of a packet.
 */
#include "comm/mbapframe.h"

#include <QtTest>

// Frame building and reply checks of the dial-in masters, without a socket.
class TstMbapFrame : public QObject
{
    Q_OBJECT

private slots:
    void requests_data();
    void requests();
    void normalReply_data();
    void normalReply();
    void decodesCoilsLowBitFirst();
    void packetText_data();
    void packetText();
};

namespace {

// QByteArray::fromHex skips characters that are not hex digits, so the literals below can group
// their fields with spaces.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

} // namespace

void TstMbapFrame::requests_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("expected");

    // Transaction 0102, protocol 0, length 6 covering unit and PDU, unit 0, function 3, address
    // 2000 as 07d0, count 16 as 0010.
    QTest::newRow("read 16 registers at 2000")
        << buildReadRequest(0x0102, 3, 2000, 16) << hex("0102 0000 0006 00 03 07d0 0010");
    QTest::newRow("read 10 coils at 20") << buildReadRequest(7, 1, 20, 10) << hex("0007 0000 0006 00 01 0014 000a");
    const quint16 words[] = {0x1234, 0x0001};
    QTest::newRow("write registers in big-endian order")
        << buildWriteRegistersRequest(1, 100, 2, words) << hex("0001 0000 000b 00 10 0064 0002 04 1234 0001");
    const quint8 three[] = {1, 0, 1};
    // Coils 1, 0, 1 are packed low bit first into the byte 05; one data byte makes the length 8.
    QTest::newRow("write 3 coils: 14 bytes, last 05")
        << buildWriteBitsRequest(1, 30, 3, three) << hex("0001 0000 0008 00 0f 001e 0003 01 05");
    const quint8 ten[] = {1, 1, 0, 0, 0, 0, 0, 0, 0, 7};
    // Coils 0 and 1 give 03; coil 9 holds 7, any nonzero value counts as set, and it lands in bit
    // 1 of the second byte as 02, so the length is 9.
    QTest::newRow("write 10 coils: 15 bytes, coil 9 in bit 1 of the second byte")
        << buildWriteBitsRequest(1, 0, 10, ten) << hex("0001 0000 0009 00 0f 0000 000a 02 03 02");
}

void TstMbapFrame::requests()
{
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, expected);
    QCOMPARE(frame.toHex(' '), expected.toHex(' '));
}

void TstMbapFrame::normalReply_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("function");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("normal");

    QTest::newRow("2 registers") << hex("0009 0000 0007 00 03 04 0001 0002") << 3 << 2 << true;
    QTest::newRow("register read refused (0x83)") << hex("0009 0000 0003 00 83 02") << 3 << 2 << false;
    // 2 registers need the byte count 04; 05 is refused even though the data fits.
    QTest::newRow("register byte count wrong") << hex("0009 0000 0007 00 03 05 0001 0002") << 3 << 2 << false;
    QTest::newRow("register reply short") << hex("0009 0000 0005 00 03 04 0001") << 3 << 2 << false;
    QTest::newRow("protocol id not 0") << hex("0009 0001 0007 00 03 04 0001 0002") << 3 << 2 << false;
    QTest::newRow("10 coils") << hex("0009 0000 0005 00 01 02 0102") << 1 << 10 << true;
    QTest::newRow("coil read of another function") << hex("0009 0000 0005 00 02 02 0102") << 1 << 10 << false;
    QTest::newRow("16 discrete inputs") << hex("0009 0000 0005 00 02 02 0400") << 2 << 16 << true;
    QTest::newRow("input read refused (0x82)") << hex("0009 0000 0003 00 82 02") << 2 << 16 << false;
    QTest::newRow("register write echo") << hex("0009 0000 0006 00 10 0064 0002") << 16 << 2 << true;
    QTest::newRow("register write refused (0x90)") << hex("0009 0000 0003 00 90 02") << 16 << 2 << false;
    QTest::newRow("coil write echo") << hex("0009 0000 0006 00 0f 001e 0003") << 15 << 3 << true;
    QTest::newRow("coil write refused (0x8f)") << hex("0009 0000 0003 00 8f 02") << 15 << 3 << false;
    // An echo with function 10 does not answer a coil write with function 0f.
    QTest::newRow("coil write answered as register write") << hex("0009 0000 0006 00 10 001e 0003") << 15 << 3 << false;
}

void TstMbapFrame::normalReply()
{
    QFETCH(QByteArray, reply);
    QFETCH(int, function);
    QFETCH(int, count);
    QFETCH(bool, normal);
    QCOMPARE(isNormalReply(reply, function, count), normal);
}

void TstMbapFrame::decodesCoilsLowBitFirst()
{
    quint8 coils[10] = {};
    // 81 sets coils 0 and 7 and 02 sets coil 9.
    decodeBits(hex("0009 0000 0005 00 01 02 81 02"), 10, coils);
    const QVector<quint8> expected{1, 0, 0, 0, 0, 0, 0, 1, 0, 1};
    QCOMPARE(QVector<quint8>(coils, coils + 10), expected);
}

void TstMbapFrame::packetText_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QString>("text");

    QTest::newRow("blank on both sides of every byte") << hex("0103007f") << " 01 03 00 7f ";
    // An empty frame still gives one blank.
    QTest::newRow("nothing came") << QByteArray() << " ";
}

void TstMbapFrame::packetText()
{
    QFETCH(QByteArray, frame);
    QFETCH(QString, text);
    QCOMPARE(tcpPacketText(frame), text);
}

QTEST_GUILESS_MAIN(TstMbapFrame)
#include "tst_mbapframe.moc"
