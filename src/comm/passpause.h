#pragma once

#include "platform/modbuscontext.h"

// How a worker's pass went, for the pause before the next one.
struct PassOutcome
{
    int attempted = 0; // transactions sent or relayed
    int succeeded = 0;
};

// The fewest milliseconds between passes that moved no data: an idle pass at
// interval 0 would otherwise wake the worker thousands of times a second.
constexpr int idlePassFloorMs = 10;

// The pause after a pass: the interval after a pass that moved data; at least
// idlePassFloorMs after a pass without transactions; at least the link's
// response time-out after a pass whose transactions all failed, since a module
// that is gone fails them at once and the worker would spin on the error.
int pauseAfterPass(int intervalMs, const PassOutcome& pass, int responseTimeoutMs);

// The context's response time-out in milliseconds (0 without a context), read
// afresh each time: the panels on an endpoint may change it.
int responseTimeoutMs(const ModbusContextPtr& context);
