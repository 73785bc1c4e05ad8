#include "comm/registeritem.h"

#include <QtTest>

#include <map>
#include <memory>

// The register-map item and one worker visit, with recorded transfers in
// place of a board.
class TstRegisterItem : public QObject
{
    Q_OBJECT

private slots:
    void newItem_data();
    void newItem();
    void visit_data();
    void visit();
    void keepReadsEveryPass_data();
    void keepReadsEveryPass();
    void failedReadKeepsBufferAndReportsNothing();
    void writeSendsBufferValues();
    void keysVisitInTextOrder();
};

namespace {

// Transfers that log "<function> <start> <count>" and return `result`; reads
// deliver 100 + i (registers) or 1 (bits).
struct Board
{
    QStringList calls;
    int result = 0;
    QVector<quint16> written;

    RegisterTransfers transfers()
    {
        RegisterTransfers t;
        t.readRegisters = [this](int start, int count, quint16* values) {
            calls << QString("3 %1 %2").arg(start).arg(count);
            for (int i = 0; result >= 0 && i < count; ++i)
                values[i] = quint16(100 + i);
            return result;
        };
        t.writeRegisters = [this](int start, int count, const quint16* values) {
            calls << QString("16 %1 %2").arg(start).arg(count);
            written = QVector<quint16>(values, values + count);
            return result;
        };
        t.readBits = [this](int start, int count, quint8* bits) {
            calls << QString("1 %1 %2").arg(start).arg(count);
            std::fill(bits, bits + count, quint8(1));
            return result;
        };
        t.readInputBits = [this](int start, int count, quint8* bits) {
            calls << QString("2 %1 %2").arg(start).arg(count);
            std::fill(bits, bits + count, quint8(1));
            return result;
        };
        t.writeBits = [this](int start, int count, const quint8*) {
            calls << QString("15 %1 %2").arg(start).arg(count);
            return result;
        };
        return t;
    }
};

} // namespace

void TstRegisterItem::newItem_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("area");
    QTest::addColumn<int>("registerCount");
    QTest::addColumn<int>("bitCount");

    QTest::newRow("16 registers") << 0 << 3 << 16 << 0;
    QTest::newRow("16 bits") << 1 << 2 << 0 << 16;
    QTest::newRow("unknown kind has no buffer") << 5 << 3 << 0 << 0;
}

void TstRegisterItem::newItem()
{
    QFETCH(int, kind);
    QFETCH(int, area);
    QFETCH(int, registerCount);
    QFETCH(int, bitCount);

    RegisterItem item("板卡名称", 2001, 16, kind, area);
    QCOMPARE(item.registers, std::vector<quint16>(std::size_t(registerCount), 0));
    QCOMPARE(item.bits, std::vector<quint8>(std::size_t(bitCount), 0));
    QCOMPARE(item.readRequest.load(), 0);
    QCOMPARE(item.writeRequest.load(), 0);
    QCOMPARE(item.key(), QString("%1_2001").arg(area));
}

void TstRegisterItem::visit_data()
{
    QTest::addColumn<int>("area");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("read");
    QTest::addColumn<int>("write");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<int>("reports");

    QTest::newRow("3_2001 is read at 2000") << 3 << 2001 << 1 << 0 << QStringList{"3 2000 2"} << 1;
    QTest::newRow("coil read") << 1 << 18 << 1 << 0 << QStringList{"1 17 2"} << 1;
    QTest::newRow("discrete-input read") << 2 << 1 << 1 << 0 << QStringList{"2 0 2"} << 1;
    QTest::newRow("write before read in one visit")
        << 3 << 18 << 1 << 1 << QStringList{"16 17 2", "3 17 2"} << 2;
    QTest::newRow("coil write") << 1 << 18 << 0 << 1 << QStringList{"15 17 2"} << 1;
    QTest::newRow("discrete inputs are never written") << 2 << 1 << 0 << 1 << QStringList{} << 0;
    QTest::newRow("unknown area moves nothing") << 4 << 1 << 1 << 1 << QStringList{} << 0;
    QTest::newRow("nothing pending") << 3 << 18 << 0 << 0 << QStringList{} << 0;
}

void TstRegisterItem::visit()
{
    QFETCH(int, area);
    QFETCH(int, address);
    QFETCH(int, read);
    QFETCH(int, write);
    QFETCH(QStringList, calls);
    QFETCH(int, reports);

    RegisterItem item("block", address, 2, area == 3 ? 0 : 1, area);
    item.setReadRequest(read, 0);
    item.setWriteRequest(write, 1);
    Board board;
    int reported = 0;
    visitRegisterItem(item, board.transfers(), [&](RegisterItem& r) {
        QCOMPARE(&r, &item);
        ++reported;
    });
    QCOMPARE(board.calls, calls);
    QCOMPARE(reported, reports);
    // Every write is done once, whatever writeKeep says; reads without keep too.
    QCOMPARE(item.writeRequest.load(), 0);
    QCOMPARE(item.readRequest.load(), 0);
}

void TstRegisterItem::keepReadsEveryPass_data()
{
    QTest::addColumn<int>("keep");
    QTest::addColumn<int>("reads");

    QTest::newRow("keep: every pass") << 1 << 3;
    QTest::newRow("no keep: once") << 0 << 1;
}

void TstRegisterItem::keepReadsEveryPass()
{
    QFETCH(int, keep);
    QFETCH(int, reads);

    RegisterItem item("block", 18, 2, 0, 3);
    item.setReadRequest(1, keep);
    Board board;
    for (int pass = 0; pass < 3; ++pass)
        visitRegisterItem(item, board.transfers(), [](RegisterItem&) {});
    QCOMPARE(board.calls.size(), reads);
}

// A read that fails must not leave half-filled or zeroed values behind.
void TstRegisterItem::failedReadKeepsBufferAndReportsNothing()
{
    RegisterItem item("block", 18, 2, 0, 3);
    item.registers = {7, 8};
    item.setReadRequest(1, 0);
    Board board;
    board.result = -1;
    int reported = 0;
    visitRegisterItem(item, board.transfers(), [&](RegisterItem&) { ++reported; });
    QCOMPARE(reported, 0);
    QCOMPARE(item.registers, (std::vector<quint16>{7, 8}));

    board.result = 2;
    item.setReadRequest(1, 0);
    visitRegisterItem(item, board.transfers(), [&](RegisterItem&) { ++reported; });
    QCOMPARE(reported, 1);
    QCOMPARE(item.registers, (std::vector<quint16>{100, 101}));
}

void TstRegisterItem::writeSendsBufferValues()
{
    RegisterItem item("block", 18, 2, 0, 3);
    item.registers = {0x1234, 0x0001};
    item.setWriteRequest(1, 0);
    Board board;
    visitRegisterItem(item, board.transfers(), [](RegisterItem&) {});
    QCOMPARE(board.written, (QVector<quint16>{0x1234, 0x0001}));
}

void TstRegisterItem::keysVisitInTextOrder()
{
    std::map<QString, std::unique_ptr<RegisterItem>> byKey;
    for (const auto& [address, area] : {std::pair{35, 3}, {1, 3}, {2001, 3}, {18, 1}, {18, 3}, {1, 2}})
        byKey[registerKey(area, address)] = std::make_unique<RegisterItem>("block", address, 1, 0, area);
    QStringList order;
    for (const auto& entry : byKey)
        order << entry.first;
    QCOMPARE(order, (QStringList{"1_18", "2_1", "3_1", "3_18", "3_2001", "3_35"}));
}

QTEST_GUILESS_MAIN(TstRegisterItem)
#include "tst_registeritem.moc"
