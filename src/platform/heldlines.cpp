/*
 * Tracks which Modbus contexts hold a named line, using weak pointers so the list never keeps a
 * context alive. lineHeld closes holders that are idle and reports the line busy if any holder is
 * in use; releaseLine closes every holder.
 */
#include "platform/heldlines.h"

#include <QList>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <memory>

namespace {

struct HeldLine
{
    QString line;
    std::weak_ptr<ModbusContext> ctx;
};

QMutex listLock;
// Under listLock.
QList<HeldLine> held;

// Takes the contexts still alive that hold line off the list.
QList<ModbusContextPtr> takeHolders(const QString& line)
{
    QList<ModbusContextPtr> holders;
    QMutexLocker locker(&listLock);
    for (auto it = held.begin(); it != held.end();) {
        ModbusContextPtr ctx = it->ctx.lock();
        // Expired entries are dropped along the way, whatever their line.
        if (!ctx || it->line == line) {
            if (ctx)
                holders.append(std::move(ctx));
            it = held.erase(it);
        } else {
            ++it;
        }
    }
    return holders;
}

} // namespace

void holdLine(const QString& line, const ModbusContextPtr& ctx)
{
    QMutexLocker locker(&listLock);
    // Contexts that have gone meanwhile leave the list.
    held.erase(std::remove_if(held.begin(), held.end(), [](const HeldLine& h) { return h.ctx.expired(); }),
               held.end());
    held.append({line, ctx});
}

bool lineHeld(const QString& line)
{
    bool busy = false;
    for (const ModbusContextPtr& ctx : takeHolders(line)) {
        QMutex *lock = modbus_lock(ctx.get());
        // tryLock avoids waiting on a context that is in use. Such a holder is put back on the
        // list, and holdLine can take listLock again because takeHolders has already released it.
        if (lock->tryLock()) {
            modbus_close(ctx.get());
            lock->unlock();
        } else {
            holdLine(line, ctx);
            busy = true;
        }
    }
    return busy;
}

void releaseLine(const QString& line)
{
    for (const ModbusContextPtr& ctx : takeHolders(line))
        modbus_close(ctx.get());
}
