#include "tcpsockets.h"

#include <QFile>
#include <QHostAddress>
#include <QStringList>
#include <QtEndian>

namespace TcpSockets {

QString endpoint(const QString& address, quint16 port)
{
    // The table prints the address's bytes, in network order, read as one
    // number of this machine.
    const quint32 bytes = qToBigEndian(QHostAddress(address).toIPv4Address());
    return QString("%1:%2").arg(bytes, 8, 16, QChar('0')).arg(port, 4, 16, QChar('0')).toUpper();
}

int count(const std::function<bool(const Socket&)>& matches)
{
    QFile table("/proc/net/tcp");
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    int found = 0;
    table.readLine();
    while (!table.atEnd()) {
        const QStringList fields = QString::fromLatin1(table.readLine()).simplified().split(' ');
        // Fields: slot, local, remote, state.
        if (fields.size() > 3 && matches({fields[1], fields[2], fields[3].toInt(nullptr, 16)}))
            ++found;
    }
    return found;
}

int connectionsAt(const QString& address, quint16 port)
{
    const QString listener = endpoint(address, port);
    return count([&listener](const Socket& socket) { return socket.local == listener && socket.state != Listen; });
}

int connectsUnderWayTo(const QString& address, quint16 port)
{
    const QString peer = endpoint(address, port);
    return count([&peer](const Socket& socket) { return socket.remote == peer && socket.state == SynSent; });
}

qint64 connectsBegun()
{
    QFile snmp("/proc/net/snmp");
    if (!snmp.open(QIODevice::ReadOnly))
        return -1;
    // Two "Tcp:" lines: the names, then the values.
    // A file of /proc has no size: it is read whole.
    QStringList names;
    for (const QByteArray& line : snmp.readAll().split('\n')) {
        const QStringList fields = QString::fromLatin1(line).simplified().split(' ');
        if (fields.value(0) != "Tcp:")
            continue;
        if (names.isEmpty()) {
            names = fields;
            continue;
        }
        const int column = names.indexOf("ActiveOpens");
        return column > 0 ? fields.value(column).toLongLong() : -1;
    }
    return -1;
}

} // namespace TcpSockets
