#pragma once

#include "comm/remoterelaystate.h"
#include "comm/tcpsocketmaster.h"

#include <atomic>

#include <functional>

// The remote relay of a module that dialled in to a TcpServer. The module's
// worker posts a request into the module's RemoteRelayState, asks the relay
// to serve it (serveRelayRequest, on the connection the server lent to the
// state, in the worker's own thread) and waits until the relay has set the
// busy word. Each request carries its own id and data; a request the worker
// gave up on is dropped by the relay.

enum RelayFunction {
    RelayReadRegisters = 0,
    RelayWriteRegisters = 1,
    RelayReadBits = 2,
    RelayWriteBits = 3,
    RelayReadInputBits = 4 // discrete inputs, Modbus function 2
};

// How long a worker waits for its relayed transaction: the response
// time-out, plus a margin.
constexpr int relayWaitMs = tcpResponseTimeoutMs + 500;

struct RelayWait
{
    // When set, clearing it and then calling wakeRelayWaiters ends the wait
    // early (a worker being stopped).
    const std::atomic<bool>* keepWaiting = nullptr;
    int timeoutMs = relayWaitMs;
};

// Worker side. Posts one request of nb values (1 to 512), calls askRelay
// (which serves it with serveRelayRequest), then waits until the relay
// completes the request or the wait ends. Returns nb, or -1 when the relay
// reported a failure or did not answer in time.
int relayReadRegisters(RemoteRelayState& state, int addr, int nb, quint16* destination,
                       const std::function<void()>& askRelay, const RelayWait& wait = RelayWait());
int relayWriteRegisters(RemoteRelayState& state, int addr, int nb, const quint16* values,
                        const std::function<void()>& askRelay, const RelayWait& wait = RelayWait());
int relayReadBits(RemoteRelayState& state, int addr, int nb, quint8* destination,
                  const std::function<void()>& askRelay, const RelayWait& wait = RelayWait());
int relayWriteBits(RemoteRelayState& state, int addr, int nb, const quint8* values,
                   const std::function<void()>& askRelay, const RelayWait& wait = RelayWait());
int relayReadInputBits(RemoteRelayState& state, int addr, int nb, quint8* destination,
                       const std::function<void()>& askRelay, const RelayWait& wait = RelayWait());
// Wakes the workers waiting on this state, or on a reply over its lent
// connection, so they look at keepWaiting again.
void wakeRelayWaiters(RemoteRelayState& state);

// Relay side: one request with copies of its data, taken out of the hand-over.
struct RelayRequest
{
    quint32 id = 0;
    int funcType = -1;
    int addr = 0;
    int nb = 0;
    quint16 registers[RemoteRelayState::imageSize] = {};
    quint8 bits[RemoteRelayState::imageSize] = {};
};

// Takes the posted request when it is the one described (function, address,
// count); false when nothing matching waits.
bool takeRelayRequest(RemoteRelayState& state, int funcType, int addr, int nb,
                      RelayRequest& request);
// Completes a taken request: values read go to the images and the busy word
// becomes 0, or -1 on failure; nothing happens when the worker gave up on it.
void finishRelayRequest(RemoteRelayState& state, const RelayRequest& request, bool succeeded);

// Server side: lends the module's connection to its relay (null: none).
void lendRelaySocket(RemoteRelayState& state, std::shared_ptr<RelaySocket> socket);
// Serves the posted request described by (funcType, addr, nb) on the lent
// connection and completes it; a module without a connection fails at once.
// Runs in the thread that calls it (the worker's), waiting for the reply at
// most the response time-out, or until woken with keepWaiting cleared. With
// logFlag 1 the frames go to the packet log under `tag`.
void serveRelayRequest(RemoteRelayState& state, int funcType, int addr, int nb, int logFlag,
                       const QString& tag, const std::atomic<bool>* keepWaiting = nullptr);
