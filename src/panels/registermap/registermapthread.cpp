/*
 * A worker thread that reads and writes every item of a shared register map in repeated passes. It
 * works over either a libmodbus context used with the record's mutex, or a remote relay. Each
 * transfer outcome goes through logTransfer, which counts it for the pass, logs failures and
 * recoveries, feeds the first-read retries and queues a report that reaches the panel as
 * sigUpdateBoard. setup or setupRemote and then requestFirstReads must come before start. An
 * interval change arrives as a pending value plus a reload flag, and is taken at the end of a
 * pass.
 */
#include "panels/registermap/registermapthread.h"

#include "app/applog.h"
#include "app/globals.h"
#include "platform/logcategories.h"
#include "comm/remoterelay.h"

#include <QDebug>

RegisterMapThread::RegisterMapThread()
{
    connect(this, &RegisterMapThread::sigQuerySetup, this, &RegisterMapThread::slotOnQuerySetup);
    // The report queue's address and area become sigUpdateBoard, together with the worker's name
    // and slave id.
    connect(&reports, &ReportQueue::report, this,
            [this](int address, int area) { emit sigUpdateBoard(name, slaveId, address, area); });
}

RegisterMapThread::~RegisterMapThread()
{
    stop();
}

int RegisterMapThread::setup(const ModbusContextPtr& context, int slave, QMutex* lock,
                             std::shared_ptr<const RegisterMap> registers, const QString& boardName,
                             const QString& logAddress)
{
    // The port name is empty; on the remote path, both the context and the lock are null.
    initSerial(context, QString(), slave, lock);
    map = std::move(registers);
    boardType = boardName;
    logTag = logAddress;
    return 0;
}

int RegisterMapThread::setupRemote(std::shared_ptr<RemoteRelayState> relayState, int slave,
                                   std::shared_ptr<const RegisterMap> registers, const QString& boardName,
                                   const QString& logAddress)
{
    relay = std::move(relayState);
    // relay is set before setup, and run picks relay transfers whenever relay is non-null.
    return setup(nullptr, slave, nullptr, std::move(registers), boardName, logAddress);
}

void RegisterMapThread::setPollInterval(int ms)
{
    // The value waits here until slotOnQuerySetup sets the reload flag and a pass ends.
    pendingInterval = ms;
}

void RegisterMapThread::requestFirstReads(const QStringList& keys)
{
    for (const QString& key : keys) {
        // Each key must be in the map. value() gives an empty pointer for an unknown key, and that
        // pointer is dereferenced below.
        const std::shared_ptr<RegisterItem> item = map->value(key);
        // The item is registered as awaited before its read is requested, so a failure of that
        // read is tracked for retry.
        retries.await(item.get());
        item->setReadRequest(1, 0);
    }
}

void RegisterMapThread::slotOnQuerySetup(QString, int, QString, int, int queryType)
{
    // Only query type 700 marks a reload; every other type leaves the flag unchanged.
    if (queryType == 700)
        reloadIntervalFlag = 1;
}

namespace {

// The packet switch is read per transaction, so the transfers are made once.
int packetLogMode()
{
    return g_showPackets ? 1 : 0;
}

} // namespace

void RegisterMapThread::run()
{
    // With no map, the thread ends at once without a pass.
    if (!running || !map)
        return;
    int interval = defaultInterval;
    const TransferReport report = [this](RegisterItem& item, TransferKind kind, int result) {
        logTransfer(item, kind, result);
    };
    const RegisterTransfers transfers =
        relay ? relayTransfers(*relay, [this] { return RelayCall{packetLogMode(), logTag, &running}; })
              : directTransfers();
    // A single clock times both the failed visits and the due checks, which the retry pacing
    // needs.
    clock.start();
    do {
        passOutcome = PassOutcome();
        // Items due for retry get a read request again, so this pass reads them.
        for (RegisterItem* item : retries.due(clock.elapsed()))
            item->readRequest = 1;
        // Checked before each item, so closing a panel waits for one
        // transaction, not for a pass against a module that does not answer.
        for (const std::shared_ptr<RegisterItem>& item : *map) {
            if (!running)
                return;
            visit(*item, transfers, report);
        }
        // exchange consumes the flag. A 1 adopts the pending interval, and the flag then stays -1
        // until the next type-700 query sets it again.
        if (reloadIntervalFlag.exchange(-1) == 1)
            interval = pendingInterval;
    } while (sleepFor(pauseAfterPass(interval, passOutcome, linkTimeoutMs())));
}

void RegisterMapThread::visit(RegisterItem& item, const RegisterTransfers& transfers,
                              const TransferReport& report)
{
    // Items not awaiting a first read are visited without timing or failure tracking.
    if (!retries.awaits(&item)) {
        visitRegisterItem(item, transfers, report);
        return;
    }
    // logTransfer sets visitFailedRead during the visit, so it is reset first. Only a failed read
    // in this visit counts.
    visitFailedRead = false;
    const qint64 start = clock.elapsed();
    visitRegisterItem(item, transfers, report);
    if (visitFailedRead)
        retries.failed(&item, start, clock.elapsed());
}

int RegisterMapThread::linkTimeoutMs() const
{
    // The relay path uses the fixed TCP time-out, while the direct path reads the time-out from
    // its context.
    return relay ? tcpResponseTimeoutMs : responseTimeoutMs(ctx);
}

RegisterTransfers RegisterMapThread::directTransfers()
{
    RegisterTransfers t;
    t.readRegisters = [this](int start, int count, quint16* values) {
        return readRegisters(slaveId, mutex, ctx, start, count, values, packetLogMode(), pauseMs);
    };
    t.writeRegisters = [this](int start, int count, const quint16* values) {
        return writeRegisters(slaveId, mutex, ctx, start, count, values, packetLogMode(), pauseMs);
    };
    t.readBits = [this](int start, int count, quint8* bits) {
        return readBits(slaveId, mutex, ctx, start, count, bits, packetLogMode(), pauseMs);
    };
    t.readInputBits = [this](int start, int count, quint8* bits) {
        return readInputBits(slaveId, mutex, ctx, start, count, bits);
    };
    t.writeBits = [this](int start, int count, const quint8* bits) {
        return writeBits(slaveId, mutex, ctx, start, count, bits, packetLogMode(), pauseMs);
    };
    return t;
}

void RegisterMapThread::logTransfer(RegisterItem& item, TransferKind kind, int result)
{
    // Told to stop, the worker's panel is gone: an outcome is nobody's now.
    if (!running)
        return;
    // Every outcome counts as attempted; only a result of 0 or more counts as succeeded.
    ++passOutcome.attempted;
    const bool read = kind == TransferKind::Read;
    if (result < 0) {
        // Only reads mark the visit failed, so a failed write never starts a first-read retry.
        visitFailedRead = visitFailedRead || read;
        // A write is the user's and always told; a read that keeps failing
        // is told once. Only reads make the streak, so the read a refused
        // write asks for never reads as its recovery.
        if (!read || streaks.failed(item.key()))
            addLog(2, boardType, logTag, item.name);
        return;
    }
    ++passOutcome.succeeded;
    // Any successful transfer, read or write, ends the item's wait for a first answer.
    retries.answered(&item);
    // A recovery is logged only for a successful read while some streak is failing and
    // streaks.succeeded returns true for this key.
    if (read && streaks.anyFailing() && streaks.succeeded(item.key()))
        addLog(0, boardType, logTag, item.name + "恢复正常");
    // The item's address and area go to the report queue, which the constructor turns into
    // sigUpdateBoard.
    reports.push(item.address, item.area);
    // The line costs more than a fast transfer; it is built only for a reader.
    if (!lcTransfer().isDebugEnabled())
        return;
    QString values;
    // Six characters per value covers a space plus up to five digits, as in 65535.
    values.reserve(6 * item.count);
    for (const quint16 value : item.values()) {
        values += QLatin1Char(' ');
        values += QString::number(value);
    }
    qCDebug(lcTransfer).noquote() << "thread ID: " << QThread::currentThreadId() << "recevie"
                       << (kind == TransferKind::Read ? "read " : "write ") + item.key() << item.name
                       << result << ":" << values;
}
