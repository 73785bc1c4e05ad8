// Zemko-63 panel, side by side in one run:
// 1. Poll cycles per second on loopback TCP against the in-process libmodbus
//    server: the real panel gathering ("2_1" 8 inputs, "3_49" 16 registers,
//    "3_81" 8 registers) with its worker's interval 0, counted by its chart
//    samples, against a bare loop of the same three reads on the same kind of
//    context. Goal: at least 0.9x.
// 2. GUI cost of one pass's reports and one refresh tick of a full panel
//    (CSV on, chart replot excluded) against setting the same 16 edit texts
//    in a bare widget. Goal: at most 1.5x.

#include "app/globals.h"
#include "charts/qcustomplotform.h"
#include "comm/registries.h"
#include "comm/wrapperlibmodbus.h"
#include "panels/registermap/registermapthread.h"
#include "panels/zemko63/zemko63.h"

#include "benchmodbusserver.h"
#include "benchoffscreen.h"
#include "benchpanelloop.h"
#include "benchregisterread.h"
#include "benchrounds.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>

namespace {

constexpr int RunMs = 1200;
constexpr int Rounds = 5;
// A pass is three loopback round trips, whose time varies round by round
// with where the scheduler puts the threads: more rounds steady the medians.
constexpr int PollRounds = 11;
constexpr int GuiPasses = 20000;

// The panel with what a benchmark needs that a user cannot do: a worker
// interval of 0, formats taken as read and reads stored without a worker.
class BenchPanel : public Zemko63
{
public:
    using Zemko63::Zemko63;

    void pollWithoutPause()
    {
        worker->setPollInterval(0);
        querySetup(linkMode, 700);
    }
    void takeFormatsAsRead()
    {
        for (const char* key : {"3_281", "3_1053", "3_1055", "2_1", "1_1", "3_49", "3_81"}) {
            RegisterItem& entry = item(key);
            QMutexLocker lock(&entry.bufferMutex);
            entry.transferred = true;
        }
    }
    template<typename Value>
    void storeRead(const QString& key, Value value)
    {
        storeBenchRead(item(key), value);
    }
};

double panelRate(uint16_t port)
{
    const std::shared_ptr<WrapperLibModbus> master = openBenchMaster(port);
    if (!master)
        return -1;
    g_tcpClientBoardMap["127.0.0.1_Zemko-63"].master = master;
    double rate = -1;
    {
        BenchPanel panel("127.0.0.1", port, "Zemko-63", "1", nullptr, 0);
        runEvents(700); // the first reads
        panel.pollWithoutPause();
        rate = gatheringRate(panel, panel.findChild<QCustomPlotForm*>(), RunMs);
    }
    g_tcpClientBoardMap.clear();
    return rate;
}

double rawRate(uint16_t port)
{
    return rawLoopRate(port, RunMs, [](ModbusContext* ctx) {
        uint16_t words[16];
        uint8_t bits[8];
        return modbus_read_input_bits(ctx, 0, 8, bits) == 8 && modbus_read_registers(ctx, 48, 16, words) == 16
            && modbus_read_registers(ctx, 80, 8, words) == 8;
    });
}

// Live values that move every pass, as on a running module: AI words in
// thousandths (16-bit unsigned, conversion off) and DI counts.
quint16 liveAiWord(int pass, int channel)
{
    return quint16(pass * 7 + channel * 131);
}

quint16 liveCount(int pass, int channel)
{
    return quint16(pass + channel);
}

// Microseconds per pass of reports and refresh tick.
double panelGuiCost(const QString& folder)
{
    BenchPanel panel("127.0.0.1", 1, "Zemko-63", "1", nullptr, 0); // no record: no worker
    panel.takeFormatsAsRead();
    panel.findChild<QLineEdit*>("lineEdit_csv_path")->setText(folder);
    panel.findChild<QCheckBox*>("checkBox_save_csv")->setChecked(true);
    panel.findChild<QPushButton*>("pushButton_start_gather")->click();
    QElapsedTimer clock;
    clock.start();
    for (int pass = 0; pass < GuiPasses; ++pass) {
        panel.storeRead("3_49", [pass](int i) { return i % 2 == 0 ? liveAiWord(pass, i / 2) : 0; });
        panel.storeRead("3_81", [pass](int n) { return liveCount(pass, n); });
        panel.slotOnUpdateBoard(QString(), 1, 1, 2);
        panel.slotOnUpdateBoard(QString(), 1, 49, 3);
        panel.slotOnUpdateBoard(QString(), 1, 81, 3);
        panel.slotRefreshValue();
    }
    return clock.nsecsElapsed() / 1000.0 / GuiPasses;
}

// The 16 texts of a refresh tick, formatted from the same numbers.
double bareGuiCost()
{
    QWidget widget;
    auto* layout = new QVBoxLayout(&widget);
    QList<QLineEdit*> edits;
    for (int i = 0; i < 16; ++i) {
        edits << new QLineEdit(&widget);
        layout->addWidget(edits.last());
    }
    QElapsedTimer clock;
    clock.start();
    for (int pass = 0; pass < GuiPasses; ++pass) {
        for (int n = 0; n < 8; ++n) {
            edits[n]->setText(QString::asprintf("%.3f", double(float(liveAiWord(pass, n) / 1000.0))));
            edits[8 + n]->setText(QString::number(liveCount(pass, n)));
        }
    }
    return clock.nsecsElapsed() / 1000.0 / GuiPasses;
}

} // namespace

int main(int argc, char** argv)
{
    useOffscreenUnlessChosen();
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules("*.debug=false");
    fillBaudRateAndModelTables();
    BenchModbusServer server(2048, 64, 64);
    QTemporaryDir folder;

    printLoadAverage("before");
    const std::vector<BenchSamples> rates =
        interleavedRounds(PollRounds, {[&] { return rawRate(server.port); }, [&] { return panelRate(server.port); }});
    printf("poll cycle: 8 inputs, 16 and 8 registers on loopback TCP; %d interleaved rounds of %d ms\n", PollRounds,
           RunMs);
    printPair("Zemko-63 panel, gathering", rates[1], "raw loop through ModbusContext", rates[0], "cycles/s",
              "(goal >= 0.9)");

    const std::vector<BenchSamples> gui =
        interleavedRounds(Rounds, {bareGuiCost, [&] { return panelGuiCost(folder.path()); }});
    printf("GUI cost of one pass's reports and a refresh tick; %d interleaved rounds of %d passes\n", Rounds,
           GuiPasses);
    printPair("Zemko-63 panel, CSV on", gui[1], "16 edit texts in a bare widget", gui[0], "us", "(goal <= 1.5)");
    printLoadAverage("after");
    return 0;
}
