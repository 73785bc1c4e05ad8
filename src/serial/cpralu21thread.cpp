/*
 * Runs the polling loop for one Pralu-21 module. The GUI thread raises query codes through
 * slotOnQuerySetup, which sets atomic request flags to 1. run() repeats pass(), which serves the
 * raised flags in a fixed order, and then sleeps until the poll pause ends or is cut short. The
 * stage methods copy outgoing tables into the staged vectors under stageLock, and writeOnce copies
 * them out again under that lock, so no lock is held during a transfer. Results reach the panel
 * through sigUpdateBoard, tagged with their update type.
 */
#include "serial/cpralu21thread.h"

#include "app/applog.h"
#include "app/globals.h"
#include "comm/registries.h"

#include <QDeadlineTimer>

namespace {

// Holding-register addresses and the length of the info block; the kept reads and reset coils
// carry their own addresses in their member structs.
constexpr int SafeTimeAddress = 514;
constexpr int InfoAddress = 128;
constexpr int InfoCount = 7;
constexpr int MaskAddress = 220;
constexpr int RangesAddress = 136;

} // namespace

// The staged vectors get fixed sizes here (24, 2 and 1 words), and writeOnce sends each at that
// size; the self-connection lets a code emitted as sigQuerySetup on this object reach
// slotOnQuerySetup.
CPralu21Thread::CPralu21Thread(const ModbusContextPtr& context, const QString& portName, int slave,
                               QMutex* lock, const QString& type)
    : stagedRanges(Channels), stagedMask(2), stagedSafeTime(1)
{
    // Registered so that sigUpdateBoard can carry a QVector<quint16> across a queued connection to
    // the panel.
    qRegisterMetaType<QVector<quint16>>("QVector<quint16>");
    initSerial(context, portName, slave, lock);
    boardType = type;
    connect(this, SIGNAL(sigQuerySetup(QString, int, QString, int)), this,
            SLOT(slotOnQuerySetup(QString, int, QString, int)));
}

CPralu21Thread::~CPralu21Thread()
{
    requestEnd();
    // Blocks until run() returns; after requestEnd that is at most the rest of the transaction
    // under way, because take and readKept refuse once running is false.
    wait();
}

void CPralu21Thread::requestEnd()
{
    requestStop();
    cutPause();
}

void CPralu21Thread::cutPause()
{
    QMutexLocker locker(&pauseLock);
    // Set under pauseLock so the loop cannot miss it between checking the flag and waiting; if no
    // pause is in progress, the next pause sees the flag and is skipped.
    pauseCut = true;
    pauseWake.wakeAll();
}

void CPralu21Thread::stageRanges(const quint16* ranges)
{
    QMutexLocker locker(&stageLock);
    std::copy(ranges, ranges + Channels, stagedRanges.begin());
}

void CPralu21Thread::stageEnableMask(const quint16* mask)
{
    QMutexLocker locker(&stageLock);
    std::copy(mask, mask + 2, stagedMask.begin());
}

void CPralu21Thread::stageSafeTime(quint16 time)
{
    QMutexLocker locker(&stageLock);
    stagedSafeTime[0] = time;
}

void CPralu21Thread::markReset(int code, int channel)
{
    // Channels outside 0..23 are ignored; any code other than 501 marks a minimum coil, and the
    // mark stays pending until writeResets sends it.
    if (channel < 0 || channel >= Channels)
        return;
    QMutexLocker locker(&stageLock);
    (code == 501 ? maxResets : minResets).pending[size_t(channel)] = 1;
}

// Codes 1 to 7 ask for reads, 53 to 55 stop kept reads, 100 asks for all four tables, 500 to 504
// ask for writes, and 600 reloads the interval; unknown codes are ignored. Raising a flag that is
// already 1 merges the two requests into one.
void CPralu21Thread::slotOnQuerySetup(QString, int, QString, int queryType)
{
    auto raiseKept = [](KeptRead& read) {
        read.failing = false; // a new run reports its first failure again
        read.request = 1;
    };
    switch (queryType) {
    case 1: readInfoRequest = 1; break;
    case 2: readSafeTimeRequest = 1; break;
    case 3: raiseKept(values); break;
    case 4: raiseKept(maxima); break;
    case 5: raiseKept(minima); break;
    case 6: readRangesRequest = 1; break;
    case 7: readEnablesRequest = 1; break;
    // A kept read is never taken with take, so it repeats on every pass while its flag is 1; only
    // -1 stops it.
    case 53: values.request = -1; break;
    case 54: maxima.request = -1; break;
    case 55: minima.request = -1; break;
    case 100:
        readInfoRequest = 1;
        readSafeTimeRequest = 1;
        readRangesRequest = 1;
        readEnablesRequest = 1;
        break;
    case 500: writeEnablesRequest = 1; break;
    case 501: maxResets.request = 1; break;
    case 502: minResets.request = 1; break;
    case 503: writeRangesRequest = 1; break;
    case 504: writeSafeTimeRequest = 1; break;
    case 600: {
        // The slot runs in the GUI thread, the only one that touches the registries.
        pollInterval = qMax(1, g_comBoardMap.value(name).value(serialBoardKey(slaveId, boardType)).pollInterval);
        // Ends the pause in progress so that the new interval applies from the next pause instead
        // of after the old one runs out.
        cutPause();
        break;
    }
    default:
        break;
    }
}

void CPralu21Thread::run()
{
    while (running) {
        pass();
        pauseBetweenPasses();
    }
}

void CPralu21Thread::pauseBetweenPasses()
{
    // The deadline is fixed before locking, so spurious wakeups in the loop below do not lengthen
    // the pause.
    const QDeadlineTimer deadline(pauseAfterPass(pollInterval.load(), passOutcome, responseTimeoutMs(ctx)));
    QMutexLocker locker(&pauseLock);
    while (running && !pauseCut) {
        if (!pauseWake.wait(&pauseLock, deadline))
            break;
    }
    // Cleared after each pause, so one cut shortens only one pause.
    pauseCut = false;
}

bool CPralu21Thread::take(std::atomic<int>& request)
{
    // Taken before it is served: a request raised during the transfer is
    // served on the next pass instead of being absorbed.
    return running && request.exchange(-1) == 1;
}

// Each Modbus transaction of a pass goes through here, so passOutcome, handed to pauseAfterPass,
// reflects the whole pass.
int CPralu21Thread::counted(int result)
{
    ++passOutcome.attempted;
    if (result >= 0)
        ++passOutcome.succeeded;
    return result;
}

int CPralu21Thread::readWords(int address, int count, quint16* dest)
{
    return counted(readRegisters(slaveId, mutex, ctx, address, count, dest, logMode, pauseMs));
}

int CPralu21Thread::writeWords(int address, int count, const quint16* words)
{
    return counted(writeRegisters(slaveId, mutex, ctx, address, count, words, logMode, pauseMs));
}

void CPralu21Thread::log(int level, const char* text)
{
    addBoardLog(level, boardType, slaveId, QString::fromUtf8(text));
}

void CPralu21Thread::readOnce(std::atomic<int>& request, int address, int count, int update,
                              const char* failureText)
{
    if (!take(request))
        return;
    QVector<quint16> words(count);
    // The vector is sent by value in the signal, so the panel never reads a buffer the worker
    // still writes.
    if (readWords(address, count, words.data()) >= 0) {
        emit sigUpdateBoard(name, slaveId, update, words);
        if (update == 1)
            log(0, "板卡信息获取成功");
    } else if (failureText) {
        log(2, failureText);
    }
}

void CPralu21Thread::readKept(KeptRead& read)
{
    // With its gate off, a kept read is skipped but keeps its request, so it resumes as soon as
    // the header box turns the gate back on.
    if (!running || read.request != 1 || !*read.gate)
        return;
    QVector<quint16> words(Channels);
    const int result = readWords(read.address, Channels, words.data());
    // Told to end meanwhile: the panel that polled is gone, and what ended
    // the read may be the line going with it. No one is told of it.
    if (!running)
        return;
    if (result >= 0) {
        emit sigUpdateBoard(name, slaveId, read.update, words);
        // exchange returns the previous state, so the recovery row appears only on the first
        // success after a logged failure.
        if (read.failing.exchange(false))
            log(0, read.recoveryText);
    } else if (!read.failing.exchange(true)) {
        // Once per run: a lost line would otherwise add a row every pass.
        log(2, read.failureText);
    }
}

void CPralu21Thread::writeOnce(std::atomic<int>& request, int address, const QVector<quint16>& staged,
                               int update, const char* successText, const char* failureText,
                               std::atomic<int>* rereadOnFailure)
{
    if (!take(request))
        return;
    // The data as they stood when the request was raised.
    QMutexLocker locker(&stageLock);
    const QVector<quint16> words = staged;
    locker.unlock();
    // words.size() is the staged vector's fixed size: for example, 24 range words starting at
    // register 136.
    if (writeWords(address, words.size(), words.constData()) >= 0) {
        // With a newer write of the table already raised, this confirmation
        // would show the panel an older state; the newer one's follows.
        if (request != 1)
            emit sigUpdateBoard(name, slaveId, update, words);
        log(0, successText);
    } else {
        log(2, failureText);
        // The panel must not go on with settings the module lacks.
        if (rereadOnFailure)
            *rereadOnFailure = 1;
    }
}

void CPralu21Thread::writeResets(ResetCoils& coils)
{
    if (!take(coils.request))
        return;
    // All 24 coils are written; unmarked ones go out as 0.
    std::array<quint8, Channels> sent;
    {
        QMutexLocker locker(&stageLock);
        sent = coils.pending;
    }
    if (counted(writeBits(slaveId, mutex, ctx, coils.address, Channels, sent.data(), logMode, pauseMs)) >= 0) {
        QMutexLocker locker(&stageLock);
        // Only what went out: a coil marked during the transfer stays pending.
        for (size_t n = 0; n < sent.size(); ++n) {
            if (sent[n])
                coils.pending[n] = 0;
        }
        locker.unlock();
        log(0, coils.successText);
    } else {
        log(2, coils.failureText);
    }
}

void CPralu21Thread::pass()
{
    // Read at each pass, so switching packet display takes effect from the next pass.
    logMode = g_showPackets ? 1 : 0;
    passOutcome = PassOutcome();

    readOnce(readSafeTimeRequest, SafeTimeAddress, 1, 2, nullptr);
    writeOnce(writeSafeTimeRequest, SafeTimeAddress, stagedSafeTime, 2, "设置板卡安全通信时间成功！",
              "设置板卡安全通信时间失败！", nullptr);
    readOnce(readInfoRequest, InfoAddress, InfoCount, 1, "板卡信息获取失败！");
    // Maxima and minima are read before the resets are written, so a reset shows in the panel one
    // pass later.
    readKept(minima);
    readKept(maxima);
    readOnce(readEnablesRequest, MaskAddress, 2, 7, "获取通道使能失败！");
    readOnce(readRangesRequest, RangesAddress, Channels, 6, "获取通道量程失败！");
    writeOnce(writeRangesRequest, RangesAddress, stagedRanges, 503, "设置通道量程成功", "设置通道量程失败！",
              &readRangesRequest);
    readKept(values);
    writeResets(maxResets);
    writeResets(minResets);
    writeOnce(writeEnablesRequest, MaskAddress, stagedMask, 500, "设置通道使能成功", "设置通道使能失败！",
              &readEnablesRequest);
}
