#include "serial/portlineopening.h"

#include "comm/wrapperlibmodbus.h"
#include "serial/portopening.h"

#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <QThreadPool>

#include <memory>

namespace {

using LineKey = QPair<const void*, QString>; // registry, port name

struct Waiter
{
    QPointer<QObject> owner;
    std::function<void(bool)> done;
};

// GUI thread only: the lines being opened and who waits for each.
QHash<LineKey, QList<Waiter>>& underWay()
{
    static QHash<LineKey, QList<Waiter>> waiting;
    return waiting;
}

// Each open waits for one transfer at most; a thread ends as soon as no
// open needs it.
struct LinePool : QThreadPool
{
    LinePool() { setExpiryTimeout(0); }
};

QThreadPool& linePool()
{
    static LinePool pool;
    return pool;
}

// In the GUI thread, with the master the pool opened.
void handOver(QMap<QString, SerialPortConfig>* registry, const LineKey& key,
              const std::shared_ptr<WrapperLibModbus>& master, bool opened)
{
    const auto waiting = underWay().find(key);
    if (waiting == underWay().end())
        return;
    const QList<Waiter> waiters = waiting.value();
    underWay().erase(waiting);
    const auto record = registry->find(key.second);
    if (record == registry->end())
        return;
    if (!opened)
        logPortOpenFailure(record->portName, portBaudRate(record->baudIndex), master->errorText);
    else if (!record->master)
        record->master = master;
    for (const Waiter& waiter : waiters)
        if (waiter.owner)
            waiter.done(opened);
}

} // namespace

void openPortLine(QObject* owner, QMap<QString, SerialPortConfig>& registry, const QString& port,
                  const std::function<void(bool)>& done)
{
    const LineKey key(&registry, port);
    const auto waiting = underWay().find(key);
    if (waiting != underWay().end()) {
        waiting->append({owner, done});
        return;
    }
    const auto record = registry.find(port);
    if (record == registry.end())
        return;
    if (record->master) {
        done(true);
        return;
    }
    if (refuseUnopenable(*record)) {
        done(false);
        return;
    }
    if (!modbus_rtu_line_held(portDeviceName(record->portName).toUtf8().constData())) {
        record->master = openPortMaster(*record);
        done(bool(record->master));
        return;
    }
    underWay().insert(key, {{owner, done}});
    QMap<QString, SerialPortConfig>* const registryOfLine = &registry;
    const SerialPortConfig settings = *record;
    linePool().start([registryOfLine, key, settings] {
        auto master = std::make_shared<WrapperLibModbus>();
        const bool opened = initPortMaster(*master, settings) == 0;
        // The master goes along, so that it is released in the GUI thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [registryOfLine, key, master = std::move(master), opened] { handOver(registryOfLine, key, master, opened); },
            Qt::QueuedConnection);
    });
}

bool portLineOpening(const QMap<QString, SerialPortConfig>& registry, const QString& port)
{
    return underWay().contains(LineKey(&registry, port));
}

void dropPortLineOpen(const QMap<QString, SerialPortConfig>& registry, const QString& port)
{
    underWay().remove(LineKey(&registry, port));
}

void endPortLineOpens()
{
    underWay().clear();
    linePool().clear();
    linePool().waitForDone();
}
