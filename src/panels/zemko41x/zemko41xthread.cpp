/*
 * Runs the controller's polling loop. Each pass walks the pass table and serves every row whose
 * request flag is raised, then pauses. Reads land in the worker's own buffers and are copied into
 * the shared images under their lock only on success. A write copies its block out under the lock
 * first and sends it afterwards. Every outcome goes through report, which counts it for the pause,
 * logs failures and recoveries, and queues reported codes for the panel. The three constructors
 * differ only in how the four transfer functions reach the module.
 */
#include "panels/zemko41x/zemko41xthread.h"

#include "app/applog.h"
#include "app/globals.h"
#include "platform/logcategories.h"
#include "comm/remoterelay.h"

#include <QDebug>
#include <QMutexLocker>

#include <algorithm>

namespace {

constexpr int maxInterval = 60000;

// Shows at most the first two values. A twelve-word read prints "w0 w1"; with words null the coils
// are printed.
QString valuesText(const quint16* words, const quint8* bits, int count)
{
    QStringList values;
    for (int i = 0; i < qMin(count, 2); ++i)
        values << QString::number(words ? words[i] : bits[i]);
    return values.join(' ');
}

} // namespace

Zemko41XThread::Zemko41XThread(const ModbusContextPtr& context, int slave, QMutex* lock,
                               std::shared_ptr<const std::atomic<int>> pause,
                               std::shared_ptr<Zemko41XImages> sharedImages)
    : images(std::move(sharedImages)), pauseCell(std::move(pause))
{
    initSerial(context, QString(), slave, lock);
    // The lambdas read passLogMode and passPause when they are called, so every transaction uses
    // the values fixed at the start of its pass.
    transfers.readRegisters = [this](int start, int count, quint16* values) {
        return readRegisters(slaveId, mutex, ctx, start, count, values, passLogMode, passPause);
    };
    transfers.writeRegisters = [this](int start, int count, const quint16* values) {
        return writeRegisters(slaveId, mutex, ctx, start, count, values, passLogMode, passPause);
    };
    transfers.readBits = [this](int start, int count, quint8* values) {
        return readBits(slaveId, mutex, ctx, start, count, values, passLogMode, passPause);
    };
    transfers.writeBits = [this](int start, int count, const quint8* values) {
        return writeBits(slaveId, mutex, ctx, start, count, values, passLogMode, passPause);
    };
    connectSignals();
}

Zemko41XThread::Zemko41XThread(std::shared_ptr<RemoteRelayState> relayState, int slave,
                               std::shared_ptr<Zemko41XImages> sharedImages)
    : images(std::move(sharedImages))
{
    relay = std::move(relayState);
    initSerial(nullptr, QString(), slave, nullptr);
    // A fresh RelayCall is built for each transaction, carrying the pass's log mode and a pointer
    // to running.
    transfers = relayTransfers(*relay, [this] { return RelayCall{passLogMode, logTag, &running}; });
    connectSignals();
}

Zemko41XThread::Zemko41XThread(const RegisterTransfers& registerTransfers, int slave,
                               std::shared_ptr<Zemko41XImages> sharedImages)
    : transfers(registerTransfers), images(std::move(sharedImages))
{
    // Any transfer left empty makes transfer() return -1, which counts as a failure.
    initSerial(nullptr, QString(), slave, nullptr);
    connectSignals();
}

Zemko41XThread::~Zemko41XThread()
{
    stop();
}

void Zemko41XThread::connectSignals()
{
    connectQuerySetup();
    connect(&reports, &ReportQueue::report, this, [this](int code, int) { emit sigUpdateBoard(name, slaveId, code); });
}

void Zemko41XThread::connectQuerySetup()
{
    // Clearing before connecting drops requests raised earlier. UniqueConnection keeps a repeated
    // call from connecting twice. The string macros pick between the two sigQuerySetup overloads.
    requestFlags.clearAll();
    connect(this, SIGNAL(sigQuerySetup(QString, int, QString, int)), this,
            SLOT(slotOnQuerySetup(QString, int, QString, int)), Qt::UniqueConnection);
    connect(this, SIGNAL(sigQuerySetup(QString, int, QString, int, int)), this,
            SLOT(slotOnQuerySetup(QString, int, QString, int, int)), Qt::UniqueConnection);
}

void Zemko41XThread::applyQueryCode(int queryType)
{
    ::applyQueryCode(requestFlags, queryType);
}

void Zemko41XThread::slotOnQuerySetup(QString, int, QString, int queryType)
{
    applyQueryCode(queryType);
}

void Zemko41XThread::slotOnQuerySetup(QString, int, QString, int, int queryType)
{
    applyQueryCode(queryType);
}

void Zemko41XThread::run()
{
    if (!running)
        return;
    // 500 ms until a raised 700 row takes over the panel's interval.
    int interval = 500;
    while (running) {
        // Fixed for the whole pass.
        passLogMode = g_showPackets ? 1 : 0;
        passPause = pauseCell ? pauseCell->load() : 10;
        passOutcome = PassOutcome();
        for (const Zemko41XRow& row : zemko41xPassTable()) {
            if (!running)
                break;
            switch (row.operation) {
            case Zemko41XOperation::ReloadInterval:
                if (requestFlags.take(row.code)) {
                    QMutexLocker lock(&images->lock);
                    // Clamped: 90000 becomes 60000 and a negative value becomes 0.
                    interval = qBound(0, images->pollInterval, maxInterval);
                }
                break;
            case Zemko41XOperation::Nothing:
                // The flag is dropped; no transaction follows.
                requestFlags.take(row.code);
                break;
            case Zemko41XOperation::ReadRegisters:
            case Zemko41XOperation::ReadBits:
                serveRead(row);
                break;
            case Zemko41XOperation::WriteRegisters:
            case Zemko41XOperation::WriteBits:
                serveWrite(row);
                break;
            }
        }
        // A pass that moved data at interval 0 goes straight on.
        const int sleepMs = pauseAfterPass(interval, passOutcome, relay ? tcpResponseTimeoutMs : responseTimeoutMs(ctx));
        // The response timeout comes from the relay's constant or from the context. A false from
        // sleepFor ends the loop.
        if (sleepMs > 0 && !sleepFor(sleepMs))
            break;
    }
}

bool Zemko41XThread::writePending(int item)
{
    // A write is pending while its flag is raised or while the panel holds stored entries that no
    // write has taken yet.
    if (requestFlags.isRaised(500 + item))
        return true;
    QMutexLocker lock(&images->lock);
    return images->stored[item];
}

void Zemko41XThread::serveRead(const Zemko41XRow& row)
{
    // Continuous rows are never taken. A one-shot read is taken only after the pending-write
    // check, so a deferred read stays raised for the next pass.
    if (!requestFlags.isRaised(row.code))
        return;
    // The entries the panel stored go out first; this read waits a pass.
    if (writePending(row.item))
        return;
    if (!row.stays && !requestFlags.take(row.code))
        return;
    // Sixteen slots fit the largest row, the sixteen-word names.
    quint16 words[16] = {};
    quint8 bits[16] = {};
    const int result = transfer(row, words, bits);
    if (result >= 0) {
        QMutexLocker lock(&images->lock);
        // Entries stored while the read was under way win over what it read.
        if (!images->stored[row.item]) {
            // Scratch rows get no pointer from either lookup, so their words go nowhere but still
            // mark the item as read.
            if (quint16* image = images->words(row.image, row.offset))
                std::copy(words, words + row.count, image);
            if (quint8* image = images->bits(row.image, row.offset))
                std::copy(bits, bits + row.count, image);
            images->readOnce[row.item] = true;
        }
    }
    // Failures are reported too, for counting and logging.
    report(row, words, bits, result);
}

void Zemko41XThread::serveWrite(const Zemko41XRow& row)
{
    // Taken before the guard, so a refused write is not retried on later passes.
    if (!requestFlags.take(row.code))
        return;
    quint16 words[16] = {};
    quint8 bits[16] = {};
    {
        QMutexLocker lock(&images->lock);
        // The stored entries are now on their way out; a store after this point marks the item
        // again for another write.
        images->stored[row.item] = false;
        if (row.needsRead && !images->readOnce[row.item]) {
            // Unlocked before logging. A refused write sends nothing and never reaches report, so
            // it is not counted.
            lock.unlock();
            addLog(2, boardType, logTag, zemko41xFailureText(row) + QStringLiteral("：尚未读取，未写入"));
            return;
        }
        // The block goes out as the images hold it now.
        if (const quint16* image = images->words(row.image, row.offset))
            std::copy(image, image + row.count, words);
        if (const quint8* image = images->bits(row.image, row.offset))
            std::copy(image, image + row.count, bits);
    }
    report(row, words, bits, transfer(row, words, bits));
    if (row.code == 502)
        qCDebug(lcTransfer) << "通道控制输出 modbus 进入";
}

int Zemko41XThread::transfer(const Zemko41XRow& row, quint16* words, quint8* bits)
{
    switch (row.operation) {
    case Zemko41XOperation::ReadRegisters:
        // A negative result means failure; serveRead copies only results of 0 or more.
        return transfers.readRegisters ? transfers.readRegisters(row.address, row.count, words) : -1;
    case Zemko41XOperation::WriteRegisters:
        return transfers.writeRegisters ? transfers.writeRegisters(row.address, row.count, words) : -1;
    case Zemko41XOperation::ReadBits:
        return transfers.readBits ? transfers.readBits(row.address, row.count, bits) : -1;
    case Zemko41XOperation::WriteBits:
        return transfers.writeBits ? transfers.writeBits(row.address, row.count, bits) : -1;
    default:
        return -1;
    }
}

void Zemko41XThread::report(const Zemko41XRow& row, const quint16* words, const quint8* bits, int result)
{
    // Told to stop, the worker's panel is gone: an outcome is nobody's now.
    if (!running)
        return;
    // attempted and succeeded feed pauseAfterPass, which picks the sleep for this pass.
    ++passOutcome.attempted;
    if (result < 0) {
        const QString failure = zemko41xFailureText(row);
        // A write is the user's; a read that keeps failing is told once.
        if (streaks.failed(failure) || zemko41xIsWrite(row))
            addLog(2, boardType, logTag, failure);
        return;
    }
    ++passOutcome.succeeded;
    // Recovery is logged at level 0, only while some failure streak is open.
    if (streaks.anyFailing()) {
        const QString failure = zemko41xFailureText(row);
        if (streaks.succeeded(failure))
            addLog(0, boardType, logTag, failure + QStringLiteral("恢复正常"));
    }
    // Built only when debug output is on: the pass runs up to thousands of
    // times a second.
    if (lcTransfer().isDebugEnabled()) {
        // For coil transfers the result is printed as well, and valuesText is given no words so it
        // prints the bits.
        const bool coils = row.operation == Zemko41XOperation::ReadBits || row.operation == Zemko41XOperation::WriteBits;
        qCDebug(lcTransfer).noquote() << "Current thread ID: " << QThread::currentThreadId() << row.debugText
                           << valuesText(coils ? nullptr : words, bits, row.count)
                           << (coils ? QString::number(result) : QString());
    }
    // Reported rows queue their code, and the queue's report signal emits sigUpdateBoard.
    if (row.reported)
        reports.push(row.code, 0);
}
