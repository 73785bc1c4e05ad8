#pragma once

#include <QMutex>
#include <QWaitCondition>

#include <memory>

class RelaySocket;

// The request a remote worker has handed to the relay (see remoterelay.h).
// Every request gets an id of its own; the relay completes a request only
// while it is still the one its worker waits for, so an answer that comes
// after the worker gave up never lands in the next request.
struct RelayHandOver
{
    QMutex lock; // guards these fields and the images of RemoteRelayState
    QWaitCondition answered; // the busy word was set, or a waiting worker is stopped
    quint32 lastId = 0; // ids handed out so far
    quint32 currentId = 0; // the request the worker waits for; 0 none
    bool posted = false; // handed over and not yet taken by the relay
    int funcType = -1;
    int addr = 0;
    int nb = 0;
    // The connection the server lent to this module; null while it has none.
    std::shared_ptr<RelaySocket> socket;
};
