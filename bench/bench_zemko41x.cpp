// Temperature-controller poll cycles per second on loopback TCP against the
// in-process libmodbus server, side by side in one run:
// ours: the real panel, offscreen, gathering at interval 0 (six reads a pass:
// coils 0, 12, 24 and holding 0, 12, 200, twelve each), counted by the
// measured-value updates it charted; debug output dropped.
// baseline: a bare loop of the same six reads through ModbusContext.
// Goal: at least 0.9x.

#include "charts/qcustomplotform.h"
#include "comm/registries.h"
#include "comm/wrapperlibmodbus.h"
#include "panels/zemko41x/zemko41x.h"

#include "benchmodbusserver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

constexpr int RunMs = 2000;
constexpr int Rounds = 4;

std::shared_ptr<WrapperLibModbus> openMaster(uint16_t port)
{
    auto master = std::make_shared<WrapperLibModbus>();
    if (master->initNet("127.0.0.1", port, 1000, 0, QString(), 0) != 0)
        return nullptr;
    master->setTimeout(500);
    return master;
}

void runEvents(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

double panelRate(uint16_t port)
{
    const std::shared_ptr<WrapperLibModbus> master = openMaster(port);
    if (!master)
        return -1;
    NetBoardInfo& board = g_tcpClientBoardMap["127.0.0.1_Zemko-41"];
    board.address = "127.0.0.1";
    board.port = port;
    board.master = master;
    double rate = -1;
    {
        Zemko41X panel("127.0.0.1", port, "Zemko-41", "1", nullptr, 0);
        runEvents(500); // the start-up reads
        panel.findChild<QLineEdit*>("lineEdit_interval")->setText("0");
        panel.findChild<QPushButton*>("pushButton_interval_set")->click();
        int cycles = 0;
        QObject::connect(panel.plotForm, &QCustomPlotForm::sigOnDataCome, [&] { ++cycles; });
        panel.findChild<QPushButton*>("pushButton_start_gather")->click();
        runEvents(200); // the interval taken over, the first passes
        const int start = cycles;
        QElapsedTimer clock;
        clock.start();
        runEvents(RunMs);
        rate = (cycles - start) * 1000.0 / double(clock.elapsed());
    }
    g_tcpClientBoardMap.clear();
    return rate;
}

double rawRate(uint16_t port)
{
    const std::shared_ptr<WrapperLibModbus> master = openMaster(port);
    if (!master)
        return -1;
    ModbusContext* ctx = master->ctx.get();
    uint16_t words[12];
    uint8_t bits[12];
    long cycles = 0;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < RunMs) {
        for (int address : {0, 12, 24})
            if (modbus_read_bits(ctx, address, 12, bits) != 12)
                return -1;
        for (int address : {0, 12, 200})
            if (modbus_read_registers(ctx, address, 12, words) != 12)
                return -1;
        ++cycles;
    }
    return cycles * 1000.0 / double(clock.elapsed());
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules("*.debug=false");
    BenchModbusServer server(2048, 64);

    // Rounds interleave both loops so that load from elsewhere on the machine
    // falls on both alike; the best round of each counts.
    double bestPanel = 0;
    double bestRaw = 0;
    for (int round = 0; round < Rounds; ++round) {
        bestRaw = std::max(bestRaw, rawRate(server.port));
        bestPanel = std::max(bestPanel, panelRate(server.port));
    }
    printf("six reads of 12 a cycle on loopback TCP; best of %d interleaved rounds of %d ms\n", Rounds, RunMs);
    printf("%-36s %9.0f cycles/s\n", "raw loop through ModbusContext", bestRaw);
    printf("%-36s %9.0f cycles/s  %.2fx raw\n", "Zemko-41 panel, gathering", bestPanel, bestPanel / bestRaw);
    return 0;
}
