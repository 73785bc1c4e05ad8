#pragma once

// What the panel benchmarks share: a master on the in-process server and an
// event loop run for a while.

#include "benchevents.h"
#include "charts/qcustomplotform.h"
#include "comm/wrapperlibmodbus.h"

#include <QElapsedTimer>
#include <QPushButton>

#include <cstdint>
#include <functional>
#include <memory>

inline std::shared_ptr<WrapperLibModbus> openBenchMaster(uint16_t port)
{
    auto master = std::make_shared<WrapperLibModbus>();
    if (master->initNet("127.0.0.1", port, 0, QString(), 0) != 0)
        return nullptr;
    master->setTimeout(500);
    return master;
}

// Chart samples per second of a panel once its acquisition runs: the start
// button clicked, the first passes let by, then `runMs` counted.
inline double gatheringRate(QWidget& panel, QCustomPlotForm* chart, int runMs)
{
    int cycles = 0;
    QObject::connect(chart, &QCustomPlotForm::sigOnDataCome, [&] { ++cycles; });
    panel.findChild<QPushButton*>("pushButton_start_gather")->click();
    runEvents(200);
    const int start = cycles;
    QElapsedTimer clock;
    clock.start();
    runEvents(runMs);
    return (cycles - start) * 1000.0 / double(clock.elapsed());
}

// Cycles per second of a bare loop on a master of its own; `cycle` makes one
// cycle's reads and says whether they all succeeded (-1 when one failed).
inline double rawLoopRate(uint16_t port, int runMs, const std::function<bool(ModbusContext*)>& cycle)
{
    const std::shared_ptr<WrapperLibModbus> master = openBenchMaster(port);
    if (!master)
        return -1;
    long cycles = 0;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < runMs) {
        if (!cycle(master->ctx.get()))
            return -1;
        ++cycles;
    }
    return cycles * 1000.0 / double(clock.elapsed());
}
