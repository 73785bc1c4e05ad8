/*
 * Runs Zemko41XThread against an in-memory module and checks the order, count and payload of the
 * requests it sends for each query code it is given. FakeModule gives the worker four transfer
 * callbacks. Each callback logs its call under a mutex that the test thread also takes, can fail
 * on request, and can block on a semaphore so a test can change the shared Zemko41XImages while
 * that request is under way. Each test builds a worker with makeWorker, raises codes before or
 * after start, and waits with QTRY macros because the worker runs on its own thread. Error rows
 * are read from the global log queue through errorRows.
 */
#include "app/globals.h"
#include "panels/zemko41x/zemko41xthread.h"

#include <QMutexLocker>
#include <QSemaphore>
#include <QtTest>

#include <map>
#include <memory>

namespace {

// One request as the module saw it: the function number passed to enter (1 and 3 for reads, 15 and
// 16 for writes), the start address, and the values sent.
struct Call
{
    int function = 0;
    int address = 0;
    QVector<int> values; // written words or coils
};

// A module image behind RegisterTransfers that records every call, can fail
// chosen requests and can hold one request until the test lets it go.
class FakeModule
{
public:
    // Seeds each register with its own address and sets every third coil, so a value read back
    // shows where it came from; e.g. register 212 holds 212, which startUpReadsInPassOrder later
    // finds in paramImage[24].
    FakeModule()
    {
        for (int i = 0; i < 4096; ++i)
            registers[i] = quint16(i);
        for (int i = 0; i < 64; ++i)
            coils[i] = quint8(i % 3 == 0);
    }

    // Every callback goes through enter before touching the image, returns -1 when enter refuses
    // and count otherwise; copy_n checks no bounds, so start + count must stay within 4096
    // registers or 64 coils, and the captured this ties the callbacks to this module's lifetime.
    RegisterTransfers transfers()
    {
        RegisterTransfers t;
        t.readRegisters = [this](int start, int count, quint16* values) {
            if (!enter(3, start, {}))
                return -1;
            QMutexLocker lock(&mutex);
            std::copy_n(registers.begin() + start, count, values);
            return count;
        };
        t.writeRegisters = [this](int start, int count, const quint16* values) {
            if (!enter(16, start, QVector<int>(values, values + count)))
                return -1;
            QMutexLocker lock(&mutex);
            std::copy_n(values, count, registers.begin() + start);
            return count;
        };
        t.readBits = [this](int start, int count, quint8* values) {
            if (!enter(1, start, {}))
                return -1;
            QMutexLocker lock(&mutex);
            std::copy_n(coils.begin() + start, count, values);
            return count;
        };
        t.writeBits = [this](int start, int count, const quint8* values) {
            if (!enter(15, start, QVector<int>(values, values + count)))
                return -1;
            QMutexLocker lock(&mutex);
            std::copy_n(values, count, coils.begin() + start);
            return count;
        };
        return t;
    }

    // Requests (function, address) fail `times` times, -1 for always.
    void fail(int function, int address, int times)
    {
        QMutexLocker lock(&mutex);
        // A second call for the same request replaces the remaining count instead of adding to it.
        failures[{function, address}] = times;
    }

    // The next request (function, address) waits in the worker until release().
    void hold(int function, int address)
    {
        QMutexLocker lock(&mutex);
        // Only one request can be held at a time; a later hold replaces one not yet reached, and
        // enter clears it on the first match so later matching requests pass freely.
        held = {function, address};
    }
    // True only while a worker thread sits in gate.acquire, so a test polling it knows the held
    // request is already logged and under way before it changes the images.
    bool holding() const { return entered.load(); }
    // Each release lets one acquire through; the semaphore counts, so releasing before the held
    // request arrives lets it pass without waiting.
    void release() { gate.release(); }

    QList<Call> calls()
    {
        // Returns a copy taken under the mutex, so the test thread can inspect it while the worker
        // keeps appending.
        QMutexLocker lock(&mutex);
        return log;
    }
    int count(int function, int address)
    {
        const QList<Call> all = calls();
        return int(std::count_if(all.begin(), all.end(), [&](const Call& c) {
            return c.function == function && c.address == address;
        }));
    }
    // Scans from the end so the most recent matching call wins; with no match the empty vector
    // makes value(i) yield 0.
    QVector<int> lastValues(int function, int address)
    {
        const QList<Call> all = calls();
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (it->function == function && it->address == address)
                return it->values;
        return {};
    }

    // Guards the log, failures, held and both images for the worker and test threads alike.
    QMutex mutex;
    std::vector<quint16> registers = std::vector<quint16>(4096);
    std::vector<quint8> coils = std::vector<quint8>(64);

private:
    // The call is logged before any hold or failure, so held and failed requests still show in
    // calls(). A missing failure entry or a count of 0 lets the call through, a positive count is
    // decremented and fails, and -1 stays negative and fails every time: fail(3, 212, 1) fails the
    // first read at 212 (1 becomes 0) and passes the second.
    bool enter(int function, int address, const QVector<int>& values)
    {
        bool wait = false;
        {
            QMutexLocker lock(&mutex);
            log.append({function, address, values});
            if (held == qMakePair(function, address)) {
                held = {-1, -1};
                wait = true;
            }
        }
        // The wait runs with the mutex released, so calls(), fail() and lock-taking test code are
        // not blocked by a held request.
        if (wait) {
            entered = true;
            gate.acquire();
            entered = false;
        }
        QMutexLocker lock(&mutex);
        auto failure = failures.find({function, address});
        if (failure == failures.end() || failure->second == 0)
            return true;
        if (failure->second > 0)
            --failure->second;
        return false;
    }

    QList<Call> log;
    std::map<QPair<int, int>, int> failures;
    QPair<int, int> held{-1, -1};
    std::atomic<bool> entered{false};
    QSemaphore gate;
};

// Drops the values so request order compares with plain pair lists.
QList<QPair<int, int>> requestsOf(const QList<Call>& calls)
{
    QList<QPair<int, int>> requests;
    for (const Call& call : calls)
        requests << qMakePair(call.function, call.address);
    return requests;
}

// The error texts logged since the test began; reading keeps them, so a
// QTRY_COMPARE may read as often as it likes.
QStringList loggedErrors;
QStringList errorRows()
{
    // takeAll drains the queue on each call; only kind-2 rows are kept, and init clears what
    // earlier tests gathered.
    for (const LogEntry& entry : g_logQueue.takeAll())
        if (entry.kind == 2)
            loggedErrors << entry.cells.value(3);
    return loggedErrors;
}

} // namespace

class TestZemko41XThread : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeModule> module;
    std::shared_ptr<Zemko41XImages> images;
    std::unique_ptr<Zemko41XThread> worker;
    QList<int> reports;

    // pollInterval is set before construction so the worker starts with it; each worker gets fresh
    // callbacks from the current module, code 700 is raised before any code of the test, and only
    // the code argument of sigUpdateBoard is recorded.
    void makeWorker(int intervalMs = 20)
    {
        images->pollInterval = intervalMs;
        worker = std::make_unique<Zemko41XThread>(module->transfers(), 7, images);
        worker->boardType = "Zemko-41";
        worker->logTag = "COM9";
        worker->name = "COM9";
        connect(worker.get(), &Zemko41XThread::sigUpdateBoard, this,
                [this](QString, int, int code) { reports << code; });
        worker->applyQueryCode(700);
    }

    void markAllRead()
    {
        // Every block is marked read once, since unreadBlockIsNotWritten shows a write of a block
        // with readOnce false is refused with an error row.
        Zemko41XImages* shared = images.get();
        QVERIFY(shared);
        QMutexLocker lock(&shared->lock);
        for (bool& once : shared->readOnce)
            once = true;
    }

private slots:
    void init()
    {
        module = std::make_unique<FakeModule>();
        images = std::make_shared<Zemko41XImages>();
        reports.clear();
        // The queue is drained before loggedErrors is cleared so rows from earlier tests never
        // reach errorRows.
        g_logQueue.takeAll();
        loggedErrors.clear();
    }

    void cleanup()
    {
        // The worker goes before init replaces the module whose callbacks it still holds.
        worker.reset();
    }

    // Register seeding makes each image entry equal its source address: paramImage[24] is 212, and
    // outputValues[11] is 23, the twelfth word of the block read at 12.
    void startUpReadsInPassOrder()
    {
        makeWorker();
        for (int code : zemko41xInitialReadCodes())
            worker->applyQueryCode(code);
        worker->start();
        QTRY_COMPARE(module->calls().size(), 24);
        // The same order as the refresh of code 100, with 514 and 513 read after 380.
        const QList<QPair<int, int>> expected{
            {1, 36},   {1, 48},   {3, 12},   {3, 212},  {3, 224},  {3, 236},  {3, 248},  {3, 260},
            {3, 440},  {3, 284},  {3, 296},  {3, 308},  {3, 320},  {3, 452},  {3, 356},  {3, 368},
            {3, 380},  {3, 514},  {3, 513},  {3, 344},  {3, 392},  {3, 404},  {3, 416},  {3, 428}};
        QCOMPARE(requestsOf(module->calls()), expected);
        QTRY_COMPARE(reports.size(), 24);
        QCOMPARE(reports.first(), 25);
        QVERIFY(reports.contains(802));
        QMutexLocker lock(&images->lock);
        QCOMPARE(int(images->paramImage[24]), 212);
        QCOMPARE(int(images->paramImage[194]), 514);
        QCOMPARE(int(images->outputValues[11]), 23);
    }

    // A 60 s interval keeps the test to a single pass. The codes are raised as 1, 3, 2, 22, 23, 24
    // but served in the pass's fixed order, coils first, so reports come back as 22, 23, 24, 1, 2,
    // 3.
    void gatheringPass()
    {
        makeWorker(60000);
        for (int code : {1, 3, 2, 22, 23, 24})
            worker->applyQueryCode(code);
        worker->start();
        QTRY_COMPARE(module->calls().size(), 6);
        const QList<QPair<int, int>> expected{{1, 0}, {1, 12}, {1, 24}, {3, 0}, {3, 12}, {3, 200}};
        QCOMPARE(requestsOf(module->calls()), expected);
        QTRY_COMPARE(reports, (QList<int>{22, 23, 24, 1, 2, 3}));
    }

    // Code 1 rereads (3, 0) every 5 ms; after 501 at most one read already under way may follow,
    // and the one-shot reads 4 and 5 prove later passes ran.
    void continuousReadsUntilStopped()
    {
        makeWorker(5);
        worker->applyQueryCode(1);
        worker->start();
        QTRY_VERIFY(module->count(3, 0) >= 3);
        worker->applyQueryCode(501);
        const int readsAtStop = module->count(3, 0);
        worker->applyQueryCode(4); // a marker served a pass after the stop
        QTRY_COMPARE(module->count(3, 212), 1);
        worker->applyQueryCode(5);
        QTRY_COMPARE(module->count(3, 224), 1);
        QVERIFY(module->count(3, 0) <= readsAtStop + 1);
    }

    // Two raises of 4 before the pass give one read of 212; serving 5 and then 6 on later passes
    // shows 4 was not served again.
    void codeRaisedTwiceServedOnce()
    {
        makeWorker();
        worker->applyQueryCode(4);
        worker->applyQueryCode(4);
        worker->applyQueryCode(5);
        worker->start();
        QTRY_COMPARE(module->count(3, 224), 1);
        worker->applyQueryCode(6);
        QTRY_COMPARE(module->count(3, 236), 1);
        QCOMPARE(module->count(3, 212), 1);
    }

    void unknownAndUnservedCodesSendNothing_data()
    {
        QTest::addColumn<int>("code");
        for (int code : {0, 15, 29, 30, 515, 528, 529, 530, 999, -3, 100000})
            QTest::newRow(qPrintable(QString::number(code))) << code;
    }
    // Each listed code is raised before 19 and sends nothing: the first pass makes only the read
    // of 19 and the next only that of 28.
    void unknownAndUnservedCodesSendNothing()
    {
        QFETCH(int, code);
        makeWorker();
        worker->applyQueryCode(code);
        worker->applyQueryCode(19);
        worker->start();
        QTRY_COMPARE(module->calls().size(), 1);
        worker->applyQueryCode(28);
        QTRY_COMPARE(module->calls().size(), 2);
        QCOMPARE(requestsOf(module->calls()), (QList<QPair<int, int>>{{3, 514}, {3, 513}}));
    }

    void refreshReadsEveryParameterOnce()
    {
        makeWorker();
        worker->applyQueryCode(100);
        worker->start();
        QTRY_COMPARE(module->calls().size(), 22);
        const QList<QPair<int, int>> expected{
            {1, 36},  {1, 48},  {3, 12},  {3, 212}, {3, 224}, {3, 236}, {3, 248}, {3, 260},
            {3, 440}, {3, 284}, {3, 296}, {3, 308}, {3, 320}, {3, 452}, {3, 356}, {3, 368},
            {3, 380}, {3, 344}, {3, 392}, {3, 404}, {3, 416}, {3, 428}};
        QCOMPARE(requestsOf(module->calls()), expected);
    }

    // The 0xFFC9 put in paramImage[27] arrives as word 3 of the 12-word write at 212, so that
    // block starts at paramImage[24]. Likewise coilImage[37] is value 1 of the coil write at 36.
    void setWritesEveryBlockOnce()
    {
        makeWorker();
        markAllRead();
        {
            QMutexLocker lock(&images->lock);
            images->paramImage[24 + 3] = 0xFFC9;
            images->coilImage[36 + 1] = 1;
        }
        worker->applyQueryCode(600);
        worker->start();
        QTRY_COMPARE(module->calls().size(), 22);
        const QList<QPair<int, int>> expected{
            {15, 36},  {15, 48},  {16, 12},  {16, 212}, {16, 224}, {16, 236}, {16, 248}, {16, 260},
            {16, 440}, {16, 284}, {16, 296}, {16, 308}, {16, 320}, {16, 452}, {16, 356}, {16, 368},
            {16, 380}, {16, 344}, {16, 392}, {16, 404}, {16, 416}, {16, 428}};
        QCOMPARE(requestsOf(module->calls()), expected);
        QCOMPARE(module->lastValues(16, 212).value(3), 0xFFC9);
        QCOMPARE(module->lastValues(16, 212).size(), 12);
        QCOMPARE(module->lastValues(15, 36).value(1), 1);
        QTRY_COMPARE(reports.size(), 22);
    }

    // The outputs are written before they are read within a pass.
    void outputsWrittenBeforeRead()
    {
        // Codes 502 and 2 are raised together; the first two requests write and then read the
        // block at 12.
        makeWorker();
        markAllRead();
        worker->applyQueryCode(502);
        worker->applyQueryCode(2);
        worker->start();
        QTRY_VERIFY(module->calls().size() >= 2);
        QCOMPARE(requestsOf(module->calls()).mid(0, 2), (QList<QPair<int, int>>{{16, 12}, {3, 12}}));
    }

    // A read that comes with a pending write of its block goes after that
    // write, so the module gets the stored entries, not its own old ones.
    void readWaitsForPendingWrite()
    {
        // Setting stored[4] along with 504 asks for the write at 212 while the pending 100 also
        // wants to read it; the write must carry the 555 held in paramImage[24].
        makeWorker();
        markAllRead();
        worker->applyQueryCode(100);
        {
            QMutexLocker lock(&images->lock);
            images->paramImage[24] = 555;
            images->stored[4] = true;
        }
        worker->applyQueryCode(504);
        worker->start();
        QTRY_COMPARE(module->count(3, 212), 1);
        const QList<QPair<int, int>> requests = requestsOf(module->calls());
        QVERIFY(requests.indexOf({16, 212}) < requests.indexOf({3, 212}));
        QCOMPARE(module->lastValues(16, 212).value(0), 555);
    }

    // The read of 212 is held while 777 is stored and 504 is raised. After release the write must
    // still send 777, so the finished read did not overwrite the stored entry.
    void readUnderWayKeepsStoredEntries()
    {
        makeWorker();
        markAllRead();
        module->hold(3, 212);
        worker->applyQueryCode(4);
        worker->start();
        QTRY_VERIFY(module->holding());
        {
            QMutexLocker lock(&images->lock);
            images->paramImage[24] = 777;
            images->stored[4] = true;
        }
        worker->applyQueryCode(504);
        module->release();
        QTRY_COMPARE(module->count(16, 212), 1);
        QCOMPARE(module->lastValues(16, 212).value(0), 777);
    }

    // A raise while its own service is under way is served on the next pass.
    void raiseDuringServiceIsKept()
    {
        // The first write, held in the module, sends 100. The raise of 504 made during it gives a
        // second write carrying 200.
        makeWorker();
        markAllRead();
        {
            QMutexLocker lock(&images->lock);
            images->paramImage[24] = 100;
        }
        module->hold(16, 212);
        worker->applyQueryCode(504);
        worker->start();
        QTRY_VERIFY(module->holding());
        {
            QMutexLocker lock(&images->lock);
            images->paramImage[24] = 200;
            images->stored[4] = true;
        }
        worker->applyQueryCode(504);
        module->release();
        QTRY_COMPARE(module->count(16, 212), 2);
        QCOMPARE(module->calls().at(0).values.value(0), 100);
        QCOMPARE(module->lastValues(16, 212).value(0), 200);
    }

    // With readOnce[7] cleared, 21 of the 22 blocks are written and 248 is skipped with one error
    // row. Reading it with code 7 lets code 507 write it.
    void unreadBlockIsNotWritten()
    {
        makeWorker();
        markAllRead();
        {
            QMutexLocker lock(&images->lock);
            images->readOnce[7] = false;
        }
        worker->applyQueryCode(600);
        worker->start();
        QTRY_COMPARE(module->calls().size(), 21);
        QCOMPARE(module->count(16, 248), 0);
        QCOMPARE(errorRows(), QStringList{"通道0积分时间(I)设置：尚未读取，未写入"});
        worker->applyQueryCode(7);
        QTRY_COMPARE(module->count(3, 248), 1);
        worker->applyQueryCode(507);
        QTRY_COMPARE(module->count(16, 248), 1);
    }

    // A one-shot read that fails once is not retried on later passes, makes no report and leaves
    // one error row.
    void failedOneShotIsDropped()
    {
        makeWorker();
        module->fail(3, 212, 1);
        worker->applyQueryCode(4);
        worker->start();
        QTRY_COMPARE(module->count(3, 212), 1);
        worker->applyQueryCode(5);
        QTRY_COMPARE(module->count(3, 224), 1);
        QCOMPARE(module->count(3, 212), 1);
        QVERIFY(!reports.contains(4));
        QCOMPARE(errorRows(), QStringList{"查询通道0温度设定值"});
    }

    // However many passes fail, the failure is told once.
    void failedContinuousReadGivesOneRow()
    {
        // Reading (3, 0) always fails. The worker is destroyed before the rows are read, so at
        // least three failed passes must still leave exactly one row.
        makeWorker(5);
        module->fail(3, 0, -1);
        worker->applyQueryCode(1);
        worker->start();
        QTRY_VERIFY(module->count(3, 0) >= 3);
        worker.reset();
        QCOMPARE(errorRows(), QStringList{"查询通道通道测量值"});
        QVERIFY(!reports.contains(1));
    }

    void failedWriteWithoutOwnTextLeavesRow()
    {
        makeWorker();
        markAllRead();
        module->fail(16, 236, 1);
        worker->applyQueryCode(506);
        worker->start();
        QTRY_COMPARE(module->count(16, 236), 1);
        QTRY_COMPARE(errorRows(), QStringList{"通道0比例带(P),设置"});
    }

    // Codes 520 and 521 send no writes at 2000 or 2016. Code 20 gives one read at 2000 and no
    // report, and the later read of 4 shows that further passes ran.
    void namesAreNeverWritten()
    {
        makeWorker();
        worker->applyQueryCode(520);
        worker->applyQueryCode(521);
        worker->applyQueryCode(20);
        worker->start();
        QTRY_COMPARE(module->count(3, 2000), 1);
        worker->applyQueryCode(4);
        QTRY_COMPARE(module->count(3, 212), 1);
        QCOMPARE(module->count(16, 2000), 0);
        QCOMPARE(module->count(16, 2016), 0);
        QVERIFY(!reports.contains(20));
    }

    // The default interval of 500 ms would take half a minute for these passes.
    void intervalReloaded()
    {
        makeWorker(1);
        worker->applyQueryCode(1);
        worker->start();
        QTRY_VERIFY(module->count(3, 0) >= 50);
    }

    void notStartedWhenNotRunning()
    {
        makeWorker();
        // With running cleared before start, the thread ends without a request; wait returns true
        // only once run has finished.
        worker->running = false;
        worker->applyQueryCode(1);
        worker->start();
        QVERIFY(worker->wait(5000));
        QCOMPARE(module->calls().size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestZemko41XThread)
#include "tst_zemko41xthread.moc"
