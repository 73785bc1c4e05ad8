/*
 * Uses a self-pipe: the signal handler writes the signal number as one byte into a non-blocking
 * pipe, and a QSocketNotifier on the read end wakes the event loop. readPipe then emits
 * quitRequested.
 */
#include "app/quitsignals.h"

#include "platform/logcategories.h"

#include <QSocketNotifier>
#include <QWidget>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

const int quitSignalNumbers[] = {SIGTERM, SIGHUP, SIGINT};

int wakePipe[2] = {-1, -1};
volatile sig_atomic_t signalled = 0;

// Only async-signal-safe calls here.
void onQuitSignal(int number)
{
    // A second signal restores the default action and raises the signal again, so the program ends
    // the way that signal would end it.
    if (signalled) {
        ::signal(number, SIG_DFL);
        ::raise(number);
        return;
    }
    signalled = 1;
    const char byte = char(number);
    // write may change errno, which the interrupted code can still be reading.
    const int savedErrno = errno;
    [[maybe_unused]] const ssize_t written = ::write(wakePipe[1], &byte, 1);
    errno = savedErrno;
}

void setHandler(void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : quitSignalNumbers)
        ::sigaction(number, &action, nullptr);
}

} // namespace

QuitSignals::QuitSignals(QObject* parent)
    : QObject(parent)
{
    // The pipe is non-blocking so the handler never waits on a full pipe, and close-on-exec keeps
    // its ends out of programs started later.
    if (::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qCWarning(lcApp) << "signals cannot reach the event loop: the pipe did not open";
        return;
    }
    signalled = 0;
    notifier = new QSocketNotifier(wakePipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &QuitSignals::readPipe);
    setHandler(onQuitSignal);
}

QuitSignals::~QuitSignals()
{
    if (!notifier)
        return;
    setHandler(SIG_DFL);
    delete notifier;
    for (int& end : wakePipe) {
        ::close(end);
        end = -1;
    }
}

void QuitSignals::closeOnSignal(QWidget* window)
{
    auto* watcher = new QuitSignals(window);
    connect(watcher, &QuitSignals::quitRequested, window, &QWidget::close);
}

void QuitSignals::readPipe()
{
    char byte = 0;
    if (::read(wakePipe[0], &byte, 1) != 1)
        return;
    // Later bytes stay unread, so quitRequested is emitted only once per instance.
    notifier->setEnabled(false);
    qCDebug(lcApp) << "quitting on signal" << int(byte);
    emit quitRequested();
}
