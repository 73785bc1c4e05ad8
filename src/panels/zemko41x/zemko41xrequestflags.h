#pragma once

#include "panels/zemko41x/zemko41xpasstable.h"

#include <array>
#include <atomic>
#include <vector>

// The worker's request flags, one per query code: 1 serve on the next pass,
// -1 idle. The GUI thread raises and clears them, the worker takes them.
class Zemko41XRequestFlags
{
public:
    Zemko41XRequestFlags();

    void raise(int code);
    void clear(int code);
    void clearAll();
    bool isRaised(int code) const;
    // Clears a raised flag and says whether it was raised, in one step, so a
    // raise that comes while its service runs is kept for the next pass.
    bool take(int code);

private:
    std::array<std::atomic<int>, zemko41xCodeCount> flags;
};

// The start-up requests of a panel, in the order it sends them.
const std::vector<int>& zemko41xInitialReadCodes();

// Raises or clears the flags a query code stands for; unknown codes and the
// codes that no pass serves change nothing.
void applyQueryCode(Zemko41XRequestFlags& flags, int queryType);
