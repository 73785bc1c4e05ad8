#include "comm/workerretirement.h"

#include "comm/modbusthreadbase.h"

#include <QList>
#include <QPointer>

namespace {
// GUI thread only.
QList<QPointer<QThread>>& ending()
{
    static QList<QPointer<QThread>> threads;
    return threads;
}
} // namespace

void retireWorker(ModbusThreadBase* worker)
{
    if (!worker)
        return;
    worker->disconnect();
    worker->requestStop();
    retireThread(worker);
}

void retireThread(QThread* thread)
{
    if (!thread)
        return;
    ending().removeAll(nullptr);
    // Connected before the look at isRunning: a thread that ends in between
    // still has its object deleted, once.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater, Qt::UniqueConnection);
    if (!thread->isRunning()) {
        delete thread;
        return;
    }
    ending().append(thread);
}

void endRetiredWorkers()
{
    const QList<QPointer<QThread>> threads = ending();
    ending().clear();
    for (const QPointer<QThread>& thread : threads) {
        if (!thread)
            continue;
        thread->wait();
        delete thread.data();
    }
}
