/*
 * Keeps the items whose first read is still unanswered. The failed ones are kept in order of their
 * last failure, and they all share one next-try time. due hands out at most the oldest failure per
 * pass, or all failures after a sweep.
 */
#include "panels/registermap/firstreadretries.h"

#include <algorithm>

void FirstReadRetries::await(RegisterItem* item)
{
    waiting.insert(item, false);
}

void FirstReadRetries::answered(const RegisterItem* item)
{
    if (waiting.isEmpty())
        return;
    const auto found = waiting.constFind(item);
    if (found == waiting.constEnd())
        return;
    // An answer from an item that had failed shows the module is back. The next due call then
    // returns every failed item at once.
    sweep = sweep || found.value();
    waiting.erase(found);
    failedOrder.removeOne(const_cast<RegisterItem*>(item));
}

void FirstReadRetries::failed(RegisterItem* item, qint64 startMs, qint64 endMs)
{
    const auto found = waiting.find(item);
    if (found == waiting.end())
        return;
    found.value() = true;
    failedOrder.removeOne(item);
    failedOrder.append(item);
    // A try from 1000 to 4000 ms waits max(10000, 10 * 3000) = 30000 ms, so the next try comes at
    // 34000.
    nextTryMs = endMs + std::max(minPauseMs, costShare * (endMs - startMs));
}

QList<RegisterItem*> FirstReadRetries::due(qint64 nowMs)
{
    if (failedOrder.isEmpty())
        return {};
    if (sweep) {
        sweep = false;
        return failedOrder;
    }
    if (nowMs < nextTryMs)
        return {};
    return {failedOrder.first()};
}
