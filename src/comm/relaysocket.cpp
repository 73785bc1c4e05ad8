#include "comm/relaysocket.h"

#include "platform/logcategories.h"
#include "comm/mbapframe.h"
#include "comm/tcpsocketmaster.h"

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
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Largest MBAP length field of a Modbus TCP frame (unit id + 253-byte PDU).
constexpr int maxMbapLength = 254;
// The peer's end, or ours.
constexpr short endEvents = POLLRDHUP | POLLHUP | POLLERR | POLLNVAL;

int wordAt(const QByteArray& frame, int offset)
{
    return (quint8(frame.at(offset)) << 8) | quint8(frame.at(offset + 1));
}
}

RelaySocket::RelaySocket(int socketDescriptor)
    : descriptor(socketDescriptor), wakeDescriptor(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) | O_NONBLOCK);
    // A request is one write; it leaves at once.
    const int on = 1;
    setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    if (getpeername(descriptor, reinterpret_cast<sockaddr*>(&peer), &size) == 0 && peer.sin_family == AF_INET) {
        address = QHostAddress(ntohl(peer.sin_addr.s_addr)).toString();
        port = ntohs(peer.sin_port);
    }
}

RelaySocket::~RelaySocket()
{
    // Input left unread would make the close a reset.
    char scrap[512];
    while (recv(descriptor, scrap, sizeof scrap, MSG_DONTWAIT) > 0) {
    }
    close(descriptor);
    if (wakeDescriptor >= 0)
        close(wakeDescriptor);
}

bool RelaySocket::exchange(const QByteArray& request, QByteArray& reply, int logFlag, const QString& tag,
                           const std::atomic<bool>* keepWaiting)
{
    reply.clear();
    QMutexLocker locker(&lock);
    if (request.size() < 12 || ended || !sendAll(request))
        return false;
    if (logFlag == 1)
        tcpLogFrame(0, tag, request);
    const QDeadlineTimer deadline(tcpResponseTimeoutMs, Qt::PreciseTimer);
    bool lookedPastDeadline = false;
    bool ok = false;
    for (;;) {
        QByteArray frame;
        bool lost = false;
        if (takeFrame(frame, lost)) {
            if (mbapTransactionId(frame) != mbapTransactionId(request)) {
                qCDebug(lcTransfer) << "RelaySocket dropped a reply to an earlier request:" << tcpPacketText(frame);
                continue;
            }
            reply = frame;
            ok = isNormalReply(frame, quint8(request.at(7)), wordAt(request, 10));
            break;
        }
        if (lost) {
            reply = frame;
            break;
        }
        // Past the deadline one last look without waiting: a reply that came in
        // time counts even when this thread got a core only later.
        const int left = int(deadline.remainingTime());
        if (left == 0 && lookedPastDeadline) {
            reply = input;
            break;
        }
        lookedPastDeadline = left == 0;
        if (waitFor(false, left, keepWaiting) != Wait::Ready) {
            reply = input;
            break;
        }
        char buffer[1024];
        const ssize_t n = recv(descriptor, buffer, sizeof buffer, 0);
        if (n > 0) {
            input.append(buffer, int(n));
        } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            ended = true;
            reply = input;
            break;
        }
    }
    if (logFlag == 1)
        tcpLogFrame(1, tag, reply);
    if (!ok)
        reply.clear();
    return ok;
}

bool RelaySocket::sendAll(const QByteArray& request)
{
    const QDeadlineTimer deadline(tcpResponseTimeoutMs);
    int sent = 0;
    while (sent < request.size()) {
        const ssize_t n = send(descriptor, request.constData() + sent, size_t(request.size() - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += int(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)
            && waitFor(true, int(deadline.remainingTime()), nullptr) == Wait::Ready)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            ended = true;
        return false;
    }
    return true;
}

RelaySocket::Wait RelaySocket::waitFor(bool forWriting, int timeoutMs, const std::atomic<bool>* keepWaiting)
{
    for (;;) {
        // At the deadline it looks without waiting.
        timeoutMs = qMax(timeoutMs, 0);
        pollfd fds[2] = {{descriptor, short(forWriting ? POLLOUT : POLLIN), 0}, {wakeDescriptor, POLLIN, 0}};
        const QDeadlineTimer deadline(timeoutMs, Qt::PreciseTimer);
        const int n = poll(fds, 2, timeoutMs);
        timeoutMs = int(deadline.remainingTime());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Wait::Ended;
        if (n == 0)
            return Wait::TimedOut;
        if (fds[1].revents) {
            eventfd_t count;
            eventfd_read(wakeDescriptor, &count);
            if (keepWaiting && !keepWaiting->load())
                return Wait::Interrupted;
        }
        if (fds[0].revents & (POLLERR | POLLNVAL) || (forWriting && fds[0].revents & POLLHUP)) {
            ended = true;
            return Wait::Ended;
        }
        // Readable, or the end of the stream, which the read then finds.
        if (fds[0].revents)
            return Wait::Ready;
    }
}

bool RelaySocket::takeFrame(QByteArray& frame, bool& lost)
{
    if (input.size() < mbapHeaderSize)
        return false;
    const int length = wordAt(input, 4);
    if (length < 2 || length > maxMbapLength) {
        // No frame boundary to resynchronise on: the stream is lost.
        qCDebug(lcTransfer) << "RelaySocket dropped input that is no frame:" << tcpPacketText(input);
        frame = input;
        input.clear();
        lost = true;
        return false;
    }
    const int size = mbapHeaderSize + length - 1;
    if (input.size() < size)
        return false;
    frame = input.left(size);
    input.remove(0, size);
    return true;
}

void RelaySocket::interrupt()
{
    eventfd_write(wakeDescriptor, 1);
}

void RelaySocket::shutDown()
{
    ended = true;
    shutdown(descriptor, SHUT_RDWR);
}

bool RelaySocket::isOpen() const
{
    if (ended)
        return false;
    pollfd fd{descriptor, POLLRDHUP, 0};
    return poll(&fd, 1, 0) == 0;
}

void RelaySocket::waitForEnd() const
{
    // Only the end is asked for: arriving replies do not wake this thread.
    pollfd fd{descriptor, POLLRDHUP, 0};
    while (!ended && !(fd.revents & endEvents)) {
        if (poll(&fd, 1, -1) < 0 && errno != EINTR)
            return;
    }
}
