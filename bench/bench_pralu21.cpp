// Pralu-21 panel figures, each side by side with a baseline in one run.
// Poll cycles: the real panel, offscreen, gathering with CSV on, counts the
// value updates it converted, charted and queued per second; the baseline is
// a bare read loop of the same 24 registers on the same pty with the same
// pause and interval. Once with the module's timing (10 ms pause, 20 ms
// interval), once with both at their minimum. Goal: at least 0.9x.
// Conversion: formatPraluValues for 24 channels (values, maximum, minimum)
// against the same float arithmetic with snprintf and the zero trim on char
// buffers. Goal: at least 0.5x.

#include "benchoffscreen.h"
#include "benchrounds.h"
#include "charts/qcustomplotform.h"
#include "comm/registries.h"
#include "comm/wrapperlibmodbus.h"
#include "modbuspeer.h"
#include "pralupeer.h"
#include "serial/cpralu21.h"
#include "serial/cpralu21thread.h"
#include "serial/praluconversion.h"
#include "serial/praluranges.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMutex>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {

constexpr int RunMs = 2000;
constexpr int Rounds = 5;
const QString Port = "COM3";

double panelRate(int pauseMs, int intervalMs, const QString& csvFolder)
{
    CPralu21 panel(Port, "001", "0021");
    auto* lastCombo = panel.findChild<QComboBox*>("comboBox_23");
    QElapsedTimer ready;
    ready.start();
    while (lastCombo->currentText() != QString::fromUtf8("4 ～ 20 mA") && ready.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    panel.thread()->pauseMs = pauseMs;
    panel.thread()->pollInterval = intervalMs;
    panel.findChild<QLineEdit*>("lineEdit_csv_path")->setText(csvFolder);
    panel.findChild<QCheckBox*>("checkBox_save_csv")->setChecked(true);
    int updates = 0;
    QObject::connect(panel.findChild<QCustomPlotForm*>(), &QCustomPlotForm::sigOnDataCome, [&] { ++updates; });
    panel.findChild<QPushButton*>("pushButton_start_gather")->click();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < RunMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const double rate = updates * 1000.0 / clock.elapsed();
    panel.findChild<QPushButton*>("pushButton_start_gather")->click();
    return rate;
}

double rawRate(WrapperLibModbus& master, int pauseMs, int intervalMs)
{
    std::atomic<bool> running{true};
    int reads = 0;
    QElapsedTimer clock;
    clock.start();
    std::thread loop([&] {
        quint16 words[24];
        ModbusContext* ctx = master.ctx.get();
        while (running) {
            master.mutex->lock();
            modbus_set_slave(ctx, 1);
            if (modbus_read_registers(ctx, 0, 24, words) == 24)
                ++reads;
            QThread::msleep(ulong(pauseMs));
            master.mutex->unlock();
            QThread::msleep(ulong(intervalMs));
        }
    });
    // The simulator's request log is read by this thread's event loop; a
    // full pipe would stall the simulator.
    while (clock.elapsed() < RunMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    running = false;
    loop.join();
    return reads * 1000.0 / clock.elapsed();
}

// The baseline conversion: the same single-precision formula, printed with
// snprintf and trimmed in place.
void plainConvert(const quint16* codes, const quint16* raw, char (*texts)[32], float* values)
{
    for (int n = 0; n < 24; ++n) {
        const PraluRange* range = findPraluRange(codes[n]);
        const float value = float(raw[n]) / 65535.0f * range->span + range->low;
        values[n] = value;
        int length = std::snprintf(texts[n], 32, "%.*f", range->decimals, double(value));
        while (length > 0 && texts[n][length - 1] == '0')
            texts[n][--length] = 0;
        if (length > 0 && texts[n][length - 1] == '.')
            texts[n][--length] = 0;
    }
}

void conversionFigures()
{
    quint16 codes[24], types[24] = {}, raw[3][24];
    SelfRange self[24];
    for (int n = 0; n < 24; ++n) {
        codes[n] = praluRangeTable().at(n % 12).code;
        for (int k = 0; k < 3; ++k)
            raw[k][n] = quint16(n * 2711 + k * 977);
    }
    double values[24];
    QString texts[3][24];
    float plainValues[24];
    char plainTexts[3][24][32];

    auto measure = [](auto body) {
        QElapsedTimer clock;
        clock.start();
        long updates = 0;
        while (clock.elapsed() < RunMs) {
            for (int i = 0; i < 100; ++i)
                body();
            updates += 100;
        }
        return updates * 1000.0 / clock.elapsed();
    };
    const std::vector<BenchSamples> rates = interleavedRounds(Rounds, {[&] {
        return measure([&] {
            for (int k = 0; k < 3; ++k)
                formatPraluValues(24, raw[k], types, codes, self, values, texts[k]);
        });
    }, [&] {
        return measure([&] {
            for (int k = 0; k < 3; ++k)
                plainConvert(codes, raw[k], plainTexts[k], plainValues);
        });
    }});
    std::printf("conversion, %d interleaved rounds of %d ms:\n", Rounds, RunMs);
    printPair("formatPraluValues x3", rates[0], "plain", rates[1], "updates/s", "(goal >= 0.5)");
}

} // namespace

int main(int argc, char** argv)
{
    useOffscreenUnlessChosen();
    QApplication app(argc, argv);
    fillBaudRateAndModelTables();
    QTemporaryDir csvFolder;

    ModbusPeer peer;
    if (!peer.start("rtu", QJsonObject{{"1", praluUnit(1)}})) {
        std::fprintf(stderr, "simulator did not start\n");
        return 1;
    }
    auto master = std::make_shared<WrapperLibModbus>();
    if (openPeerMaster(*master, peer, "rtu", 300) != 0) {
        std::fprintf(stderr, "cannot open the pty\n");
        return 1;
    }
    g_comPortMap[Port].master = master;

    printLoadAverage("before");
    for (const auto& timing : {std::pair<int, int>{10, 20}, std::pair<int, int>{0, 1}}) {
        const std::vector<BenchSamples> rates = interleavedRounds(Rounds, {[&] {
            return panelRate(timing.first, timing.second, csvFolder.path());
        }, [&] { return rawRate(*master, timing.first, timing.second); }});
        std::printf("poll cycles, pause %d ms, interval %d ms, %d interleaved rounds of %d ms:\n", timing.first,
                    timing.second, Rounds, RunMs);
        printFigure("panel", rates[0], "updates/s");
        printFigure("raw", rates[1], "reads/s");
        printRatio("panel / raw", rates[0], rates[1], "(goal >= 0.9)");
    }
    conversionFigures();
    printLoadAverage("after");
    g_comPortMap.clear();
    return 0;
}
