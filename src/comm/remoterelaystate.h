#pragma once

#include "comm/relayhandover.h"

#include <QMutex>

#include <atomic>

// What a remote worker, its relay and the server share for one module that
// dialled in. It lives on the heap so the worker can hold it while the GUI
// thread adds or removes registry entries.
struct RemoteRelayState
{
    static constexpr int imageSize = 512;

    QMutex mutex; // the module's lock, handed to its remote worker
    quint16 registers[imageSize] = {}; // register image, index 0 = first register moved
    quint8 bits[imageSize] = {}; // coil image, one byte per coil
    // 100 while a relayed transaction is pending; the relay stores 0 (release)
    // after it filled the images, the worker reads it (acquire) before copying.
    // -1: the transaction failed.
    std::atomic<int> busy{100};
    RelayHandOver handOver; // the pending request and its id
};
