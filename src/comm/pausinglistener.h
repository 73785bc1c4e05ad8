#pragma once

#include <QHostAddress>
#include <QObject>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTimer>

#include <memory>

// A listener that hands each accepted connection over as its descriptor. It
// accepts by itself, so that a failed accept (no descriptor free, most
// likely) pauses it instead of waking it over and over: it accepts again once
// a descriptor is freed (descriptorFreed) or after a short while. Descriptors
// free up one by one, so a shortage comes and goes many times: it is logged
// once a start.
class PausingListener : public QObject
{
    Q_OBJECT
public:
    // `ownerName` names the listener in the log.
    explicit PausingListener(const char* ownerName);
    ~PausingListener() override;

    bool listen(const QHostAddress& address, quint16 port);
    void close();
    bool isListening() const { return server.isListening(); }
    QString errorString() const { return server.errorString(); }

    // A connection of the process ended: every paused listener accepts again.
    static void descriptorFreed();

signals:
    void descriptorAccepted(int descriptor);
    // Accepting paused; `error` is the system's errno. A slot may make room
    // (close a connection) for the connection waiting.
    void acceptFailed(int error);

private:
    void acceptPending();
    void resume();

    const char* const owner;
    QTcpServer server; // binds and listens; its own accepting stays paused
    std::unique_ptr<QSocketNotifier> pending;
    QTimer retry;
    bool failureTold = false;
};
