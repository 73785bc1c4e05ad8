#include "comm/netmasteropening.h"

#include "comm/wrapperlibmodbus.h"

#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <QThreadPool>
#include <QVector>

namespace {
// Connects are few and each ends within its time-out; a thread ends as soon
// as no connect waits for it.
struct OpeningPool : QThreadPool
{
    OpeningPool()
    {
        setMaxThreadCount(4);
        setExpiryTimeout(0);
    }
};

QThreadPool& openingPool()
{
    static OpeningPool pool;
    return pool;
}

using Done = std::function<void(const std::shared_ptr<WrapperLibModbus>&)>;

struct Request
{
    QPointer<QObject> owner;
    Done done;
};

// The connect under way for an endpoint and the requests that wait for it.
struct Opening
{
    quint64 number = 0;
    QVector<Request> requests;
};

// GUI thread only, by endpoint key. A result whose number is no longer
// listed is dropped.
QHash<QString, Opening>& underWay()
{
    static QHash<QString, Opening> opening;
    return opening;
}

quint64 lastOpening = 0;

// In the GUI thread, once the connect has ended.
void handOver(const QString& endpoint, quint64 number, const std::shared_ptr<WrapperLibModbus>& master)
{
    const auto opening = underWay().constFind(endpoint);
    if (opening == underWay().constEnd() || opening->number != number)
        return;
    const QVector<Request> requests = opening->requests;
    underWay().remove(endpoint);
    // An earlier request's message box runs its own loop: an owner may go meanwhile.
    for (const Request& request : requests)
        if (request.owner)
            request.done(master);
}
} // namespace

void openNetMaster(QObject* owner, const QString& endpoint, const NetMasterTarget& target, const Done& done)
{
    const auto joined = underWay().find(endpoint);
    if (joined != underWay().end()) {
        joined->requests.append({owner, done});
        return;
    }
    const quint64 number = ++lastOpening;
    underWay().insert(endpoint, {number, {{owner, done}}});
    auto master = std::make_shared<WrapperLibModbus>();
    openingPool().start([master, target, endpoint, number]() mutable {
        master->initNet(target.address, target.port, target.mode, target.localAddress, target.localPort);
        // The master goes along, so that it is released in the GUI thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [master = std::move(master), endpoint, number] { handOver(endpoint, number, master); },
            Qt::QueuedConnection);
    });
}

bool netMasterOpening(const QString& endpoint)
{
    return underWay().contains(endpoint);
}

void endNetMasterOpens()
{
    underWay().clear();
    openingPool().clear();
    openingPool().waitForDone();
}
