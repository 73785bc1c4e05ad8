/*
 * Holds one atomic flag per request code (1 raised, -1 idle) and turns the panel's query codes
 * into raising or clearing those flags. Every operation ignores codes outside 0 to 802, and for
 * those isRaised and take return false. Continuous codes stay raised until a clear code arrives;
 * the worker takes one-shot codes when it serves them.
 */
#include "panels/zemko41x/zemko41xrequestflags.h"

#include <initializer_list>

namespace {

constexpr int raised = 1;
constexpr int idle = -1;

bool inRange(int code)
{
    return code >= 0 && code < zemko41xCodeCount;
}

// Parameter, coil-control, watchdog, name and 802 reads that a query code may raise on its own.
// Code 15 is absent and has no row.
bool isOneShotRead(int code)
{
    return (code >= 4 && code <= 14) || (code >= 16 && code <= 21) || code == 25 || code == 26
           || code == 28 || (code >= 31 && code <= 35) || code == 802;
}

// The matching one-shot writes, plus 27, the initialization write.
bool isOneShotWrite(int code)
{
    return code == 502 || code == 503 || (code >= 504 && code <= 514) || (code >= 516 && code <= 521)
           || code == 525 || code == 526 || (code >= 531 && code <= 535) || code == 27;
}

} // namespace

// Every flag starts idle.
Zemko41XRequestFlags::Zemko41XRequestFlags()
{
    clearAll();
}

void Zemko41XRequestFlags::raise(int code)
{
    if (inRange(code))
        flags[size_t(code)].store(raised);
}

void Zemko41XRequestFlags::clear(int code)
{
    if (inRange(code))
        flags[size_t(code)].store(idle);
}

void Zemko41XRequestFlags::clearAll()
{
    for (auto& flag : flags)
        flag.store(idle);
}

bool Zemko41XRequestFlags::isRaised(int code) const
{
    return inRange(code) && flags[size_t(code)].load() == raised;
}

bool Zemko41XRequestFlags::take(int code)
{
    return inRange(code) && flags[size_t(code)].exchange(idle) == raised;
}

const std::vector<int>& zemko41xInitialReadCodes()
{
    static const std::vector<int> codes{802, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16,
                                        17, 18, 25, 26, 28, 19, 30, 31, 32, 33, 34, 35};
    return codes;
}

void applyQueryCode(Zemko41XRequestFlags& flags, int queryType)
{
    switch (queryType) {
    // The continuous reads and the interval reload stay raised once set.
    case 1: case 2: case 3: case 22: case 23: case 24: case 700:
        flags.raise(queryType);
        return;
    // Code 501 stops measured-value polling. Codes 702 to 724 clear the code 700 below them: 723
    // clears 23.
    case 501:
        flags.clear(1);
        return;
    case 702: case 703: case 722: case 723: case 724:
        flags.clear(queryType - 700);
        return;
    // A full parameter refresh, which raises every one-shot read except the watchdog words and the
    // names.
    case 100:
        for (int code : {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 18, 25, 26, 31, 32, 33, 34, 35, 802})
            flags.raise(code);
        return;
    // Sends every block write. Blocks never read are refused by the worker's needsRead check.
    case 600:
        for (int code : {502, 504, 505, 506, 507, 508, 509, 510, 511, 512, 513, 514, 516, 517, 518, 525, 526,
                         531, 532, 533, 534, 535})
            flags.raise(code);
        return;
    default:
        // Any other code is raised only if a pass serves it once.
        if (isOneShotRead(queryType) || isOneShotWrite(queryType))
            flags.raise(queryType);
    }
}
