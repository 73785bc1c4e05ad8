/*
 * Checks the ModbusFrames builders against fixed byte strings, and its reply readers against
 * hand-made replies. rtuReplyLength tells from the first bytes of an RTU reply how long the whole
 * frame will be; takeReply matches a reply PDU with the request PDU it answers, unpacks registers
 * or bits into the caller's buffer, and sets errno to a libmodbus code when the two do not fit.
 */
#include "platform/modbusframes.h"

#include <modbus/modbus.h>

#include <QtTest>

#include <cerrno>

namespace {

QByteArray bytes(const char *hex)
{
    return QByteArray::fromHex(hex);
}

// The pointer is valid only while b lives, so the caller keeps the array alive across the call.
const uint8_t *data(const QByteArray& b)
{
    return reinterpret_cast<const uint8_t *>(b.constData());
}

} // namespace

class TestModbusFrames : public QObject
{
    Q_OBJECT

private slots:
    void rtuFrameCarriesCrc()
    {
        const QByteArray pdu = ModbusFrames::readRequestPdu(3, 10, 3);
        // Function 03, address 0x000a, count 3; RTU puts unit 01 in front and the CRC after, low
        // byte first. MBAP puts transaction 0x1234, protocol 0 and length 6 (the unit byte plus
        // the five-byte PDU) in front instead.
        QCOMPARE(ModbusFrames::rtuAdu(1, pdu).toHex(' '), QByteArray("01 03 00 0a 00 03 25 c9"));
        QCOMPARE(ModbusFrames::mbapAdu(0x1234, 7, pdu).toHex(' '),
                 QByteArray("12 34 00 00 00 06 07 03 00 0a 00 03"));
    }

    void writeFrames()
    {
        const uint16_t words[] = {0x1234, 0x0001};
        // Function 0x10, address 0x0014, two registers, byte count 4, each word high byte first.
        QCOMPARE(ModbusFrames::writeRegistersPdu(20, 2, words).toHex(' '), QByteArray("10 00 14 00 02 04 12 34 00 01"));
        const uint8_t coils[10] = {1, 0, 1, 0, 0, 0, 0, 0, 0, 1};
        // Coils are packed low bit first: coils 0 to 7 (1,0,1,0,0,0,0,0) give 0x05, and coils 8
        // and 9 (0,1) give 0x02.
        QCOMPARE(ModbusFrames::writeBitsPdu(5, 10, coils).toHex(' '), QByteArray("0f 00 05 00 0a 02 05 02"));
        // Function 06 to unit 3 writes 1 to register 3000, which is 0x0bb8.
        QCOMPARE(ModbusFrames::rtuAdu(3, ModbusFrames::writeRegisterPdu(3000, 1)).toHex(' '),
                 QByteArray("03 06 0b b8 00 01 cb e9"));
    }

    void rtuReplyLength_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<int>("length");
        // 0 means more bytes are needed first, and -1 means the function is not known.
        QTest::newRow("one byte") << bytes("01") << 0;
        QTest::newRow("read, no count yet") << bytes("0103") << 0;
        // Unit, function, byte count, six data bytes and a two-byte CRC: 3 + 6 + 2 = 11.
        QTest::newRow("read 3 registers") << bytes("010306") << 11;
        // An exception reply is always unit, function with 0x80 set, code and CRC, 5 bytes.
        QTest::newRow("exception") << bytes("0183") << 5;
        QTest::newRow("write echo") << bytes("0110") << 8;
        QTest::newRow("single write echo") << bytes("0106") << 8;
        QTest::newRow("unknown function") << bytes("0141") << -1;
    }

    void rtuReplyLength()
    {
        QFETCH(QByteArray, head);
        QFETCH(int, length);
        QCOMPARE(ModbusFrames::rtuReplyLength(data(head), head.size()), length);
    }

    void takeReply_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("error");
        const QByteArray read2 = ModbusFrames::readRequestPdu(3, 0, 2);
        QTest::newRow("registers") << read2 << bytes("030412340001") << 2 << 0;
        QTest::newRow("exception 2") << read2 << bytes("8302") << -1 << EMBXILADD;
        QTest::newRow("other function") << read2 << bytes("040412340001") << -1 << EMBBADDATA;
        // A byte count of 2 cannot hold the two registers asked for.
        QTest::newRow("short byte count") << read2 << bytes("03021234") << -1 << EMBBADDATA;
        const QByteArray coils = ModbusFrames::readRequestPdu(1, 0, 10);
        QTest::newRow("coils") << coils << bytes("01020d03") << 10 << 0;
        const uint16_t w[2] = {};
        const QByteArray write = ModbusFrames::writeRegistersPdu(20, 2, w);
        QTest::newRow("write echo") << write << bytes("1000140002") << 2 << 0;
        QTest::newRow("write echo, wrong address") << write << bytes("1000150002") << -1 << EMBBADDATA;
        const QByteArray single = ModbusFrames::writeRegisterPdu(3000, 0xabcd);
        QTest::newRow("single write echo") << single << bytes("060bb8abcd") << 1 << 0;
        QTest::newRow("single write echo, other value") << single << bytes("060bb8abce") << -1 << EMBBADDATA;
        QTest::newRow("single write refused") << single << bytes("8603") << -1 << EMBXILVAL;
    }

    // A reply that does not fit its request is -1 and fills nothing.
    void takeReply()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        QFETCH(int, result);
        QFETCH(int, error);
        // Filled with 0x5555, so any write into dest by a refused reply shows.
        uint16_t dest[16];
        std::fill(dest, dest + 16, uint16_t(0x5555));
        errno = 0;
        // A good row asks for exactly the count it expects, and a refused row asks for 2.
        QCOMPARE(ModbusFrames::takeReply(request, data(reply), reply.size(), result > 0 ? result : 2, dest), result);
        if (result < 0) {
            QCOMPARE(errno, error);
            QCOMPARE(dest[0], uint16_t(0x5555));
        }
    }

    void coilsUnpacked()
    {
        uint8_t bits[10] = {};
        const QByteArray reply = bytes("01020d03");
        QCOMPARE(ModbusFrames::takeReply(ModbusFrames::readRequestPdu(1, 0, 10), data(reply), reply.size(), 10, bits), 10);
        // 0x0d is 00001101, which gives coils 0 to 7 as 1,0,1,1,0,0,0,0, and 0x03 gives coils 8
        // and 9 as 1,1.
        QCOMPARE(std::vector<uint8_t>(bits, bits + 10), std::vector<uint8_t>({1, 0, 1, 1, 0, 0, 0, 0, 1, 1}));
    }
};

QTEST_GUILESS_MAIN(TestModbusFrames)
#include "tst_modbusframes.moc"
