#include "netconfig/jsonexchange.h"

#include "comm/tcpclient.h"

#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent>

#include <atomic>

namespace {
std::atomic<bool> ending{false};

// Enough threads for a search that finds several modules at once, or for a
// user busy on several pages; further exchanges of the same origin wait
// their turn. Exchanges are few and far between, so a thread ends as soon as
// no exchange waits for it.
struct ExchangePool : QThreadPool
{
    ExchangePool()
    {
        setMaxThreadCount(4);
        setExpiryTimeout(0);
    }
};

QThreadPool& exchangePool(JsonExchangeOrigin origin)
{
    static ExchangePool userPool;
    static ExchangePool searchPool;
    return origin == JsonExchangeOrigin::User ? userPool : searchPool;
}

int limitOf(JsonReplyRead read)
{
    switch (read) {
    case JsonReplyRead::Info:
        return TcpClient::getInfoLimit;
    case JsonReplyRead::Set:
        return TcpClient::setInfoLimit;
    case JsonReplyRead::Line:
        break;
    }
    return TcpClient::lineLimit;
}
} // namespace

JsonExchangeResult exchangeJson(const QString& address, int port, const QVector<JsonStep>& steps)
{
    JsonExchangeResult result;
    TcpClient client;
    if (ending || !client.connectToServer(address, port))
        return result;
    result.connected = true;
    for (const JsonStep& step : steps) {
        if (ending)
            break;
        QByteArray buffer(limitOf(step.read) + 1, '\0');
        int count = -1;
        switch (step.read) {
        case JsonReplyRead::Info:
            client.getInfo(step.command, buffer.data(), count);
            break;
        case JsonReplyRead::Set:
            client.setInfo(step.command, buffer.data(), count);
            break;
        case JsonReplyRead::Line:
            client.getInfoForLine(step.command, buffer.data(), count);
            break;
        }
        result.replies.append({count, TcpClient::replyText(buffer, count)});
        if (count < 1)
            break;
    }
    return result;
}

void startJsonExchange(QObject* owner, const QString& address, int port, const QVector<JsonStep>& steps,
                       const std::function<void(const JsonExchangeResult&)>& done, JsonExchangeOrigin origin)
{
    // The watcher goes with its owner, and with it the hand-over of a result.
    auto* watcher = new QFutureWatcher<JsonExchangeResult>(owner);
    QObject::connect(watcher, &QFutureWatcher<JsonExchangeResult>::finished, owner, [watcher, done] {
        watcher->deleteLater();
        done(watcher->result());
    });
    watcher->setFuture(QtConcurrent::run(&exchangePool(origin), exchangeJson, address, port, steps));
}

void endJsonExchanges()
{
    ending = true;
    const JsonExchangeOrigin origins[] = {JsonExchangeOrigin::User, JsonExchangeOrigin::Search};
    for (const JsonExchangeOrigin origin : origins)
        exchangePool(origin).clear();
    for (const JsonExchangeOrigin origin : origins)
        exchangePool(origin).waitForDone();
    ending = false;
}
