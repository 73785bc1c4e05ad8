#pragma once

// Module simulators for benchmarks that open panels in the real main window,
// one per module on a loopback address of its own.

#include "fakemodule.h"
#include "modbuspeer.h"

#include <QJsonObject>
#include <QStringList>

#include <cstdio>
#include <memory>
#include <vector>

struct BenchModule
{
    const char* model;
    const char* map; // under tests/peers/maps/
};

// Starts a TCP simulator per module into peers; the panels' targets
// ("model@address:port"), empty when one did not start.
inline QStringList startSimulators(const std::vector<BenchModule>& modules,
                                   std::vector<std::unique_ptr<ModbusPeer>>& peers)
{
    QStringList targets;
    for (const BenchModule& module : modules) {
        peers.push_back(std::make_unique<ModbusPeer>());
        const QString address = uniqueLoopbackAddress();
        if (!peers.back()->start("tcp", {{"1", QJsonObject{{"map", module.map}}}}, {}, address)) {
            std::fprintf(stderr, "the simulator for %s did not start\n", module.model);
            return {};
        }
        targets << QString("%1@%2:%3").arg(module.model, address).arg(peers.back()->port());
    }
    return targets;
}

// The program's arguments after its name.
inline QStringList benchArguments(int argc, char** argv)
{
    QStringList list;
    for (int i = 1; i < argc; ++i)
        list << QString::fromLocal8Bit(argv[i]);
    return list;
}
