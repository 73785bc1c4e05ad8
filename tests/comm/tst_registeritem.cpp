/*
 * Tests a register-map item and how one worker visit moves data between it and a module. Board
 * stands in for the module: it records each transfer it is asked for and returns set results.
 * visitRegisterItem drives a visit through those transfers and hands each result to a report
 * callback. The tests first set requests and stage values on a RegisterItem, then run one or more
 * visits. They then compare the recorded calls, the reports and the values the item shows or
 * sends.
 */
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
    void writeRule_data();
    void writeRule();
    void stagesMergeLaterOverEarlier();
    void readNeverUndoesAStagedChange();
    void changeStagedDuringTheWriteWaitsForTheNextOne();
    void neverReadCoilsAreReadBeforeTheWrite();
    void allBitsAsShown();
};

namespace {

// Transfers that log "<function> <start> <count>" and return `result`
// (writes `writeResult`); reads deliver base + i (registers) or 1 (bits).
struct Board
{
    // One entry per transfer, in the order asked, as "<Modbus function code> <zero-based start>
    // <count>", e.g. "3 2000 2".
    QStringList calls;
    // Returned by every read; a negative value also stops readRegisters filling its buffer, though
    // the bit reads still fill theirs with 1.
    int result = 0;
    int writeResult = 0;
    // Register reads deliver base + i, so {100, 101} for two registers; tests raise it to 200 to
    // tell a later read from an earlier one.
    quint16 base = 100;
    QVector<quint16> written;
    QVector<quint8> writtenBits;
    // Runs inside writeRegisters after the outgoing values are copied to `written`, so a test can
    // stage a change while a write is in flight.
    std::function<void()> duringWrite = [] {};

    // Each lambda captures this, so the Board must outlive the returned transfers; every call
    // builds a fresh set over the same recorded state.
    RegisterTransfers transfers()
    {
        RegisterTransfers t;
        t.readRegisters = [this](int start, int count, quint16* values) {
            calls << QString("3 %1 %2").arg(start).arg(count);
            // With a failing result nothing is written to values, so a test can see whether the
            // item copies data from a failed read.
            for (int i = 0; result >= 0 && i < count; ++i)
                values[i] = quint16(base + i);
            return result;
        };
        t.writeRegisters = [this](int start, int count, const quint16* values) {
            calls << QString("16 %1 %2").arg(start).arg(count);
            written = QVector<quint16>(values, values + count);
            duringWrite();
            return writeResult;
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
        t.writeBits = [this](int start, int count, const quint8* bits) {
            calls << QString("15 %1 %2").arg(start).arg(count);
            writtenBits = QVector<quint8>(bits, bits + count);
            return writeResult;
        };
        return t;
    }
};

// Reports as "read <result>" / "write <result>".
TransferReport recordReports(QStringList& reports)
{
    // The list is captured by reference and must outlive the returned callback; each report
    // appends e.g. "read -1" or "write 2".
    return [&reports](RegisterItem&, TransferKind kind, int result) {
        reports << QString("%1 %2").arg(kind == TransferKind::Read ? "read" : "write").arg(result);
    };
}

const TransferReport ignoreReports = [](RegisterItem&, TransferKind, int) {};

} // namespace

void TstRegisterItem::newItem_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("area");
    QTest::addColumn<int>("registerCount");
    QTest::addColumn<int>("bitCount");

    // Kind 0 gives a register buffer and kind 1 a bit buffer, each with 16 zero entries; any other
    // kind gets neither.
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
    // The key is "<area>_<address>", e.g. "3_2001" for area 3.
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

    // Addresses are one-based and transfers zero-based, so item 2001 is read from start 2000; area
    // 3 uses function 3, area 1 uses 1, area 2 uses 2.
    QTest::newRow("3_2001 is read at 2000") << 3 << 2001 << 1 << 0 << QStringList{"3 2000 2"} << 1;
    QTest::newRow("coil read") << 1 << 18 << 1 << 0 << QStringList{"1 17 2"} << 1;
    QTest::newRow("discrete-input read") << 2 << 1 << 1 << 0 << QStringList{"2 0 2"} << 1;
    // With both requests pending, the write goes out first and the read then returns what the
    // module holds after it; each success is reported.
    QTest::newRow("write before read in one visit")
        << 3 << 18 << 1 << 1 << QStringList{"16 17 2", "3 17 2"} << 2;
    QTest::newRow("coil write") << 1 << 18 << 0 << 1 << QStringList{"15 17 2"} << 1;
    // Area 2 is read-only, so a write request there makes no call and no report, yet it is still
    // cleared.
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

    // Area 3 items hold registers (kind 0); the other areas hold bits (kind 1).
    RegisterItem item("block", address, 2, area == 3 ? 0 : 1, area);
    // Wholly staged, so a write needs no read of the module first.
    item.stage(0, 1);
    item.stage(1, 1);
    // The second argument is keep: with 0 the request is cleared after the visit, with 1 it stays
    // for later passes.
    item.setReadRequest(read, 0);
    item.setWriteRequest(write, 1);
    Board board;
    int reported = 0;
    visitRegisterItem(item, board.transfers(), [&](RegisterItem& r, TransferKind, int result) {
        QCOMPARE(&r, &item);
        // Only successful transfers are counted, so rows with no calls expect 0.
        reported += result >= 0;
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
    // Three passes: a kept read runs on each one, a plain read only on the first.
    for (int pass = 0; pass < 3; ++pass)
        visitRegisterItem(item, board.transfers(), ignoreReports);
    QCOMPARE(board.calls.size(), reads);
}

// A read that fails must not leave half-filled or zeroed values behind.
void TstRegisterItem::failedReadKeepsBufferAndReportsNothing()
{
    RegisterItem item("block", 18, 2, 0, 3);
    item.registers = {7, 8};
    item.setReadRequest(1, 0);
    Board board;
    // Even if the transfer filled part of its buffer, the item must keep {7, 8} and only report
    // the failure.
    board.result = -1;
    QStringList reports;
    visitRegisterItem(item, board.transfers(), recordReports(reports));
    QCOMPARE(reports, QStringList{"read -1"});
    QCOMPARE(item.registers, (std::vector<quint16>{7, 8}));

    board.result = 2;
    item.setReadRequest(1, 0);
    visitRegisterItem(item, board.transfers(), recordReports(reports));
    QCOMPARE(reports, (QStringList{"read -1", "read 2"}));
    QCOMPARE(item.registers, (std::vector<quint16>{100, 101}));
}

void TstRegisterItem::writeSendsBufferValues()
{
    RegisterItem item("block", 18, 2, 0, 3);
    item.registers = {0x1234, 0x0001};
    // Marks the buffer as already read from the module, so the write sends it without reading
    // first.
    item.transferred = true;
    item.setWriteRequest(1, 0);
    Board board;
    visitRegisterItem(item, board.transfers(), ignoreReports);
    QCOMPARE(board.written, (QVector<quint16>{0x1234, 0x0001}));
}

void TstRegisterItem::keysVisitInTextOrder()
{
    std::map<QString, std::unique_ptr<RegisterItem>> byKey;
    // Keys come from registerKey, so one address in two areas (18 in areas 1 and 3) gives two
    // separate entries.
    for (const auto& [address, area] : {std::pair{35, 3}, {1, 3}, {2001, 3}, {18, 1}, {18, 3}, {1, 2}})
        byKey[registerKey(area, address)] = std::make_unique<RegisterItem>("block", address, 1, 0, area);
    QStringList order;
    for (const auto& entry : byKey)
        order << entry.first;
    // std::map orders QString keys as text, not by number: "3_2001" comes before "3_35" because
    // '2' < '3'.
    QCOMPARE(order, (QStringList{"1_18", "2_1", "3_1", "3_18", "3_2001", "3_35"}));
}

// {read since open, never read} x {some, all entries staged} x {read first
// works, fails} and a refused write.
void TstRegisterItem::writeRule_data()
{
    QTest::addColumn<bool>("readBefore");
    QTest::addColumn<bool>("allStaged");
    QTest::addColumn<int>("readResult");
    QTest::addColumn<int>("writeResult");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QStringList>("reports");
    QTest::addColumn<QVector<quint16>>("shown");

    const QStringList write{"16 17 2"};
    QTest::newRow("read before, one entry staged")
        << true << false << 2 << 2 << write << QStringList{"write 2"} << QVector<quint16>{100, 7};
    QTest::newRow("read before, all staged")
        << true << true << 2 << 2 << write << QStringList{"write 2"} << QVector<quint16>{5, 7};
    QTest::newRow("never read, one staged: the module's values first")
        << false << false << 2 << 2 << QStringList{"3 17 2", "16 17 2"}
        << QStringList{"read 2", "write 2"} << QVector<quint16>{200, 7};
    QTest::newRow("never read, all staged: no read")
        << false << true << 2 << 2 << write << QStringList{"write 2"} << QVector<quint16>{5, 7};
    // The read before the write fails (-1), so no write goes out and the write is reported as -1;
    // a follow-up read is tried, also fails, and the unread, unstaged buffer still shows {0, 0}.
    QTest::newRow("never read, read first fails: nothing written, one read after")
        << false << false << -1 << 2 << QStringList{"3 17 2", "3 17 2"}
        << QStringList{"write -1", "read -1"} << QVector<quint16>{0, 0};
    // After a refused write, the staged 7 is dropped and a read brings back the module's {200,
    // 201}.
    QTest::newRow("refused write: one read brings back the module's values")
        << true << false << 2 << -1 << QStringList{"16 17 2", "3 17 2"}
        << QStringList{"write -1", "read 2"} << QVector<quint16>{200, 201};
}

void TstRegisterItem::writeRule()
{
    QFETCH(bool, readBefore);
    QFETCH(bool, allStaged);
    QFETCH(int, readResult);
    QFETCH(int, writeResult);
    QFETCH(QStringList, calls);
    QFETCH(QStringList, reports);
    QFETCH(QVector<quint16>, shown);

    RegisterItem item("block", 18, 2, 0, 3);
    Board board;
    // A successful first read at base 100 fills the buffer with {100, 101}, so the item counts as
    // read since open.
    if (readBefore) {
        item.setReadRequest(1, 0);
        visitRegisterItem(item, board.transfers(), ignoreReports);
        board.calls.clear();
    }
    // Reads after this point deliver {200, 201}, so the expected values show which read filled the
    // buffer.
    board.base = 200;
    board.result = readResult;
    board.writeResult = writeResult;
    if (allStaged)
        item.stage(0, 5);
    item.stage(1, 7);
    item.setWriteRequest(1, 0);
    QStringList told;
    visitRegisterItem(item, board.transfers(), recordReports(told));
    QCOMPARE(board.calls, calls);
    QCOMPARE(told, reports);
    // value(i) and values() must both show the staged entry where one exists and the buffer
    // everywhere else.
    QCOMPARE((QVector<quint16>{item.value(0), item.value(1)}), shown);
    const std::vector<quint16> all = item.values();
    QCOMPARE(QVector<quint16>(all.begin(), all.end()), shown);
    // After a successful write the buffer holds exactly what went out.
    if (writeResult >= 0 && readResult >= 0)
        QCOMPARE(QVector<quint16>(item.registers.begin(), item.registers.end()), board.written);
}

void TstRegisterItem::stagesMergeLaterOverEarlier()
{
    RegisterItem item("通道使能", 35, 1, 0, 3);
    item.registers = {0xff00};
    item.transferred = true;
    // stage(index, value, mask) changes only the masked bits; on 0xff00 this gives 0xfff0.
    item.stage(0, 0x00f0, 0x00f0);
    // Low nibble set to 1: 0xfff0 becomes 0xfff1.
    item.stage(0, 0x0001, 0x000f);
    // Bit 4 cleared: 0xfff1 becomes 0xffe1, which is what the write then sends.
    item.stage(0, 0x0000, 0x0010);
    QCOMPARE(item.value(0), quint16(0xffe1));
    QVERIFY(item.known(0));
    item.setWriteRequest(1, 0);
    Board board;
    visitRegisterItem(item, board.transfers(), ignoreReports);
    QCOMPARE(board.written, QVector<quint16>{0xffe1});
}

// A read that lands between the handler's change and the write must not put
// the old value back.
void TstRegisterItem::readNeverUndoesAStagedChange()
{
    RegisterItem item("block", 18, 2, 0, 3);
    Board board;
    item.setReadRequest(1, 0);
    visitRegisterItem(item, board.transfers(), ignoreReports);
    // Entry 1 is staged before the next read, so that read must not overwrite it.
    item.stage(1, 7);
    board.base = 200;
    item.setReadRequest(1, 0);
    visitRegisterItem(item, board.transfers(), ignoreReports);
    // The unstaged entry takes the new reading (200), while the staged entry keeps 7.
    QCOMPARE(item.value(0), quint16(200));
    QCOMPARE(item.value(1), quint16(7));
    item.setWriteRequest(1, 0);
    visitRegisterItem(item, board.transfers(), ignoreReports);
    QCOMPARE(board.written, (QVector<quint16>{200, 7}));
}

void TstRegisterItem::changeStagedDuringTheWriteWaitsForTheNextOne()
{
    RegisterItem item("block", 18, 2, 0, 3);
    item.transferred = true;
    item.stage(0, 5);
    Board board;
    // Staged while the first write is under way: the value shown becomes 9, but the write in
    // flight still sends 5.
    board.duringWrite = [&] { item.stage(0, 9); };
    item.setWriteRequest(1, 0);
    visitRegisterItem(item, board.transfers(), ignoreReports);
    // Entry 1 was never staged and the buffer counts as read, so the buffer's 0 goes out next to
    // the staged 5.
    QCOMPARE(board.written, (QVector<quint16>{5, 0}));
    QCOMPARE(item.value(0), quint16(9));
    board.duringWrite = [] {};
    item.setWriteRequest(1, 0);
    visitRegisterItem(item, board.transfers(), ignoreReports);
    QCOMPARE(board.written, (QVector<quint16>{9, 0}));
}

void TstRegisterItem::neverReadCoilsAreReadBeforeTheWrite()
{
    RegisterItem item("DO状态", 18, 2, 1, 1);
    // Only bit 0 is staged; bit 1 has never been read, so its value on the module is unknown.
    item.stage(0, 0);
    QVERIFY(!item.known(1));
    item.setWriteRequest(1, 0);
    Board board;
    visitRegisterItem(item, board.transfers(), ignoreReports);
    // The coils are read first (Board returns 1 for each), then written with staged bit 0 and read
    // bit 1, giving {0, 1}.
    QCOMPARE(board.calls, (QStringList{"1 17 2", "15 17 2"}));
    QCOMPARE(board.writtenBits, (QVector<quint8>{0, 1}));
    QVERIFY(item.known(1));
}

void TstRegisterItem::allBitsAsShown()
{
    RegisterItem item("DO状态", 18, 3, 1, 1);
    item.bits = {1, 1, 0};
    item.stage(0, 0);
    item.stage(2, 1);
    // values() returns bits as quint16, each staged entry over the buffer: {1, 1, 0} with entry 0
    // set to 0 and entry 2 set to 1 gives {0, 1, 1}.
    QCOMPARE(item.values(), (std::vector<quint16>{0, 1, 1}));
}

QTEST_GUILESS_MAIN(TstRegisterItem)
#include "tst_registeritem.moc"
