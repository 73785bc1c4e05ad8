#pragma once

#include <QHash>
#include <QList>

class RegisterItem;

// The items whose first read the module has not answered yet. A register the
// module lacks, or never answers, must not make every pass wait out a
// response time-out, so a failed first read is asked again at a bounded pace:
// one item per pass at most, and after a failed try not before minPauseMs
// nor before costShare times that try's length has passed, so the tries take
// a small share of the worker's time. Once one of them answers, the module is
// back: every waiting item is asked in the next pass and the page fills at
// once. Used by the worker thread only; times are of one monotonic clock.
class FirstReadRetries
{
public:
    static constexpr qint64 minPauseMs = 10000;
    static constexpr int costShare = 10;

    // The item's first read is requested; it waits until one is answered.
    void await(RegisterItem* item);
    // Asked of every item of every pass: an empty set answers at once.
    bool awaits(const RegisterItem* item) const { return !waiting.isEmpty() && waiting.contains(item); }
    // A transfer of the item succeeded: its values are known.
    void answered(const RegisterItem* item);
    // A read of the item failed in the visit that began at startMs and ended at endMs.
    void failed(RegisterItem* item, qint64 startMs, qint64 endMs);
    // The items to ask again in the pass starting at nowMs.
    QList<RegisterItem*> due(qint64 nowMs);

private:
    QHash<const RegisterItem*, bool> waiting; // true once a read of it failed
    QList<RegisterItem*> failedOrder; // the longest waiting first
    qint64 nextTryMs = 0;
    bool sweep = false;
};
