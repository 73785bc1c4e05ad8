/*
 * Picks the pause after a worker's pass, and reads a context's response time-out.
 */
#include "comm/passpause.h"

#include <algorithm>

int pauseAfterPass(int intervalMs, const PassOutcome& pass, int responseTimeoutMs)
{
    const int interval = std::max(0, intervalMs);
    if (pass.succeeded > 0)
        return interval;
    if (pass.attempted == 0)
        return std::max(interval, idlePassFloorMs);
    // Interval 50 and time-out 500, with every transaction failed, gives 500.
    return std::max({interval, idlePassFloorMs, responseTimeoutMs});
}

int responseTimeoutMs(const ModbusContextPtr& context)
{
    uint32_t sec = 0;
    uint32_t usec = 0;
    if (!context || modbus_get_response_timeout(context.get(), &sec, &usec) != 0)
        return 0;
    // 1 s and 500000 µs give 1500 ms.
    return int(sec * 1000 + usec / 1000);
}
