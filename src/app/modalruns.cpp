/*
 * Counts nested modal runs and holds jobs to run once the count is back to zero, with at most one
 * queued flush posted at a time.
 */
#include "app/modalruns.h"

#include <QCoreApplication>
#include <QVector>

#include <utility>

namespace ModalRuns {

namespace {

int depth = 0;
QVector<std::function<void()>> waiting;
bool flushQueued = false;

void flush()
{
    flushQueued = false;
    // Another run began meanwhile: its end queues the jobs again.
    if (depth > 0)
        return;
    // The list is taken before the jobs run, so a job that calls afterAll adds to a fresh list
    // with its own flush.
    const QVector<std::function<void()>> jobs = std::exchange(waiting, {});
    for (const std::function<void()>& job : jobs)
        job();
}

void queueFlush()
{
    if (flushQueued || waiting.isEmpty())
        return;
    flushQueued = true;
    QMetaObject::invokeMethod(QCoreApplication::instance(), &flush, Qt::QueuedConnection);
}

} // namespace

Scope::Scope()
{
    ++depth;
}

Scope::~Scope()
{
    if (--depth == 0)
        queueFlush();
}

bool running()
{
    return depth > 0;
}

void afterAll(std::function<void()> job)
{
    waiting.append(std::move(job));
    if (depth == 0)
        queueFlush();
}

} // namespace ModalRuns
