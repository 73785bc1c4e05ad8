/*
 * The first field of /proc/loadavg, or a null string when unreadable.
 */
#include "loadaverage.h"

#include <QFile>

QString loadAverage()
{
    QFile file("/proc/loadavg");
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).section(' ', 0, 0) : QString();
}
