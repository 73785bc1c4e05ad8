/*
 * Sleeps on a wait condition under the mutex; interrupt() sets a flag that ends the current sleep
 * and every later one until rearm() clears it.
 */
#include "platform/interruptiblesleep.h"

#include <QDeadlineTimer>

bool InterruptibleSleep::sleep(int ms)
{
    QMutexLocker locker(&m_mutex);
    if (ms <= 0)
        return !m_interrupted;
    QDeadlineTimer deadline(ms);
    while (!m_interrupted) {
        // A time-out still reports an interrupt that came just before it.
        if (!m_wake.wait(&m_mutex, deadline))
            return !m_interrupted;
    }
    return false;
}

void InterruptibleSleep::interrupt()
{
    QMutexLocker locker(&m_mutex);
    m_interrupted = true;
    m_wake.wakeAll();
}

void InterruptibleSleep::rearm()
{
    QMutexLocker locker(&m_mutex);
    m_interrupted = false;
}
