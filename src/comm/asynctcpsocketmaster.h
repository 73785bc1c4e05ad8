#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class QTcpSocket;

// The socket master of tcpsocketmaster.h without waits, for the thread that
// owns the socket (the GUI thread for the modules that dialled in): a request
// is sent and the call returns; the reply is taken from the socket's input as
// it arrives. One exchange at a time: a reply is the one carrying the request's
// transaction id, replies to earlier requests are skipped, and an exchange
// that gets no reply within tcpResponseTimeoutMs fails.
class AsyncTcpSocketMaster : public QObject
{
    Q_OBJECT
public:
    // Called once per exchange, in the socket's thread: true with the normal
    // reply to the request, false when it failed (no reply in time, an
    // exception or a reply that does not fit, the connection gone, or a newer
    // exchange started in its place).
    using Done = std::function<void(bool ok, const QByteArray& reply)>;

    // The master of `socket`, made on first use; it goes with the socket.
    static AsyncTcpSocketMaster* of(QTcpSocket* socket);

    // Sends `request` (a frame of tcpRequestFrame) and returns. With logFlag 1
    // the request and the reply go to the packet log under `tag`. A request
    // that cannot be written fails before this returns, without rows.
    void exchange(const QByteArray& request, int logFlag, const QString& tag, Done done);

private:
    explicit AsyncTcpSocketMaster(QTcpSocket* socket);
    void takeInput();
    void timedOut();
    // Ends the exchange under way, if any, with `reply` (what came of it).
    void finish(bool ok, const QByteArray& reply);

    struct Exchange
    {
        QByteArray request;
        int logFlag = 0;
        QString tag;
        Done done;
    };

    QTcpSocket* socket;
    QByteArray input; // bytes read and not yet taken as a whole frame
    std::unique_ptr<Exchange> current;
    QTimer deadline;
};
