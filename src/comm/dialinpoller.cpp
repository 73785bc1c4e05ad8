#include "comm/dialinpoller.h"

#include "comm/mbapframe.h"
#include "comm/registertext.h"
#include "comm/relaysocket.h"
#include "comm/tcprequest.h"

#include <utility>
#include <vector>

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

DialInPoller::~DialInPoller()
{
    stopping = true;
    if (wakeUp >= 0)
        eventfd_write(wakeUp, 1);
    if (thread.joinable())
        thread.join();
    for (Arrival* arrival = arrivals.exchange(nullptr); arrival;)
        delete std::exchange(arrival, arrival->next);
    if (epoll >= 0)
        close(epoll);
    if (wakeUp >= 0)
        close(wakeUp);
}

bool DialInPoller::open()
{
    if (epoll < 0)
        epoll = epoll_create1(EPOLL_CLOEXEC);
    if (epoll >= 0 && wakeUp < 0) {
        wakeUp = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (wakeUp >= 0)
            setEvents(epoll, EPOLL_CTL_ADD, wakeUp, EPOLLIN, wakeUpId);
    }
    return epoll >= 0 && wakeUp >= 0;
}

void DialInPoller::watch(quint64 id, std::shared_ptr<RelaySocket> socket)
{
    auto* arrival = new Arrival{id, std::move(socket), arrivals.load()};
    while (!arrivals.compare_exchange_weak(arrival->next, arrival)) {
    }
    // The thread runs only while there are connections. One that has just
    // found none left may be on its way out: the new one joins it first, so
    // that this thread never waits for it.
    if (!threadRunning.exchange(true)) {
        std::thread ending = std::move(thread);
        thread = std::thread([this, ending = std::move(ending)]() mutable {
            if (ending.joinable())
                ending.join();
            run();
        });
    }
    eventfd_write(wakeUp, 1);
}

bool DialInPoller::keepRunning()
{
    if (stopping)
        return false;
    if (!watched.empty() || arrivals.load())
        return true;
    // An arrival handed over while this thread was seen running is taken
    // after all; one handed over after the flag went down starts a thread of
    // its own.
    threadRunning = false;
    return arrivals.load() && !threadRunning.exchange(true);
}

void DialInPoller::run()
{
    epoll_event events[64];
    while (keepRunning()) {
        takeArrivals();
        expire();
        const int n = epoll_wait(epoll, events, 64, nextTimeoutMs());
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
    // Newest first as handed over; served oldest first.
    std::vector<std::unique_ptr<Arrival>> taken;
    for (Arrival* arrival = arrivals.exchange(nullptr); arrival; arrival = arrival->next)
        taken.emplace_back(arrival);
    for (auto arrival = taken.rbegin(); arrival != taken.rend(); ++arrival) {
        const quint64 id = (*arrival)->id;
        Watched& entry = watched[id];
        entry.socket = std::move((*arrival)->socket);
        setEvents(epoll, EPOLL_CTL_ADD, entry.socket->descriptor(), EPOLLIN | EPOLLRDHUP, id);
        ask(id, entry, Stage::BoardName, boardNameRegister);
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
