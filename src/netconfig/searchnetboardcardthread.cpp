#include "netconfig/searchnetboardcardthread.h"

#include "app/applog.h"
#include "platform/logcategories.h"
#include "comm/registries.h"
#include "comm/registertext.h"
#include "comm/lineclosing.h"

#include <QDebug>

namespace {
constexpr int nameRegister = 2000;
constexpr int nameRegisters = 16;
constexpr int pauseMs = 10;
constexpr int idleMs = 50;
}

SearchNetBoardCardThread::SearchNetBoardCardThread() = default;

// The tree may delete the thread while a read is under way.
SearchNetBoardCardThread::~SearchNetBoardCardThread()
{
    stop();
}

int SearchNetBoardCardThread::setup(const ModbusContextPtr& context, const QString& address, int netPort,
                                    QMutex *lock)
{
    readNameRequest = 0;
    initNet(context, address, netPort, lock);
    connect(this, SIGNAL(sigQuerySetup(QString,int,QString,int)),
            this, SLOT(slotOnQuerySetup(QString,int,QString,int)));
    return 0;
}

void SearchNetBoardCardThread::slotOnQuerySetup(QString ip, int port, QString boardtype, int queryType)
{
    if (queryType != 1)
        return;
    QMutexLocker locker(&m_requestMutex);
    m_request = {ip, port, boardtype};
    readNameRequest = 1;
}

bool SearchNetBoardCardThread::take(Request *request)
{
    QMutexLocker locker(&m_requestMutex);
    if (readNameRequest != 1)
        return false;
    *request = m_request;
    serving = true;
    readNameRequest = -1;
    return true;
}

void SearchNetBoardCardThread::run()
{
    if (!running)
        return;
    do {
        Request request;
        if (take(&request)) {
            const QString name = readName();
            // Over before the answer goes out, so that its receiver does not
            // take this read for one still under way.
            serving = false;
            announce(request, name);
        }
    } while (sleepFor(idleMs));
}

QString SearchNetBoardCardThread::readName()
{
    quint16 registers[nameRegisters] = {};
    const int result = readRegisters(0, mutex, ctx, nameRegister, nameRegisters, registers, 0, pauseMs);
    const QString name = result < 0 ? QString() : registersToText(registers, nameRegisters);
    QString characters;
    for (const quint16 value : registers)
        characters += QString::asprintf("%04x ", value);
    qCDebug(lcNetConfig) << "SearchNetBoardCardThread::run" << QThread::currentThreadId() << result << name << characters;
    return name;
}

void SearchNetBoardCardThread::announce(const Request& request, const QString& name)
{
    // Retired while the read was under way: its endpoint may be gone.
    if (!running)
        return;
    // A name of zero registers would give a board that can be neither
    // opened nor deleted by its entry.
    if (name.isEmpty()) {
        addLog(2, request.boardType, request.ip, "查询板卡名称失败！");
        emit sigBoardCardNotFound(request.ip, request.port);
        return;
    }
    emit sigFindBoardCard(request.ip, request.port, 1, name);
}

void releaseEndpoint(const QString& endpointKey)
{
    const auto entry = g_modbusMasterMap.find(endpointKey);
    if (entry == g_modbusMasterMap.end())
        return;
    closeLine(entry->searchThread, entry->master);
    g_modbusMasterMap.erase(entry);
}
