#include "comm/remoterelay.h"

#include "comm/mbapframe.h"
#include "comm/relaysocket.h"

#include <QMutexLocker>
#include <QDeadlineTimer>

#include <algorithm>

namespace {
constexpr int pending = 100;
constexpr int failed = -1;

// What one worker-side call moves: the values it sends or the buffer it fills.
struct Transfer
{
    const quint16* registersIn = nullptr;
    const quint8* bitsIn = nullptr;
    quint16* registersOut = nullptr;
    quint8* bitsOut = nullptr;
};

int relay(RemoteRelayState& state, int funcType, int addr, int nb, const Transfer& transfer,
          const std::function<void()>& askRelay, const RelayWait& wait)
{
    if (nb <= 0 || nb > RemoteRelayState::imageSize)
        return -1;
    RelayHandOver& handOver = state.handOver;
    quint32 id;
    {
        QMutexLocker locker(&handOver.lock);
        id = ++handOver.lastId;
        if (id == 0)
            id = ++handOver.lastId;
        handOver.currentId = id;
        handOver.posted = true;
        handOver.funcType = funcType;
        handOver.addr = addr;
        handOver.nb = nb;
        std::fill(std::begin(state.registers), std::end(state.registers), 0);
        std::fill(std::begin(state.bits), std::end(state.bits), 0);
        if (transfer.registersIn)
            std::copy(transfer.registersIn, transfer.registersIn + nb, state.registers);
        if (transfer.bitsIn)
            std::copy(transfer.bitsIn, transfer.bitsIn + nb, state.bits);
        state.busy.store(pending, std::memory_order_release);
    }
    askRelay();

    // The relay sets busy and wakes under the lock: no wake-up is missed.
    // Withdrawn under the lock too, so the relay either completed the
    // request before this point or will find it gone.
    QMutexLocker locker(&handOver.lock);
    const QDeadlineTimer deadline(wait.timeoutMs);
    while (state.busy.load(std::memory_order_acquire) == pending && !deadline.hasExpired()
           && (!wait.keepWaiting || wait.keepWaiting->load()))
        handOver.answered.wait(&handOver.lock, deadline);
    if (handOver.currentId == id) {
        handOver.currentId = 0;
        handOver.posted = false;
    }
    if (state.busy.load(std::memory_order_acquire) != 0)
        return -1;
    if (transfer.registersOut)
        std::copy(state.registers, state.registers + nb, transfer.registersOut);
    if (transfer.bitsOut)
        std::copy(state.bits, state.bits + nb, transfer.bitsOut);
    return nb;
}

// The request frame of a relayed transaction, its data from the request's images.
QByteArray relayedFrame(const RelayRequest& request)
{
    switch (request.funcType) {
    case RelayReadRegisters:
        return tcpRequestFrame(3, request.addr, request.nb);
    case RelayWriteRegisters:
        return tcpRequestFrame(16, request.addr, request.nb, request.registers);
    case RelayReadBits:
        return tcpRequestFrame(1, request.addr, request.nb);
    case RelayWriteBits:
        return tcpRequestFrame(15, request.addr, request.nb, nullptr, request.bits);
    case RelayReadInputBits:
        return tcpRequestFrame(2, request.addr, request.nb);
    }
    return QByteArray();
}
}

int relayReadRegisters(RemoteRelayState& state, int addr, int nb, quint16* destination,
                       const std::function<void()>& askRelay, const RelayWait& wait)
{
    Transfer transfer;
    transfer.registersOut = destination;
    return relay(state, RelayReadRegisters, addr, nb, transfer, askRelay, wait);
}

int relayWriteRegisters(RemoteRelayState& state, int addr, int nb, const quint16* values,
                        const std::function<void()>& askRelay, const RelayWait& wait)
{
    Transfer transfer;
    transfer.registersIn = values;
    return relay(state, RelayWriteRegisters, addr, nb, transfer, askRelay, wait);
}

int relayReadBits(RemoteRelayState& state, int addr, int nb, quint8* destination,
                  const std::function<void()>& askRelay, const RelayWait& wait)
{
    Transfer transfer;
    transfer.bitsOut = destination;
    return relay(state, RelayReadBits, addr, nb, transfer, askRelay, wait);
}

int relayWriteBits(RemoteRelayState& state, int addr, int nb, const quint8* values,
                   const std::function<void()>& askRelay, const RelayWait& wait)
{
    Transfer transfer;
    transfer.bitsIn = values;
    return relay(state, RelayWriteBits, addr, nb, transfer, askRelay, wait);
}

int relayReadInputBits(RemoteRelayState& state, int addr, int nb, quint8* destination,
                       const std::function<void()>& askRelay, const RelayWait& wait)
{
    Transfer transfer;
    transfer.bitsOut = destination;
    return relay(state, RelayReadInputBits, addr, nb, transfer, askRelay, wait);
}

bool takeRelayRequest(RemoteRelayState& state, int funcType, int addr, int nb,
                      RelayRequest& request)
{
    RelayHandOver& handOver = state.handOver;
    QMutexLocker locker(&handOver.lock);
    if (!handOver.posted || handOver.funcType != funcType || handOver.addr != addr
        || handOver.nb != nb)
        return false;
    handOver.posted = false;
    request.id = handOver.currentId;
    request.funcType = funcType;
    request.addr = addr;
    request.nb = nb;
    std::copy(std::begin(state.registers), std::end(state.registers), request.registers);
    std::copy(std::begin(state.bits), std::end(state.bits), request.bits);
    return true;
}

void finishRelayRequest(RemoteRelayState& state, const RelayRequest& request, bool succeeded)
{
    QMutexLocker locker(&state.handOver.lock);
    if (state.handOver.currentId != request.id)
        return;
    if (succeeded && request.funcType == RelayReadRegisters)
        std::copy(request.registers, request.registers + request.nb, state.registers);
    if (succeeded && (request.funcType == RelayReadBits || request.funcType == RelayReadInputBits))
        std::copy(request.bits, request.bits + request.nb, state.bits);
    state.busy.store(succeeded ? 0 : failed, std::memory_order_release);
    state.handOver.answered.wakeAll();
}

void wakeRelayWaiters(RemoteRelayState& state)
{
    QMutexLocker locker(&state.handOver.lock);
    state.handOver.answered.wakeAll();
    if (state.handOver.socket)
        state.handOver.socket->interrupt();
}

void lendRelaySocket(RemoteRelayState& state, std::shared_ptr<RelaySocket> socket)
{
    QMutexLocker locker(&state.handOver.lock);
    state.handOver.socket = std::move(socket);
}

void serveRelayRequest(RemoteRelayState& state, int funcType, int addr, int nb, int logFlag,
                       const QString& tag, const std::atomic<bool>* keepWaiting)
{
    RelayRequest request;
    if (!takeRelayRequest(state, funcType, addr, nb, request))
        return;
    std::shared_ptr<RelaySocket> socket;
    {
        QMutexLocker locker(&state.handOver.lock);
        socket = state.handOver.socket;
    }
    QByteArray reply;
    const bool ok = socket && socket->exchange(relayedFrame(request), reply, logFlag, tag, keepWaiting);
    if (ok && funcType == RelayReadRegisters)
        decodeRegisters(reply, nb, request.registers);
    if (ok && (funcType == RelayReadBits || funcType == RelayReadInputBits))
        decodeBits(reply, nb, request.bits);
    finishRelayRequest(state, request, ok);
}
