#include "comm/workerretirement.h"

#include "comm/modbusthreadbase.h"

#include <QList>
#include <QPointer>

namespace {
// GUI thread only.
QList<QPointer<ModbusThreadBase>>& ending()
{
    static QList<QPointer<ModbusThreadBase>> workers;
    return workers;
}
} // namespace

void retireWorker(ModbusThreadBase* worker)
{
    if (!worker)
        return;
    worker->disconnect();
    ending().removeAll(nullptr);
    // Connected before the look at isRunning: a loop that ends in between
    // still has its object deleted, once.
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->requestStop();
    if (!worker->isRunning()) {
        delete worker;
        return;
    }
    ending().append(worker);
}

void endRetiredWorkers()
{
    const QList<QPointer<ModbusThreadBase>> workers = ending();
    ending().clear();
    for (const QPointer<ModbusThreadBase>& worker : workers)
        delete worker.data();
}
