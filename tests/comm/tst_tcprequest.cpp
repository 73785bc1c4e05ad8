/*
 * Checks tcpRequestFrame and tcpLogFrame without any socket. Built frames are compared after their
 * first two bytes, the transaction id, against hex rows, and an empty row means the request is
 * refused. The logged rows are read back from g_packetQueue.
 */
#include "app/globals.h"
#include "app/logqueue.h"
#include "comm/mbapframe.h"
#include "comm/tcprequest.h"

#include <QtTest>

// Request frames of the dial-in masters and their packet rows, without a socket.
class TstTcpRequest : public QObject
{
    Q_OBJECT

private slots:
    void frames_data()
    {
        QTest::addColumn<int>("function");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("count");
        // Without the transaction id, which every frame chooses anew; empty: refused.
        QTest::addColumn<QByteArray>("frame");
        // 2000 is 0x07d0 and 123 is 0x007b. The length 6 counts the unit id, function, start and
        // count.
        QTest::newRow("read 123 registers at 2000") << 3 << 2000 << 123 << QByteArray("0000 0006 00 03 07d0 007b");
        QTest::newRow("read 16 coils at 65535") << 1 << 65535 << 16 << QByteArray("0000 0006 00 01 ffff 0010");
        QTest::newRow("read 16 inputs at 0") << 2 << 0 << 16 << QByteArray("0000 0006 00 02 0000 0010");
        // Both registers come from the vector of ones. Length 0x0b = 1 + 1 + 2 + 2 + 1 byte count
        // + 4 data bytes.
        QTest::newRow("write 2 registers at 100") << 16 << 100 << 2 << QByteArray("0000 000b 00 10 0064 0002 04 0001 0001");
        // Three coils of 1 pack into the single byte 0x07, giving length 8.
        QTest::newRow("write 3 coils at 30") << 15 << 30 << 3 << QByteArray("0000 0008 00 0f 001e 0003 01 07");
        // These rows set the limits: reads of 1 to 123 registers, at most 16 coils, starts from 0
        // to 65535, and only functions 1, 2, 3, 15 and 16.
        QTest::newRow("read of 0 registers") << 3 << 0 << 0 << QByteArray();
        QTest::newRow("read of 124 registers") << 3 << 0 << 124 << QByteArray();
        QTest::newRow("write of 122 registers") << 16 << 0 << 122 << QByteArray();
        QTest::newRow("read of 17 coils") << 1 << 0 << 17 << QByteArray();
        QTest::newRow("write of 17 coils") << 15 << 0 << 17 << QByteArray();
        QTest::newRow("start beyond 65535") << 3 << 65536 << 1 << QByteArray();
        QTest::newRow("negative start") << 2 << -1 << 1 << QByteArray();
        QTest::newRow("function 4") << 4 << 0 << 1 << QByteArray();
    }

    void frames()
    {
        QFETCH(int, function);
        QFETCH(int, start);
        QFETCH(int, count);
        QFETCH(QByteArray, frame);
        // 130 registers and 20 bits, all of value 1, cover the largest write rows.
        const QVector<quint16> registers(130, 1);
        const QVector<quint8> bits(20, 1);
        const QByteArray built = tcpRequestFrame(function, start, count, registers.constData(), bits.constData());
        // mid(2) drops the transaction id; a refused request leaves built empty, which matches an
        // empty row.
        QCOMPARE(built.mid(2), QByteArray::fromHex(frame));
    }

    void everyFrameHasATransactionIdOfItsOwn()
    {
        const QByteArray first = tcpRequestFrame(3, 2000, 16);
        const QByteArray second = tcpRequestFrame(3, 2000, 16);
        QVERIFY(mbapTransactionId(first) != mbapTransactionId(second));
        QCOMPARE(first.mid(2), second.mid(2));
    }

    void packetRows()
    {
        // Draining the queue first leaves only this test's rows.
        g_packetQueue.takeAll();
        const QByteArray frame = QByteArray::fromHex("0001 0000 0006 00 03 07d0 0010");
        tcpLogFrame(0, "127.0.0.1", frame);
        tcpLogFrame(1, "127.0.0.1", frame);
        const QVector<LogEntry> rows = g_packetQueue.takeAll();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].kind, 0);
        // Kind 0 is labelled "S" and kind 1 "R". The bytes appear as lowercase hex, each wrapped
        // in blanks.
        QCOMPARE(rows[0].cells, (QStringList{"127.0.0.1", "S", " 00 01 00 00 00 06 00 03 07 d0 00 10 "}));
        QCOMPARE(rows[1].kind, 1);
        QCOMPARE(rows[1].cells.value(1), QString("R"));
    }
};

QTEST_GUILESS_MAIN(TstTcpRequest)
#include "tst_tcprequest.moc"
