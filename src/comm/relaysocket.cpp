#include "comm/relaysocket.h"

#include "platform/logcategories.h"
#include "comm/mbapframe.h"
#include "comm/tcprequest.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QHostAddress>
#include <QMutexLocker>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Largest MBAP length field of a Modbus TCP frame (unit id + 253-byte PDU).
constexpr int maxMbapLength = 254;
// A module that lost power or its link sends no FIN: probes after 20 s of
// silence, three of them 10 s apart, and unacknowledged requests give up
// after 50 s, so such a connection ends within a minute.
constexpr int keepAliveIdleS = 20;
constexpr int keepAliveIntervalS = 10;
constexpr int keepAliveProbes = 3;
constexpr unsigned userTimeoutMs = 50000;

int wordAt(const QByteArray& frame, int offset)
{
    return (quint8(frame.at(offset)) << 8) | quint8(frame.at(offset + 1));
}

void setOption(int descriptor, int level, int name, int value)
{
    setsockopt(descriptor, level, name, &value, sizeof value);
}
}

RelaySocket::RelaySocket(int descriptor) : socket(descriptor)
{
    fcntl(socket, F_SETFL, fcntl(socket, F_GETFL) | O_NONBLOCK);
    // A request is one write; it leaves at once.
    setOption(socket, IPPROTO_TCP, TCP_NODELAY, 1);
    setOption(socket, SOL_SOCKET, SO_KEEPALIVE, 1);
    setOption(socket, IPPROTO_TCP, TCP_KEEPIDLE, keepAliveIdleS);
    setOption(socket, IPPROTO_TCP, TCP_KEEPINTVL, keepAliveIntervalS);
    setOption(socket, IPPROTO_TCP, TCP_KEEPCNT, keepAliveProbes);
    setOption(socket, IPPROTO_TCP, TCP_USER_TIMEOUT, int(userTimeoutMs));
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    if (getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &size) == 0 && peer.sin_family == AF_INET) {
        address = QHostAddress(ntohl(peer.sin_addr.s_addr)).toString();
        port = ntohs(peer.sin_port);
    }
}

RelaySocket::~RelaySocket()
{
    // Input left unread would make the close a reset.
    discardWaiting();
    close(socket);
    if (wake >= 0)
        close(wake);
}

bool RelaySocket::exchange(const QByteArray& request, QByteArray& reply, int logFlag, const QString& tag,
                           const std::atomic<bool>* keepWaiting)
{
    reply.clear();
    QMutexLocker locker(&lock);
    if (request.size() < 12 || ended)
        return false;
    discardWaiting();
    if (!sendAll(request, tcpResponseTimeoutMs, keepWaiting))
        return false;
    if (logFlag == 1)
        tcpLogFrame(0, tag, request);
    const QDeadlineTimer deadline(tcpResponseTimeoutMs, Qt::PreciseTimer);
    bool lookedPastDeadline = false;
    Reply outcome;
    while ((outcome = takeReply(request, reply)) == Reply::Pending) {
        // Past the deadline one last look without waiting: a reply that came in
        // time counts even when this thread got a core only later.
        const int left = int(deadline.remainingTime());
        if (left == 0 && lookedPastDeadline)
            break;
        lookedPastDeadline = left == 0;
        if (waitFor(false, left, keepWaiting) != Wait::Ready || !receiveArrived())
            break;
    }
    if (outcome == Reply::Pending) {
        reply = input;
        input.clear();
    }
    if (logFlag == 1)
        tcpLogFrame(1, tag, reply);
    if (outcome != Reply::Normal)
        reply.clear();
    return outcome == Reply::Normal;
}

bool RelaySocket::sendRequest(const QByteArray& request)
{
    QMutexLocker locker(&lock);
    if (request.size() < 12 || ended)
        return false;
    discardWaiting();
    return sendAll(request, 0, nullptr);
}

RelaySocket::Reply RelaySocket::collectReply(const QByteArray& request, QByteArray& reply)
{
    QMutexLocker locker(&lock);
    const bool open = receiveArrived();
    const Reply outcome = takeReply(request, reply);
    return outcome == Reply::Pending && !open ? Reply::Failed : outcome;
}

void RelaySocket::dropInput()
{
    QMutexLocker locker(&lock);
    input.clear();
}

void RelaySocket::discardWaiting()
{
    input.clear();
    // Only what is there now: a peer that keeps sending cannot hold this here.
    int waiting = 0;
    if (ioctl(socket, FIONREAD, &waiting) != 0)
        return;
    char scrap[1024];
    while (waiting > 0) {
        const ssize_t n = recv(socket, scrap, size_t(qMin<int>(waiting, sizeof scrap)), MSG_DONTWAIT);
        if (n <= 0)
            return;
        waiting -= int(n);
    }
}

bool RelaySocket::sendAll(const QByteArray& request, int timeoutMs, const std::atomic<bool>* keepWaiting)
{
    const QDeadlineTimer deadline(timeoutMs);
    int sent = 0;
    while (sent < request.size()) {
        const ssize_t n = send(socket, request.constData() + sent, size_t(request.size() - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += int(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        const bool full = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        if (!full)
            ended = true;
        if (!full || timeoutMs == 0
            || waitFor(true, int(deadline.remainingTime()), keepWaiting) != Wait::Ready)
            return false;
    }
    return true;
}

bool RelaySocket::receiveArrived()
{
    // One bounded read at a time, whole frames taken in between: a peer that
    // floods the connection cannot make the input grow.
    char buffer[1024];
    const ssize_t n = recv(socket, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
        input.append(buffer, int(n));
        return true;
    }
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
        ended = true;
    return !ended;
}

RelaySocket::Reply RelaySocket::takeReply(const QByteArray& request, QByteArray& reply)
{
    while (input.size() >= mbapHeaderSize) {
        const int length = wordAt(input, 4);
        if (length < 2 || length > maxMbapLength) {
            // No frame boundary to resynchronise on: the stream is lost.
            qCDebug(lcTransfer) << "RelaySocket dropped input that is no frame:" << tcpPacketText(input);
            reply = input;
            input.clear();
            return Reply::Failed;
        }
        const int size = mbapHeaderSize + length - 1;
        if (input.size() < size)
            return Reply::Pending;
        const QByteArray frame = input.left(size);
        input.remove(0, size);
        if (mbapTransactionId(frame) != mbapTransactionId(request)) {
            qCDebug(lcTransfer) << "RelaySocket dropped a reply to an earlier request:" << tcpPacketText(frame);
            continue;
        }
        reply = frame;
        return isNormalReply(frame, quint8(request.at(7)), wordAt(request, 10)) ? Reply::Normal : Reply::Failed;
    }
    return Reply::Pending;
}

int RelaySocket::wakeDescriptor()
{
    if (wake < 0)
        wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    return wake;
}

RelaySocket::Wait RelaySocket::waitFor(bool forWriting, int timeoutMs, const std::atomic<bool>* keepWaiting)
{
    // Only a wait that can be stopped listens for the stop's wake-up; any
    // other would take it from the exchange it was meant for.
    const int wakeUp = keepWaiting ? wakeDescriptor() : -1;
    for (;;) {
        if (keepWaiting && !keepWaiting->load())
            return Wait::Interrupted;
        // At the deadline it looks without waiting.
        timeoutMs = qMax(timeoutMs, 0);
        pollfd fds[2] = {{socket, short(forWriting ? POLLOUT : POLLIN), 0}, {wakeUp, POLLIN, 0}};
        const QDeadlineTimer deadline(timeoutMs, Qt::PreciseTimer);
        const int n = poll(fds, 2, timeoutMs);
        timeoutMs = int(deadline.remainingTime());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Wait::Ended;
        if (n == 0)
            return Wait::TimedOut;
        if (fds[0].revents & (POLLERR | POLLNVAL) || (forWriting && fds[0].revents & POLLHUP)) {
            ended = true;
            return Wait::Ended;
        }
        // Readable, or the end of the stream, which the read then finds.
        if (fds[0].revents)
            return Wait::Ready;
        eventfd_t count;
        eventfd_read(wakeUp, &count);
    }
}

void RelaySocket::interrupt()
{
    const int wakeUp = wake;
    if (wakeUp >= 0)
        eventfd_write(wakeUp, 1);
}

void RelaySocket::shutDown()
{
    ended = true;
    shutdown(socket, SHUT_RDWR);
}

bool RelaySocket::isOpen() const
{
    if (ended)
        return false;
    pollfd fd{socket, POLLRDHUP, 0};
    return poll(&fd, 1, 0) == 0;
}
