#pragma once

#include "platform/modbuscontext.h"

#include <functional>

class QMutex;

// Why a transaction failed, for callers that tell the user more than "failed".
enum class TransactionFailure { None, Exception, NoReply, NoContext };

// One Modbus transaction on a shared line: takes the master's lock, moves the
// context to the slave (a refused slave id fails the transaction, so it never
// runs against whichever board the context was last set to), runs the call,
// keeps the line quiet for pauseMs under the lock on RTU, and unlocks. The
// call's result is returned as it is; on -1 failure says why.
int lockedTransaction(const ModbusContextPtr& context, QMutex *lock, int slave, int pauseMs,
                      const std::function<int(ModbusContext *)>& call,
                      TransactionFailure *failure = nullptr);
