#include "comm/reportqueue.h"

#include <QPointer>

ReportQueue::ReportQueue(QObject* parent) : QObject(parent)
{
    collectTimer.setSingleShot(true);
    collectTimer.setTimerType(Qt::PreciseTimer);
    collectTimer.setInterval(1);
    connect(&collectTimer, &QTimer::timeout, this, &ReportQueue::drain);
}

void ReportQueue::push(int address, int area)
{
    QMutexLocker lock(&mutex);
    pending.append({address, area});
    if (collecting)
        return;
    collecting = true;
    lock.unlock();
    QMetaObject::invokeMethod(this, &ReportQueue::drain, Qt::QueuedConnection);
}

void ReportQueue::drain()
{
    QVector<Report> batch;
    {
        QMutexLocker lock(&mutex);
        batch.swap(pending);
        // Room for as many as came, so a steady poll does not grow the
        // queue in the worker's thread report by report.
        pending.reserve(batch.size());
        // Nothing came since the last drain: the next report is posted again.
        collecting = !batch.isEmpty();
    }
    if (batch.isEmpty())
        return;
    collectTimer.start();
    // A receiver may end the worker, and this queue with it.
    const QPointer<ReportQueue> alive(this);
    for (const Report& r : batch) {
        emit report(r.address, r.area);
        if (!alive)
            return;
    }
}
