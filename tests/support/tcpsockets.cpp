/*
 * Counts IPv4 TCP sockets on one port through a sock_diag netlink dump, passing each reported
 * socket to a caller's predicate. It also reads the namespace's ActiveOpens counter from
 * /proc/net/snmp. connectionsAt and connectsUnderWayTo are calls to count, each with a predicate
 * on the local or remote end.
 */
#include "tcpsockets.h"

#include <QFile>
#include <QScopeGuard>
#include <QStringList>
#include <QtEndian>

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace TcpSockets {

namespace {

// Only the first of the four words is read: it holds the address for an AF_INET socket.
// qFromBigEndian turns network order into the host-order integer that QHostAddress takes.
QHostAddress addressOf(const __be32 (&address)[4])
{
    return QHostAddress(qFromBigEndian(address[0]));
}

} // namespace

// Asked through the socket-diagnostics netlink family: the kernel keeps only
// the sockets with that port and walks each of its tables under their locks,
// in one go as long as the answer fits one message, which a port's few do.
int count(End end, quint16 port, const std::function<bool(const Socket&)>& matches)
{
    const int link = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (link < 0)
        return -1;
    // The guard closes the netlink socket on every return, including each -1 path.
    const auto closeLink = qScopeGuard([link] { ::close(link); });
    struct
    {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } ask{};
    ask.header.nlmsg_len = sizeof ask;
    ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    // NLM_F_DUMP asks for every matching socket; the answer is a series of messages that ends with
    // NLMSG_DONE.
    ask.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    ask.request.sdiag_family = AF_INET;
    ask.request.sdiag_protocol = IPPROTO_TCP;
    // Every state bit is set, so listeners, connecting sockets and closing sockets all come back,
    // and the predicate alone chooses among them.
    ask.request.idiag_states = ~0u;
    (end == End::Local ? ask.request.id.idiag_sport : ask.request.id.idiag_dport) = qToBigEndian(port);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(link, &ask, sizeof ask, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) != sizeof ask)
        return -1;
    int found = 0;
    // A dump can span several recv calls, so each buffer is walked message by message until
    // NLMSG_DONE arrives.
    alignas(nlmsghdr) char buffer[32768];
    for (;;) {
        const ssize_t received = ::recv(link, buffer, sizeof buffer, 0);
        if (received <= 0)
            return -1;
        int left = int(received);
        for (auto* message = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(message, left);
             message = NLMSG_NEXT(message, left)) {
            if (message->nlmsg_type == NLMSG_DONE)
                return found;
            // An NLMSG_ERROR reply, or any other unexpected type, ends the count with -1.
            if (message->nlmsg_type != SOCK_DIAG_BY_FAMILY)
                return -1;
            const auto* diag = static_cast<const inet_diag_msg*>(NLMSG_DATA(message));
            const Socket socket{addressOf(diag->id.idiag_src), qFromBigEndian(diag->id.idiag_sport),
                                addressOf(diag->id.idiag_dst), qFromBigEndian(diag->id.idiag_dport),
                                diag->idiag_state};
            found += matches(socket);
        }
    }
}

int connectionsAt(const QString& address, quint16 port)
{
    const QHostAddress listener(address);
    return count(End::Local, port,
                 [&listener](const Socket& socket) { return socket.local == listener && socket.state != Listen; });
}

int connectsUnderWayTo(const QString& address, quint16 port)
{
    const QHostAddress peer(address);
    return count(End::Remote, port,
                 [&peer](const Socket& socket) { return socket.remote == peer && socket.state == SynSent; });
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
        // The test is column > 0 because column 0 holds "Tcp:" itself. When the ActiveOpens name
        // is missing, indexOf gives -1, and so the result is -1 too.
        return column > 0 ? fields.value(column).toLongLong() : -1;
    }
    return -1;
}

} // namespace TcpSockets
