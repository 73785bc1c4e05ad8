#include "netconfig/moduleinfoquery.h"

#include "platform/logcategories.h"

#include "comm/tcpclient.h"
#include "netconfig/jsoncommand.h"

#include <QDebug>

namespace {
constexpr int jsonPort = 60000;
}

int queryModuleInfo(const QString& ip, const char* caller, bool* complete)
{
    TcpClient client;
    if (!client.connectToServer(ip, jsonPort)) {
        qCDebug(lcNetConfig) << QString("%1::SelectInfo connectToServer error").arg(caller) << ip << jsonPort;
        return -1;
    }
    QByteArray buffer(TcpClient::getInfoLimit + 1, '\0');
    int count = 0;
    client.getInfo(readModuleInfoCommand(), buffer.data(), count);
    const QString reply = TcpClient::replyText(buffer, count);
    qCDebug(lcNetConfig).noquote() << ip << jsonPort << hidePassword(reply) << count;
    if (count < 1 || parseJson(ip, reply) < 0)
        return -1;
    if (complete)
        *complete = holdsEveryModuleInfoMember(reply);
    return 0;
}
