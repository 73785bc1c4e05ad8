#include "comm/dialinpoller.h"

#include "comm/mbapframe.h"
#include "comm/registertext.h"
#include "comm/relaysocket.h"
#include "comm/tcprequest.h"

#include <QMutexLocker>

#include <cerrno>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {
constexpr int boardNameRegister = 2000;
constexpr int userIdRegister = 2016;
constexpr int nameRegisters = 16;
// The id of the poller's own wake-up in the epoll set; connections count from 1.
constexpr quint64 wakeUpId = 0;

QString nameIn(const QByteArray& reply)
{
    quint16 registers[nameRegisters] = {};
    decodeRegisters(reply, nameRegisters, registers);
    return registersToText(registers, nameRegisters);
}

void setEvents(int epoll, int operation, int descriptor, quint32 events, quint64 id)
{
    epoll_event event{};
    event.events = events;
    event.data.u64 = id;
    epoll_ctl(epoll, operation, descriptor, &event);
}
}

DialInPoller::DialInPoller()
    : epoll(epoll_create1(EPOLL_CLOEXEC)), wakeUp(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    setEvents(epoll, EPOLL_CTL_ADD, wakeUp, EPOLLIN, wakeUpId);
}

DialInPoller::~DialInPoller()
{
    {
        QMutexLocker locker(&arrivalLock);
        stopping = true;
    }
    eventfd_write(wakeUp, 1);
    if (thread.joinable())
        thread.join();
    close(epoll);
    close(wakeUp);
}

void DialInPoller::watch(quint64 id, std::shared_ptr<RelaySocket> socket)
{
    {
        QMutexLocker locker(&arrivalLock);
        arrivals.emplace_back(id, std::move(socket));
        // The thread runs only while there are connections; one that has
        // just found none left is already on its way out.
        if (!threadRunning) {
            if (thread.joinable())
                thread.join();
            threadRunning = true;
            thread = std::thread(&DialInPoller::run, this);
        }
    }
    eventfd_write(wakeUp, 1);
}

void DialInPoller::run()
{
    epoll_event events[64];
    for (;;) {
        {
            QMutexLocker locker(&arrivalLock);
            if (stopping || (watched.empty() && arrivals.empty())) {
                threadRunning = false;
                return;
            }
        }
        takeArrivals();
        expire();
        const int n = epoll_wait(epoll, events, 64, nextTimeoutMs());
        // Without its epoll set (no descriptor was free for it) the poller
        // can serve nothing; it ends rather than spin.
        if (n < 0 && errno != EINTR) {
            QMutexLocker locker(&arrivalLock);
            threadRunning = false;
            return;
        }
        for (int i = 0; i < n; ++i) {
            const quint64 id = events[i].data.u64;
            if (id == wakeUpId) {
                eventfd_t count;
                eventfd_read(wakeUp, &count);
                continue;
            }
            const auto found = watched.find(id);
            if (found == watched.end())
                continue;
            if (found->second.stage == Stage::Watching) {
                // Only the end is asked for once identified: the worker's
                // replies do not wake this thread.
                epoll_ctl(epoll, EPOLL_CTL_DEL, found->second.socket->descriptor(), nullptr);
                watched.erase(found);
                emit ended(id);
            } else {
                collect(id, found->second, false);
            }
        }
    }
}

void DialInPoller::takeArrivals()
{
    std::vector<std::pair<quint64, std::shared_ptr<RelaySocket>>> taken;
    {
        QMutexLocker locker(&arrivalLock);
        taken.swap(arrivals);
    }
    for (auto& arrival : taken) {
        Watched& entry = watched[arrival.first];
        entry.socket = std::move(arrival.second);
        setEvents(epoll, EPOLL_CTL_ADD, entry.socket->descriptor(), EPOLLIN | EPOLLRDHUP, arrival.first);
        ask(arrival.first, entry, Stage::BoardName, boardNameRegister);
    }
}

void DialInPoller::ask(quint64 id, Watched& entry, Stage stage, int firstRegister)
{
    entry.stage = stage;
    entry.request = tcpRequestFrame(3, firstRegister, nameRegisters);
    entry.deadline = QDeadlineTimer(tcpResponseTimeoutMs, Qt::PreciseTimer);
    if (!entry.socket->sendRequest(entry.request))
        answered(id, entry, false, QByteArray());
}

void DialInPoller::collect(quint64 id, Watched& entry, bool timeUp)
{
    QByteArray reply;
    const RelaySocket::Reply outcome = entry.socket->collectReply(entry.request, reply);
    if (outcome == RelaySocket::Reply::Pending && !timeUp)
        return;
    if (outcome == RelaySocket::Reply::Pending)
        entry.socket->dropInput();
    answered(id, entry, outcome == RelaySocket::Reply::Normal, reply);
}

void DialInPoller::answered(quint64 id, Watched& entry, bool normal, const QByteArray& reply)
{
    if (entry.stage == Stage::BoardName && normal) {
        entry.boardName = nameIn(reply);
        ask(id, entry, Stage::UserId, userIdRegister);
        return;
    }
    // A connection that cannot tell its board name is no module: it stays
    // open, unregistered, until its end. One that ended before it told its
    // user id is gone already and is not listed either; a live one that
    // refused the read or let it time out is, without a user id.
    if (entry.stage == Stage::UserId && (normal || entry.socket->isOpen()))
        emit identified(id, entry.boardName, normal ? nameIn(reply) : QString());
    watchEnd(id, entry);
}

void DialInPoller::watchEnd(quint64 id, Watched& entry)
{
    entry.stage = Stage::Watching;
    entry.request.clear();
    entry.boardName.clear();
    setEvents(epoll, EPOLL_CTL_MOD, entry.socket->descriptor(), EPOLLRDHUP, id);
}

int DialInPoller::nextTimeoutMs() const
{
    qint64 soonest = -1;
    for (const auto& entry : watched) {
        if (entry.second.stage == Stage::Watching)
            continue;
        const qint64 left = entry.second.deadline.remainingTime();
        if (soonest < 0 || left < soonest)
            soonest = left;
    }
    return int(soonest);
}

void DialInPoller::expire()
{
    std::vector<quint64> due;
    for (const auto& entry : watched) {
        if (entry.second.stage != Stage::Watching && entry.second.deadline.hasExpired())
            due.push_back(entry.first);
    }
    // One last look at each: a reply that came in time counts even when this
    // thread got a core only later.
    for (const quint64 id : due)
        collect(id, watched[id], true);
}
