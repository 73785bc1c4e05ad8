/*
 * Starts a single-command module_info read on port 60000, and turns the finished result into an
 * entry of g_netModuleInfoMap while logging the reply with its password masked.
 */
#include "netconfig/moduleinfoquery.h"

#include "platform/logcategories.h"

#include "netconfig/jsoncommand.h"

#include <QDebug>

namespace {
constexpr int jsonPort = 60000;
}

void startModuleInfoRead(QObject* owner, const QString& ip,
                         const std::function<void(const JsonExchangeResult&)>& done, JsonExchangeOrigin origin)
{
    startJsonExchange(owner, ip, jsonPort, {{readModuleInfoCommand(), JsonReplyRead::Info}}, done, origin);
}

int applyModuleInfoRead(const QString& ip, const JsonExchangeResult& result, const char* caller, bool* complete)
{
    if (!result.connected) {
        qCDebug(lcNetConfig) << QString("%1::SelectInfo connectToServer error").arg(caller) << ip << jsonPort;
        return -1;
    }
    // value(0) gives a default reply (count -1, empty text) when no reply came, so the count test
    // below rejects it.
    const JsonReply reply = result.replies.value(0);
    qCDebug(lcNetConfig).noquote() << ip << jsonPort << hidePassword(reply.text) << reply.count;
    if (reply.count < 1 || parseJson(ip, reply.text) < 0)
        return -1;
    if (complete)
        *complete = holdsEveryModuleInfoMember(reply.text);
    return 0;
}
