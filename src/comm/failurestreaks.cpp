/*
 * Keeps the set of items in a failure streak, so each streak's start and its end are each told
 * once.
 */
#include "comm/failurestreaks.h"

bool FailureStreaks::failed(const QString& item)
{
    if (failing.contains(item))
        return false;
    failing.insert(item);
    return true;
}

bool FailureStreaks::succeeded(const QString& item)
{
    return failing.remove(item);
}
