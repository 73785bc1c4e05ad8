/*
 * Keeps every PausingListener in one process-wide list so that descriptorFreed can wake them all.
 * listen binds through QTcpServer but pauses its accepting and watches the descriptor with a
 * notifier of its own. acceptPending drains the backlog with accept4. On an error other than an
 * interrupt, an aborted connection or an empty backlog, it disables the notifier and starts the
 * retry timer, until resume enables the notifier again.
 */
#include "comm/pausinglistener.h"

#include "platform/logcategories.h"

#include <QDebug>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <sys/socket.h>

namespace {
// How soon a paused listener tries again when no connection ends first.
constexpr int retryMs = 200;

// Every listener of the process; they all live in the GUI thread.
std::vector<PausingListener*>& listeners()
{
    static std::vector<PausingListener*> all;
    return all;
}
}

PausingListener::PausingListener(const char* ownerName) : owner(ownerName)
{
    retry.setSingleShot(true);
    retry.setInterval(retryMs);
    connect(&retry, &QTimer::timeout, this, &PausingListener::resume);
    listeners().push_back(this);
}

PausingListener::~PausingListener()
{
    auto& all = listeners();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

bool PausingListener::listen(const QHostAddress& address, quint16 port)
{
    // Reset before each listen, so one warning is logged per start.
    failureTold = false;
    if (!server.listen(address, port))
        return false;
    server.pauseAccepting();
    pending = std::make_unique<QSocketNotifier>(server.socketDescriptor(), QSocketNotifier::Read);
    connect(pending.get(), &QSocketNotifier::activated, this, &PausingListener::acceptPending);
    return true;
}

void PausingListener::close()
{
    retry.stop();
    // The notifier goes before the server closes the descriptor it watches.
    pending.reset();
    server.close();
}

void PausingListener::descriptorFreed()
{
    const std::vector<PausingListener*> all = listeners();
    for (PausingListener* listener : all)
        listener->resume();
}

void PausingListener::resume()
{
    // Without a notifier, or with one still enabled, nothing is paused. The retry timer is stopped
    // because the notifier is back on.
    if (!pending || pending->isEnabled())
        return;
    retry.stop();
    pending->setEnabled(true);
}

void PausingListener::acceptPending()
{
    for (;;) {
        // SOCK_CLOEXEC keeps accepted descriptors out of programs the process starts. The loop
        // ends when accept reports EAGAIN, meaning the backlog is empty.
        const int descriptor = accept4(int(server.socketDescriptor()), nullptr, nullptr, SOCK_CLOEXEC);
        if (descriptor >= 0) {
            emit descriptorAccepted(descriptor);
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return;
        // The connection waits in the backlog; the listener would be woken
        // for it at once, again and again.
        const int error = errno;
        pending->setEnabled(false);
        retry.start();
        if (!failureTold)
            qCWarning(lcComm) << owner << "could not accept a connection on" << server.serverAddress().toString()
                              << server.serverPort() << ":" << std::strerror(error);
        failureTold = true;
        emit acceptFailed(error);
        return;
    }
}
