#pragma once

#include <QHostAddress>
#include <QObject>
#include <QSocketNotifier>
#include <QTcpServer>

#include <memory>

// A listener that hands each accepted connection over as its descriptor, for
// a poller outside the event loop (DialInPoller). It accepts by itself, so
// that running out of descriptors pauses it (acceptFailed) instead of waking
// it over and over; resume() has it accept again.
class DialInListener : public QObject
{
    Q_OBJECT
public:
    bool listen(const QHostAddress& address, quint16 port);
    void close();
    bool isListening() const { return server.isListening(); }
    QString errorString() const { return server.errorString(); }
    void resume();

signals:
    void descriptorAccepted(int descriptor);
    // Accepting paused; `error` is the system's errno.
    void acceptFailed(int error);

private:
    void acceptPending();

    QTcpServer server; // binds and listens; its own accepting stays paused
    std::unique_ptr<QSocketNotifier> pending;
};
