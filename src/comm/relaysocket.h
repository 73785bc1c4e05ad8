#pragma once

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <atomic>

// Modbus TCP master on a connection a module dialled in on, one exchange at a
// time under its lock. Each exchange starts clean: what is waiting on the
// connection is dropped before the request leaves, and a frame still
// incomplete at the response time-out is dropped with its exchange. Frames
// carrying another transaction id than the request's (late replies to
// earlier requests) are skipped.
//
// The module's worker uses exchange(), which waits; the server identifies the
// module with sendRequest() and collectReply(), which never wait, from a
// poller that serves every connection on one thread.
class RelaySocket
{
public:
    enum class Reply { Pending, Normal, Failed };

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
    // Drops what is waiting and sends `request` without waiting; false when
    // it did not leave whole at once.
    bool sendRequest(const QByteArray& request);
    // Reads what has arrived, without waiting, and looks for the reply to
    // `request`: Normal with it in `reply`, Failed on an exception, a frame
    // that does not fit or the connection's end, else Pending.
    Reply collectReply(const QByteArray& request, QByteArray& reply);
    // Drops a reply still incomplete, once its time is up.
    void dropInput();

    // Wakes an exchange waiting with a keepWaiting, so it looks at it again.
    void interrupt();
    // Ends the connection: an exchange under way fails, later ones fail at once.
    void shutDown();
    // False once the connection ended; the peer's end is looked for without waiting.
    bool isOpen() const;
    // For a poller that watches the connection's end; owned by this object.
    int descriptor() const { return socket; }

    QString peerAddress() const { return address; }
    int peerPort() const { return port; }

private:
    enum class Wait { Ready, TimedOut, Interrupted, Ended };
    void discardWaiting();
    bool sendAll(const QByteArray& request, int timeoutMs, const std::atomic<bool>* keepWaiting);
    // One read of what has arrived into `input`; false once the connection ended.
    bool receiveArrived();
    // Takes the reply to `request` out of `input`, skipping other frames.
    Reply takeReply(const QByteArray& request, QByteArray& reply);
    // Waits until the connection can be read (or written, with `forWriting`).
    Wait waitFor(bool forWriting, int timeoutMs, const std::atomic<bool>* keepWaiting);
    int wakeDescriptor();

    const int socket;
    // An eventfd that interrupt() writes, made for the first exchange that
    // can be interrupted: an idle connection costs one descriptor.
    std::atomic<int> wake{-1};
    QString address;
    int port = 0;
    std::atomic<bool> ended{false};
    QMutex lock; // one exchange at a time; guards input
    QByteArray input; // bytes received and not yet taken as a whole frame
};
