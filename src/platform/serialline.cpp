/*
 * Linux helpers for a serial line: they turn a port name into a device path, lock an open
 * descriptor against other users, and set an exact baud rate through the kernel's termios2
 * interface. Both line functions expect a descriptor already open on the line and report failure
 * as -1 with a readable reason.
 */
#include "platform/serialline.h"

// termios2 comes from the kernel headers; they clash with <termios.h>, so
// this file includes only them.
#include <asm/termbits.h>
#include <sys/file.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>

QString serialDevicePath(const QString& device)
{
    // Strips the Windows device prefix, so \\.\COM3 becomes COM3 and then /dev/COM3.
    static const QString windowsPrefix = QStringLiteral("\\\\.\\");
    QString name = device;
    if (name.startsWith(windowsPrefix))
        name = name.mid(windowsPrefix.size());
    if (name.startsWith(QLatin1Char('/')))
        return name;
    return QStringLiteral("/dev/") + name;
}

int claimSerialLine(int fd, QString *error)
{
    // With LOCK_NB a lock held elsewhere fails with EWOULDBLOCK, which is reported as busy.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        *error = QStringLiteral("held by another process (%1)")
                     .arg(QString::fromLocal8Bit(strerror(errno == EWOULDBLOCK ? EBUSY : errno)));
        return -1;
    }
    // Also keeps out programs that ignore the lock, unless they run as root.
    ioctl(fd, TIOCEXCL);
    return 0;
}

int setSerialLineSpeed(int fd, int baud, QString *error)
{
    struct termios2 tio;
    if (ioctl(fd, TCGETS2, &tio) != 0) {
        *error = QString::fromLocal8Bit(strerror(errno));
        return -1;
    }
    // A rate that already matches leaves the line untouched.
    if (int(tio.c_ospeed) == baud && int(tio.c_ispeed) == baud)
        return 0;
    tio.c_cflag &= ~tcflag_t(CBAUD | (CBAUD << IBSHIFT));
    // BOTHER makes the driver take c_ispeed and c_ospeed as plain numbers, for input (shifted by
    // IBSHIFT) and output alike.
    tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    tio.c_ispeed = speed_t(baud);
    tio.c_ospeed = speed_t(baud);
    // The rate is read back because a driver may accept the call yet round it; only the output
    // speed is compared.
    if (ioctl(fd, TCSETS2, &tio) != 0 || ioctl(fd, TCGETS2, &tio) != 0) {
        *error = QStringLiteral("baud rate %1 cannot be set (%2)")
                     .arg(baud).arg(QString::fromLocal8Bit(strerror(errno)));
        return -1;
    }
    if (int(tio.c_ospeed) != baud) {
        *error = QStringLiteral("baud rate %1 is not supported by this port (it gives %2)")
                     .arg(baud).arg(tio.c_ospeed);
        return -1;
    }
    return 0;
}
