#pragma once

#include <QHostAddress>

#include <functional>

// The kernel's IPv4 TCP sockets of this program's network namespace, as
// tests count them.
namespace TcpSockets {

// States as the kernel gives them.
enum State { Established = 0x01, SynSent = 0x02, Listen = 0x0a };

// One socket, seen from this end.
struct Socket
{
    QHostAddress local;
    quint16 localPort = 0;
    QHostAddress remote;
    quint16 remotePort = 0;
    int state = 0;
};

// Which end of a socket a port is looked for at.
enum class End { Local, Remote };

// The sockets with `port` at `end` that match; -1 when the kernel could not
// be asked. The kernel lists them in one pass, so a socket there all along is
// never missed, however many others come and go meanwhile elsewhere (the
// text table /proc/net/tcp, read piece by piece, can skip one then).
int count(End end, quint16 port, const std::function<bool(const Socket&)>& matches);
// Connections a listener on the address and port holds, accepted or still
// waiting in its backlog.
int connectionsAt(const QString& address, quint16 port);
// Connects to the address and port still waiting for an answer.
int connectsUnderWayTo(const QString& address, quint16 port);
// TCP connects begun in the namespace since it was made (the kernel's
// ActiveOpens); -1 when unknown.
qint64 connectsBegun();

} // namespace TcpSockets
