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
#include "benchoffscreen.h"
#include "benchpanelloop.h"
#include "benchrounds.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>

#include <cstdio>
#include <memory>

namespace {

constexpr int RunMs = 2000;
constexpr int Rounds = 5;

double panelRate(uint16_t port)
{
    const std::shared_ptr<WrapperLibModbus> master = openBenchMaster(port);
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
        rate = gatheringRate(panel, panel.plotForm, RunMs);
    }
    g_tcpClientBoardMap.clear();
    return rate;
}

double rawRate(uint16_t port)
{
    return rawLoopRate(port, RunMs, [](ModbusContext* ctx) {
        uint16_t words[12];
        uint8_t bits[12];
        for (int address : {0, 12, 24})
            if (modbus_read_bits(ctx, address, 12, bits) != 12)
                return false;
        for (int address : {0, 12, 200})
            if (modbus_read_registers(ctx, address, 12, words) != 12)
                return false;
        return true;
    });
}

} // namespace

int main(int argc, char** argv)
{
    useOffscreenUnlessChosen();
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules("*.debug=false");
    BenchModbusServer server(2048, 64);

    printLoadAverage("before");
    const std::vector<BenchSamples> rates =
        interleavedRounds(Rounds, {[&] { return rawRate(server.port); }, [&] { return panelRate(server.port); }});
    printf("six reads of 12 a cycle on loopback TCP; %d interleaved rounds of %d ms\n", Rounds, RunMs);
    printPair("Zemko-41 panel, gathering", rates[1], "raw loop through ModbusContext", rates[0], "cycles/s",
              "(goal >= 0.9)");
    printLoadAverage("after");
    return 0;
}
