/*
 * Builds a module's CSV identity; without a user id, a process-wide counter makes each name
 * unique.
 */
#include "comm/dialinidentity.h"

#include <atomic>

QString dialInModuleIdentity(const QString& serverKey, const QString& userId)
{
    static std::atomic<quint64> unidentified{0};
    if (userId.isEmpty())
        return "connection " + QString::number(++unidentified);
    return serverKey + " user id " + userId;
}
