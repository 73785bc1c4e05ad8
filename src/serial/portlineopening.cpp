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

struct Opening
{
    QList<Waiter> waiters;
    // The line was closed meanwhile: this open's master goes, and requests
    // since then wait for that before they open the line anew.
    bool dropped = false;
};

// GUI thread only: the lines being opened.
QHash<LineKey, Opening>& underWay()
{
    static QHash<LineKey, Opening> opening;
    return opening;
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
void handOver(QMap<QString, SerialPortConfig>* registry, const LineKey& key, std::shared_ptr<WrapperLibModbus> master,
              bool opened)
{
    const auto opening = underWay().find(key);
    if (opening == underWay().end())
        return;
    const Opening taken = opening.value();
    underWay().erase(opening);
    if (taken.dropped) {
        master.reset();
        for (const Waiter& waiter : taken.waiters)
            if (waiter.owner)
                openPortLine(waiter.owner, *registry, key.second, waiter.done);
        return;
    }
    const auto record = registry->find(key.second);
    if (record == registry->end())
        return;
    if (!opened)
        logPortOpenFailure(record->portName, portBaudRate(record->baudIndex), master->errorText);
    else if (!record->master)
        record->master = master;
    for (const Waiter& waiter : taken.waiters)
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
        waiting->waiters.append({owner, done});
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
    underWay().insert(key, {{{owner, done}}, false});
    QMap<QString, SerialPortConfig>* const registryOfLine = &registry;
    const SerialPortConfig settings = *record;
    linePool().start([registryOfLine, key, settings] {
        auto master = std::make_shared<WrapperLibModbus>();
        const bool opened = initPortMaster(*master, settings) == 0;
        // The master goes along, so that it is released in the GUI thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [registryOfLine, key, master = std::move(master), opened]() mutable {
                handOver(registryOfLine, key, std::move(master), opened);
            },
            Qt::QueuedConnection);
    });
}

bool portLineOpening(const QMap<QString, SerialPortConfig>& registry, const QString& port)
{
    return underWay().contains(LineKey(&registry, port));
}

void dropPortLineOpen(const QMap<QString, SerialPortConfig>& registry, const QString& port)
{
    const auto opening = underWay().find(LineKey(&registry, port));
    if (opening == underWay().end())
        return;
    opening->dropped = true;
    opening->waiters.clear();
}

void endPortLineOpens()
{
    underWay().clear();
    linePool().clear();
    linePool().waitForDone();
}
