/*
 * Runs one Modbus call on a shared context under the master's mutex, then sorts any failure by the
 * errno libmodbus left.
 */
#include "comm/lockedtransaction.h"

#include <QMutex>
#include <QThread>

#include <cerrno>

namespace {

TransactionFailure failureOf(int error)
{
    // libmodbus reports an exception reply as MODBUS_ENOBASE + its code.
    return error > MODBUS_ENOBASE && error < MODBUS_ENOBASE + 64 ? TransactionFailure::Exception
                                                                 : TransactionFailure::NoReply;
}

} // namespace

int lockedTransaction(const ModbusContextPtr& context, QMutex *lock, int slave, int pauseMs,
                      const std::function<int(ModbusContext *)>& call, TransactionFailure *failure)
{
    if (failure)
        *failure = TransactionFailure::NoContext;
    if (!lock || !context)
        return -1;
    int result = -1;
    int error = 0;
    lock->lock();
    ModbusContext *c = context.get();
    // The slave id is read first and only set when it differs, so a context already on this slave
    // is not touched.
    const bool onSlave = modbus_get_slave(c) == slave || modbus_set_slave(c, slave) == 0;
    if (onSlave) {
        // Cleared so that an error left by earlier work is not taken for this call's.
        errno = 0;
        result = call(c);
        error = errno;
    }
    if (modbus_is_rtu(c))
        QThread::msleep(ulong(qMax(0, pauseMs)));
    lock->unlock();
    if (failure)
        *failure = result >= 0 ? TransactionFailure::None
                               : onSlave ? failureOf(error) : TransactionFailure::NoContext;
    return result;
}
