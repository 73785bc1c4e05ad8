#include "comm/netmasteropening.h"

#include "comm/wrapperlibmodbus.h"

#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <QThreadPool>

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

// GUI thread only: endpoint key -> number of the connect under way for it. A
// result whose number is no longer listed is dropped.
QHash<QString, quint64>& underWay()
{
    static QHash<QString, quint64> opening;
    return opening;
}

quint64 lastOpening = 0;
} // namespace

bool openNetMaster(QObject* owner, const QString& endpoint, const NetMasterTarget& target,
                   const std::function<void(const std::shared_ptr<WrapperLibModbus>&)>& done)
{
    if (underWay().contains(endpoint))
        return false;
    const quint64 number = ++lastOpening;
    underWay().insert(endpoint, number);
    auto master = std::make_shared<WrapperLibModbus>();
    const QPointer<QObject> guard(owner);
    openingPool().start([master, target, endpoint, number, guard, done]() mutable {
        master->initNet(target.address, target.port, 1000, target.mode, target.localAddress, target.localPort);
        // The master goes along, so that it is released in the GUI thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [master = std::move(master), endpoint, number, guard, done] {
                if (underWay().value(endpoint) != number)
                    return;
                underWay().remove(endpoint);
                if (guard)
                    done(master);
            },
            Qt::QueuedConnection);
    });
    return true;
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
