/*
 * Keeps one process-wide offset and applies it inside replacement clock_gettime, gettimeofday and
 * time, so only wall-clock readings move. shifts add up until reset, and the atomic lets any
 * thread read the offset while a test changes it.
 */
#include "wallclockshift.h"

#include <atomic>

#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr qint64 nsPerSecond = 1000000000;
std::atomic<qint64> shiftNs{0};

bool isWallClock(clockid_t clock)
{
    return clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE;
}

} // namespace

void shiftWallClock(qint64 ms)
{
    shiftNs += ms * 1000000;
}

void resetWallClock()
{
    shiftNs = 0;
}

// The kernel's own clock, asked without the C library's fast path, which
// would bypass these definitions.
extern "C" int clock_gettime(clockid_t clock, struct timespec* now) noexcept
{
    const long result = syscall(SYS_clock_gettime, clock, now);
    // Failed calls and non-wall clocks return the kernel's answer unshifted.
    if (result != 0 || !isWallClock(clock))
        return int(result);
    // Example: a reading of 1.9 s with a 200 ms shift gives 2100000000 ns, which splits into 2 s
    // and 100000000 ns.
    const qint64 ns = qint64(now->tv_sec) * nsPerSecond + now->tv_nsec + shiftNs.load();
    now->tv_sec = time_t(ns / nsPerSecond);
    now->tv_nsec = long(ns % nsPerSecond);
    return 0;
}

extern "C" int gettimeofday(struct timeval* now, void*) noexcept
{
    timespec wall{};
    clock_gettime(CLOCK_REALTIME, &wall);
    now->tv_sec = wall.tv_sec;
    now->tv_usec = wall.tv_nsec / 1000;
    return 0;
}

extern "C" time_t time(time_t* now) noexcept
{
    timespec wall{};
    clock_gettime(CLOCK_REALTIME, &wall);
    if (now)
        *now = wall.tv_sec;
    return wall.tv_sec;
}
