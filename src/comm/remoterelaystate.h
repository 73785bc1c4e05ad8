#pragma once

#include <QMutex>

#include <memory>

class RelaySocket;

// What a remote worker and the server share for one module that dialled in:
// the connection the server lent to the module. It lives on the heap so the
// worker can hold it while the GUI thread adds or removes registry entries.
struct RemoteRelayState
{
    QMutex lock; // guards socket
    std::shared_ptr<RelaySocket> socket; // null while the module has no connection
};
