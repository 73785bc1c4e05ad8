/*
 * Runs one serial line's board requests in a worker thread. slotOnQuerySetup runs in the GUI
 * thread and stores a request per slot under m_requestMutex, then raises that slot's flag. run()
 * sweeps the four slots in a fixed order, takes each pending one and serves it over the shared
 * Modbus context, calling sleepFor(IdleMs) between sweeps for as long as it returns true. A slot
 * holds only its latest request, so a second request of the same kind replaces the first if it has
 * not been taken yet. Results go back as sigFindBoardCard or board log rows, and none at all once
 * the thread has stopped.
 */
#include "comm/searchboardcardthread.h"

#include "app/applog.h"
#include "app/globals.h"
#include "platform/logcategories.h"
#include "comm/boardtexts.h"
#include "comm/registries.h"

#include <QDebug>

namespace {

constexpr int SearchPauseMs = 10;
constexpr int IdleMs = 50;

} // namespace

SearchBoardCardThread::SearchBoardCardThread() = default;

SearchBoardCardThread::~SearchBoardCardThread()
{
    stop();
}

int SearchBoardCardThread::setup(const ModbusContextPtr& context, const QString& portName, int slave,
                                 QMutex *lock)
{
    // Every slot starts idle, since take() serves only a flag of 1, so a request left from an
    // earlier setup is dropped.
    readIdRequest = 0;
    readNameRequest = -1;
    writeSettingsRequest = -1;
    restartRequest = -1;
    const int rc = initSerial(context, portName, slave, lock);
    // UniqueConnection keeps repeated setup calls from connecting the slot more than once, so each
    // signal runs it once.
    connect(this, SIGNAL(sigQuerySetup(QString,int,QString,int)),
            this, SLOT(slotOnQuerySetup(QString,int,QString,int)), Qt::UniqueConnection);
    return rc;
}

std::atomic<int>& SearchBoardCardThread::flagOf(Slot slot)
{
    switch (slot) {
    case ReadId: return readIdRequest;
    case ReadName: return readNameRequest;
    case WriteSettings: return writeSettingsRequest;
    default: return restartRequest;
    }
}

void SearchBoardCardThread::slotOnQuerySetup(QString com_name, int slaveid, QString boardtype, int queryType)
{
    Slot slot;
    // Query types map to slots as 1 read id, 5 read name, 2 write settings, 3 restart; any other
    // type is ignored.
    switch (queryType) {
    case 1: slot = ReadId; break;
    case 5: slot = ReadName; break;
    case 2: slot = WriteSettings; break;
    case 3: slot = Restart; break;
    default: return;
    }
    Request request{com_name, slaveid, boardtype, {}};
    if (slot == WriteSettings) {
        // The registries belong to the GUI thread, where this slot runs: the
        // new settings are copied now. A board without a record has nothing
        // to write, and default values would misconfigure it.
        const QString key = serialBoardKey(slaveid, boardtype);
        if (!g_comBoardMap.contains(com_name) || !g_comBoardMap.value(com_name).contains(key)) {
            addBoardLog(2, boardtype, slaveid, "设置板卡参数失败！");
            return;
        }
        const auto& regs = g_comBoardMap.value(com_name).value(key).commRegs;
        // commRegs[4] to [6] mirror registers 132 to 134 (slave address, baud-rate index,
        // data-format index); serveWriteSettings later writes them back there in that order.
        request.settings = {regs[4], regs[5], regs[6]};
    }
    // The flag is raised under the same mutex take() reads it with, so the worker never takes a
    // request that is only partly stored.
    QMutexLocker locker(&m_requestMutex);
    m_requests[slot] = request;
    flagOf(slot) = 1;
}

bool SearchBoardCardThread::take(Slot slot, Request *request)
{
    QMutexLocker locker(&m_requestMutex);
    if (flagOf(slot) != 1)
        return false;
    *request = m_requests[slot];
    // serving is raised before the flag drops, so an observer never sees an idle flag while
    // nothing is marked as serving.
    serving = true;
    flagOf(slot) = -1;
    return true;
}

// A thread retired while a request was under way reports nothing: its line
// and its boards may be gone.
void SearchBoardCardThread::serve(Slot slot, const Request& request, int logMode)
{
    switch (slot) {
    case ReadId: serveReadId(request, logMode); break;
    case ReadName: serveReadName(request, logMode); break;
    case WriteSettings: serveWriteSettings(request, logMode); break;
    default: serveRestart(request, logMode); break;
    }
    // Cleared only after the serve method has returned, its early returns included.
    serving = false;
}

void SearchBoardCardThread::run()
{
    if (!running)
        return;
    do {
        // Read once per sweep, so switching packet display on or off takes effect at the next
        // sweep.
        const int logMode = g_showPackets ? 1 : 0;
        Request request;
        // Every pending slot can be served in a single sweep; a request raised during the sweep
        // for an earlier slot waits for the next one.
        for (Slot slot : {ReadId, ReadName, WriteSettings, Restart})
            if (take(slot, &request))
                serve(slot, request, logMode);
    } while (sleepFor(IdleMs));
}

void SearchBoardCardThread::serveReadId(const Request& request, int logMode)
{
    quint16 regs[7] = {};
    // Seven registers from 128 hold the identification, and regs[0] and regs[1] give the model
    // text; a failed read or a stopped thread emits nothing.
    if (readRegisters(request.slave, mutex, ctx, 128, 7, regs, logMode, SearchPauseMs) < 0 || !running)
        return;
    const QString model = boardModelText(regs[0], regs[1]);
    qCDebug(lcComm) << "SearchBoardCardThread::run" << QThread::currentThreadId() << regs[0] << regs[1] << model;
    emit sigFindBoardCard(request.slave, model, request.portName);
}

void SearchBoardCardThread::serveReadName(const Request& request, int logMode)
{
    quint16 regs[16] = {};
    // The board name occupies the 16 registers from 2000, the same block the network search reads.
    if (readRegisters(request.slave, mutex, ctx, 2000, 16, regs, logMode, SearchPauseMs) < 0 || !running)
        return;
    const QString boardName = boardNameText(regs, 16);
    qCDebug(lcComm) << "SearchBoardCardThread::run" << "设备名称" << boardName;
    emit sigFindBoardCard(request.slave, boardName, request.portName);
}

void SearchBoardCardThread::serveWriteSettings(const Request& request, int logMode)
{
    const int rc = writeRegisters(request.slave, mutex, ctx, 132, 3, request.settings.constData(), logMode,
                                  SearchPauseMs);
    // The outcome is logged only while the thread still runs, so a stopped thread logs nothing
    // even when the write succeeded.
    if (!running)
        return;
    if (rc >= 0)
        addBoardLog(0, request.boardType, request.slave, "设置板卡参数成功");
    else
        addBoardLog(2, request.boardType, request.slave, "设置板卡参数失败！");
}

void SearchBoardCardThread::serveRestart(const Request& request, int logMode)
{
    quint16 reg = 0;
    // A read of register 515 triggers the restart; the read's result alone decides which log row
    // is written.
    const int rc = readRegisters(request.slave, mutex, ctx, 515, 1, &reg, logMode, SearchPauseMs);
    if (!running)
        return;
    if (rc >= 0)
        addBoardLog(0, request.boardType, request.slave, "设置板卡重启成功");
    else
        addBoardLog(2, request.boardType, request.slave, "设置板卡重启失败！");
}
