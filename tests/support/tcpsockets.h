#pragma once

#include <QString>

#include <functional>

// The kernel's IPv4 TCP sockets of this program's network namespace
// (/proc/net/tcp), as tests count them.
namespace TcpSockets {

// States as the table gives them.
enum State { Established = 0x01, SynSent = 0x02, Listen = 0x0a };

// One socket: both ends written as the table writes them (see endpoint).
struct Socket
{
    QString local;
    QString remote;
    int state = 0;
};

// An address and port as the table writes them, such as 0100007F:01F6.
QString endpoint(const QString& address, quint16 port);
// The sockets of the table that match.
int count(const std::function<bool(const Socket&)>& matches);
// Connections a listener on the address and port holds, accepted or still
// waiting in its backlog.
int connectionsAt(const QString& address, quint16 port);
// Connects to the address and port still waiting for an answer.
int connectsUnderWayTo(const QString& address, quint16 port);
// TCP connects begun in the namespace since it was made (the kernel's
// ActiveOpens); -1 when unknown.
qint64 connectsBegun();

} // namespace TcpSockets
