/*
 * Carries Modbus reads and writes to a module over the connection its server lent to a
 * RemoteRelayState. Each call builds a request frame, exchanges it on the lent RelaySocket and,
 * for reads, decodes the reply into the caller's buffer. relayTransfers packs these calls into the
 * worker's RegisterTransfers.
 */
#include "comm/remoterelay.h"

#include "comm/mbapframe.h"
#include "comm/relaysocket.h"
#include "comm/tcprequest.h"

#include <QMutexLocker>

namespace {

// Copies the shared pointer under the state's lock, so the socket stays alive through an exchange
// even if the server meanwhile lends another one or none.
std::shared_ptr<RelaySocket> lentSocket(RemoteRelayState& state)
{
    QMutexLocker locker(&state.lock);
    return state.socket;
}

// The request's reply in `reply`; false when the transaction failed.
bool relayed(RemoteRelayState& state, const QByteArray& request, const RelayCall& call, QByteArray& reply)
{
    const std::shared_ptr<RelaySocket> socket = lentSocket(state);
    // A null socket, meaning no connection is lent, fails without sending anything.
    return socket && socket->exchange(request, reply, call.logFlag, call.tag, call.keepWaiting);
}

int readBitsOf(int function, RemoteRelayState& state, int addr, int nb, quint8* destination, const RelayCall& call)
{
    QByteArray reply;
    if (!relayed(state, tcpRequestFrame(function, addr, nb), call, reply))
        return -1;
    decodeBits(reply, nb, destination);
    return nb;
}

int written(RemoteRelayState& state, const QByteArray& request, int nb, const RelayCall& call)
{
    QByteArray reply;
    return relayed(state, request, call, reply) ? nb : -1;
}

} // namespace

int relayReadRegisters(RemoteRelayState& state, int addr, int nb, quint16* destination, const RelayCall& call)
{
    QByteArray reply;
    if (!relayed(state, tcpRequestFrame(3, addr, nb), call, reply))
        return -1;
    decodeRegisters(reply, nb, destination);
    return nb;
}

int relayWriteRegisters(RemoteRelayState& state, int addr, int nb, const quint16* values, const RelayCall& call)
{
    return written(state, tcpRequestFrame(16, addr, nb, values), nb, call);
}

int relayReadBits(RemoteRelayState& state, int addr, int nb, quint8* destination, const RelayCall& call)
{
    return readBitsOf(1, state, addr, nb, destination, call);
}

int relayWriteBits(RemoteRelayState& state, int addr, int nb, const quint8* values, const RelayCall& call)
{
    // Function 15 writes coils: the bit values go in the fifth argument, with no register values.
    return written(state, tcpRequestFrame(15, addr, nb, nullptr, values), nb, call);
}

int relayReadInputBits(RemoteRelayState& state, int addr, int nb, quint8* destination, const RelayCall& call)
{
    return readBitsOf(2, state, addr, nb, destination, call);
}

RegisterTransfers relayTransfers(RemoteRelayState& state, const std::function<RelayCall()>& call)
{
    RegisterTransfers t;
    // Each lambda calls `call` afresh at every transfer, so a changed log flag or tag applies from
    // the next transfer. `state` is captured by reference and must outlive the returned transfers.
    t.readRegisters = [&state, call](int start, int count, quint16* values) {
        return relayReadRegisters(state, start, count, values, call());
    };
    t.writeRegisters = [&state, call](int start, int count, const quint16* values) {
        return relayWriteRegisters(state, start, count, values, call());
    };
    t.readBits = [&state, call](int start, int count, quint8* bits) {
        return relayReadBits(state, start, count, bits, call());
    };
    t.readInputBits = [&state, call](int start, int count, quint8* bits) {
        return relayReadInputBits(state, start, count, bits, call());
    };
    t.writeBits = [&state, call](int start, int count, const quint8* bits) {
        return relayWriteBits(state, start, count, bits, call());
    };
    return t;
}

void wakeRelayWaiters(RemoteRelayState& state)
{
    // Without a lent socket there is no exchange to wake.
    if (const std::shared_ptr<RelaySocket> socket = lentSocket(state))
        socket->interrupt();
}

void lendRelaySocket(RemoteRelayState& state, std::shared_ptr<RelaySocket> socket)
{
    QMutexLocker locker(&state.lock);
    // An exchange that already holds the old socket finishes on it; later transactions use the new
    // one.
    state.socket = std::move(socket);
}
