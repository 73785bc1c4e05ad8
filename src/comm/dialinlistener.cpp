/*
 * Binds through QTcpServer but accepts with its own notifier on the listening descriptor, draining
 * the backlog on each wake and passing raw descriptors on.
 */
#include "comm/dialinlistener.h"

#include <cerrno>
#include <sys/socket.h>

bool DialInListener::listen(const QHostAddress& address, quint16 port)
{
    if (!server.listen(address, port))
        return false;
    // The server's own accepting is paused so only the notifier takes connections.
    server.pauseAccepting();
    pending = std::make_unique<QSocketNotifier>(server.socketDescriptor(), QSocketNotifier::Read);
    connect(pending.get(), &QSocketNotifier::activated, this, &DialInListener::acceptPending);
    return true;
}

void DialInListener::close()
{
    pending.reset();
    server.close();
}

void DialInListener::resume()
{
    // Does nothing before listen; re-enables the notifier disabled after a failure.
    if (pending)
        pending->setEnabled(true);
}

void DialInListener::acceptPending()
{
    for (;;) {
        // Close-on-exec, so descriptors never leak into child processes.
        const int descriptor = accept4(int(server.socketDescriptor()), nullptr, nullptr, SOCK_CLOEXEC);
        if (descriptor >= 0) {
            emit descriptorAccepted(descriptor);
            continue;
        }
        // Retried: an interrupted call or a connection aborted in the backlog is no reason to
        // stop.
        if (errno == EINTR || errno == ECONNABORTED)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return;
        // The connection waits in the backlog; the listener would be woken
        // for it at once, again and again.
        pending->setEnabled(false);
        emit acceptFailed(errno);
        return;
    }
}
