#pragma once

#include "comm/registeritem.h"
#include "comm/remoterelaystate.h"
#include "comm/tcprequest.h"

#include <QString>

#include <atomic>
#include <functional>

// The remote relay of a module that dialled in to a TcpServer. The server
// lends the module's connection to its RemoteRelayState; the module's worker
// makes each transaction itself, in its own thread: it takes the lent
// connection under the state's small lock, exchanges its request and the
// reply on it (RelaySocket, which skips late replies by transaction id) and
// decodes the reply into its own buffer, waiting at most tcpResponseTimeoutMs
// for it. A module without a connection fails at once.

// How one transaction goes: with logFlag 1 the packet rows go to the log
// under `tag`; clearing keepWaiting and calling wakeRelayWaiters ends a wait
// for the reply (a worker being stopped).
struct RelayCall
{
    int logFlag = 0;
    QString tag;
    const std::atomic<bool>* keepWaiting = nullptr;
};

// Each returns nb, or -1 when the transaction failed (the caller's buffer
// then untouched). Counts beyond the request frames' limits (tcprequest.h) fail.
int relayReadRegisters(RemoteRelayState& state, int addr, int nb, quint16* destination,
                       const RelayCall& call = RelayCall());
int relayWriteRegisters(RemoteRelayState& state, int addr, int nb, const quint16* values,
                        const RelayCall& call = RelayCall());
int relayReadBits(RemoteRelayState& state, int addr, int nb, quint8* destination,
                  const RelayCall& call = RelayCall());
int relayWriteBits(RemoteRelayState& state, int addr, int nb, const quint8* values,
                   const RelayCall& call = RelayCall());
// Discrete inputs, Modbus function 2.
int relayReadInputBits(RemoteRelayState& state, int addr, int nb, quint8* destination,
                       const RelayCall& call = RelayCall());

// A worker's transfers through the relay; `call` is asked at each transfer.
RegisterTransfers relayTransfers(RemoteRelayState& state, const std::function<RelayCall()>& call);

// Wakes a worker waiting for a reply on the lent connection, so it looks at
// its keepWaiting again.
void wakeRelayWaiters(RemoteRelayState& state);

// Server side: lends the module's connection to its relay (null: none).
void lendRelaySocket(RemoteRelayState& state, std::shared_ptr<RelaySocket> socket);
