#pragma once

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <atomic>

// Modbus TCP master on a connection a module dialled in on, for the threads
// that may block: the connection's own thread (identification) and the
// module's worker (relayed transactions), one exchange at a time under its
// lock. Between exchanges no thread reads the connection, so a reply is read
// by the exchange that waits for it: the frame carrying the request's
// transaction id; frames with other ids (late replies to earlier requests)
// are skipped.
class RelaySocket
{
public:
    // Takes over `descriptor`, a connected TCP socket; closed with this object.
    explicit RelaySocket(int descriptor);
    ~RelaySocket();
    RelaySocket(const RelaySocket&) = delete;
    RelaySocket& operator=(const RelaySocket&) = delete;

    // Sends `request` (a frame of tcpRequestFrame) and waits for its reply,
    // at most tcpResponseTimeoutMs. True with the normal reply in `reply`;
    // false on an exception or a reply that does not fit, no reply in time,
    // the connection gone, or an interrupt while `keepWaiting` is cleared.
    // With logFlag 1 the request and the reply go to the packet log under `tag`.
    bool exchange(const QByteArray& request, QByteArray& reply, int logFlag, const QString& tag,
                  const std::atomic<bool>* keepWaiting = nullptr);
    // Wakes an exchange waiting for its reply, so it looks at its keepWaiting.
    void interrupt();
    // Ends the connection: an exchange under way fails, later ones fail at once.
    void shutDown();
    // False once the connection ended; the peer's end is looked for without waiting.
    bool isOpen() const;
    // Blocks until the peer ends the connection or shutDown is called.
    void waitForEnd() const;

    QString peerAddress() const { return address; }
    int peerPort() const { return port; }

private:
    enum class Wait { Ready, TimedOut, Interrupted, Ended };
    bool sendAll(const QByteArray& request);
    // Waits until the connection can be read (or written, with `forWriting`).
    Wait waitFor(bool forWriting, int timeoutMs, const std::atomic<bool>* keepWaiting);
    // Takes the next whole frame out of `input`; false when none is whole yet
    // or the input is lost (`lost` then set).
    bool takeFrame(QByteArray& frame, bool& lost);

    const int descriptor;
    const int wakeDescriptor; // an eventfd that interrupt() writes
    QString address;
    int port = 0;
    std::atomic<bool> ended{false};
    QMutex lock; // one exchange at a time; guards input
    QByteArray input; // bytes received and not yet taken as a whole frame
};
