/*
 * Measures this process's CPU share. It takes getrusage user plus system time before and after an
 * event-loop wait and divides the difference by the wall time that wait took.
 */
#include "processcpu.h"

#include <QElapsedTimer>
#include <QTest>

#include <sys/resource.h>

namespace {

double cpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0
           + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

} // namespace

double cpuShareOver(int spanMs)
{
    QElapsedTimer wall;
    const double start = cpuMs();
    wall.start();
    QTest::qWait(spanMs);
    // qMax keeps a zero elapsed reading from dividing by zero; 0.5 means half of one core over the
    // span.
    return (cpuMs() - start) / double(qMax<qint64>(1, wall.elapsed()));
}
