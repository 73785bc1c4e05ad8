#include "comm/workerretirement.h"

#include "comm/modbusthreadbase.h"

#include <QList>
#include <QPointer>
#include <QTimer>

namespace {
// GUI thread only.
QList<QPointer<QThread>>& ending()
{
    static QList<QPointer<QThread>> threads;
    return threads;
}

// A thread reports finished, and isRunning() turns false, before it has let
// go of its event dispatcher and thread storage; deleting its object meanwhile
// would wait for that. The object goes once the thread has quite ended.
void deleteOnceEnded(const QPointer<QThread>& thread)
{
    if (!thread)
        return;
    if (!thread->wait(QDeadlineTimer(0))) {
        QTimer::singleShot(1, thread, [thread] { deleteOnceEnded(thread); });
        return;
    }
    delete thread.data();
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
    // is not missed.
    QObject::connect(thread, &QThread::finished, thread, [thread] { deleteOnceEnded(thread); });
    ending().append(thread);
    if (!thread->isRunning())
        deleteOnceEnded(thread);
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
