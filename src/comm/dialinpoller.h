#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QString>

#include <atomic>
#include <map>
#include <memory>
#include <thread>

class RelaySocket;

// Serves every connection modules dialled in on to one server, on one thread
// of its own however many there are (and none while there are none): reads each module's board name and user
// id without waiting on any one of them, then watches for the connection's
// end. Relayed transactions never pass here; the panels' workers make them
// on the connection itself. The signals come from the poller's thread.
class DialInPoller : public QObject
{
    Q_OBJECT
public:
    DialInPoller() = default;
    // Ends the thread; the connections themselves stay as they are.
    ~DialInPoller() override;

    // Makes the poller's own descriptors, unless it has them already; false,
    // with errno set, when the system had none to give.
    bool open();
    // Identifies the module on `socket`, then watches for the connection's
    // end. Needs open(). Never waits: the arrival is handed over without a
    // lock, and a thread that has ended is joined by the next one.
    void watch(quint64 id, std::shared_ptr<RelaySocket> socket);

signals:
    // The board name was read; the user id is empty when it could not be.
    // Never sent for a connection whose board name could not be read, nor
    // for one that ended before its user id was read.
    void identified(quint64 id, QString boardName, QString userId);
    // The connection ended (the peer's end or shutDown); the last signal of `id`.
    void ended(quint64 id);

private:
    enum class Stage { BoardName, UserId, Watching };
    struct Watched
    {
        std::shared_ptr<RelaySocket> socket;
        Stage stage = Stage::BoardName;
        QByteArray request;
        QDeadlineTimer deadline;
        QString boardName;
    };

    // Handed from the GUI thread to the poller's, newest first.
    struct Arrival
    {
        quint64 id;
        std::shared_ptr<RelaySocket> socket;
        Arrival* next;
    };

    void run();
    // False when the thread is to end: stopping, or nothing left to serve.
    bool keepRunning();
    void takeArrivals();
    void ask(quint64 id, Watched& watched, Stage stage, int firstRegister);
    void collect(quint64 id, Watched& watched, bool timeUp);
    void answered(quint64 id, Watched& watched, bool normal, const QByteArray& reply);
    void watchEnd(quint64 id, Watched& watched);
    int nextTimeoutMs() const;
    void expire();

    int epoll = -1;
    int wakeUp = -1; // an eventfd: arrivals or the end of the thread
    std::atomic<Arrival*> arrivals{nullptr};
    std::atomic<bool> stopping{false};
    std::atomic<bool> threadRunning{false};
    std::map<quint64, Watched> watched; // the poller's thread only
    std::thread thread; // the GUI thread only
};
