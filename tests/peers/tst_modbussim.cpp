/*
 * Drives the Modbus simulator through a real libmodbus TCP master. The test writes a JSON register
 * map into a temporary directory and starts the peer with a per-unit override and a delayed
 * exception fault. It then reads registers one at a time, changes values and faults at run time,
 * and finally checks the peer's request log. The log indexes rely on the exact order of the six
 * reads and the one write.
 */
#include "comm/wrapperlibmodbus.h"
#include "modbuspeer.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

// The simulator's own contract, which every panel test leans on: register
// maps as data, faults that start late, the values a read served, and
// changes at run time.
class TestModbusSim : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    QString writeMap(const QJsonObject& image)
    {
        // Every call writes the same unit.json inside a directory that lives as long as the test
        // object.
        const QString path = dir.filePath("unit.json");
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(QJsonDocument(image).toJson());
        return path;
    }

    static quint16 readOne(WrapperLibModbus& master, int address)
    {
        // The read's return code is ignored, so 0xdead is left in place whenever the read is
        // refused.
        quint16 value = 0xdead;
        modbus_read_registers(master.ctx.get(), address, 1, &value);
        return value;
    }

private slots:
    void mapsFaultsAndControl()
    {
        // Keys named "note" carry explanations only, and the array at "10" fills registers 10, 11
        // and 12 with 0x21 (written as a hex string), 5 and 6.
        const QString map = writeMap({{"note", "explanations are ignored"},
                                      {"holding", QJsonObject{{"note", "x"}, {"10", QJsonArray{"0x0021", 5, 6}}}}});
        ModbusPeer peer;
        // Unit 1 loads the map, replaces register 11 with 50, and gets an exception at address 12
        // that lets the first read through.
        QVERIFY(peer.start("tcp",
                           {{"1", QJsonObject{{"map", map}, {"holding", QJsonObject{{"11", QJsonArray{50}}}}}}},
                           {QJsonObject{{"kind", "exception"}, {"address", 12}, {"after", 1}}}, "127.0.0.7"));
        WrapperLibModbus master;
        QCOMPARE(openPeerMaster(master, peer, "tcp"), 0);
        QCOMPARE(peer.host(), QString("127.0.0.7"));

        QCOMPARE(readOne(master, 10), quint16(0x21));
        QCOMPARE(readOne(master, 11), quint16(50)); // the unit's own entry over the map
        QCOMPARE(readOne(master, 12), quint16(6)); // spared by "after"
        QCOMPARE(readOne(master, 12), quint16(0xdead)); // then refused

        // The new value replaces register 10, and the empty fault list removes the exception so
        // that 12 reads 6 again.
        QVERIFY(peer.setValues({{"1", QJsonObject{{"holding", QJsonObject{{"10", QJsonArray{77}}}}}}}));
        QVERIFY(peer.setFaults({}));
        QCOMPARE(readOne(master, 10), quint16(77));
        QCOMPARE(readOne(master, 12), quint16(6));

        // The log can trail the replies, so its size is polled until all six reads appear.
        QTRY_COMPARE(peer.requests().size(), 6);
        const QList<QJsonObject> requests = peer.requests();
        // Each read logs the words it served under "served" and leaves "values" null.
        QCOMPARE(requests[0]["served"].toArray(), QJsonArray{0x21});
        QVERIFY(requests[0]["values"].isNull());
        QVERIFY(requests[3]["served"].isNull()); // the refused read
        QCOMPARE(requests[4]["served"].toArray(), QJsonArray{77});
        // Timestamps "t" never decrease from the first request to the last.
        QVERIFY(requests[5]["t"].toInt() >= requests[0]["t"].toInt());

        const quint16 words[2] = {1, 2};
        // The write reports two registers written, and its log entry records the words under
        // "values".
        QCOMPARE(modbus_write_registers(master.ctx.get(), 20, 2, words), 2);
        QTRY_COMPARE(peer.requests().size(), 7);
        QCOMPARE(peer.requests().last()["values"].toArray(), (QJsonArray{1, 2}));
    }
};

QTEST_MAIN(TestModbusSim)
#include "tst_modbussim.moc"
