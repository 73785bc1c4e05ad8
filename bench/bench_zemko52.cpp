// The logger panel's playback page, side by side with its baselines in one
// run: loading a file (from "选择文件" until the data is charted) against the
// bare bulk read on a fresh thread, as the panel's reader runs, and one
// playback tick against a bare replot of the same graphs and range.
// Goal: load at most 1.15x.
#include "app/uihelper.h"
#include "benchcsvfile.h"
#include "benchoffscreen.h"
#include "benchrounds.h"
#include "charts/csvbulkread.h"
#include "panels/zemko52/zemko52.h"

#include <QApplication>
#include <QEventLoop>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <qcustomplot.h>

#include <ctime>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr int loadRows = 1000000;
constexpr int tickRuns = 100;
constexpr int rounds = 7;

// Wall time, and the processor time of all the program's threads, which a
// busy machine disturbs far less.
struct Cost
{
    double wallMs = 0;
    double cpuMs = 0;
};

double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

class CostClock
{
public:
    CostClock() : cpuStart(cpuMs()) { wall.start(); }
    Cost read() const { return {wall.nsecsElapsed() / 1e6, cpuMs() - cpuStart}; }

private:
    QElapsedTimer wall;
    double cpuStart;
};

// From the click until the data is charted and the reader thread is gone.
// The clock stops in the reader's last signal, not after a later wake-up of
// the event loop.
Cost timedLoad(const QString& path)
{
    Zemko52 panel("ttyNONE", "1", "Zemko-52");
    UiHelper::setModalRunners(nullptr, [&](QFileDialog&) { return path; });
    QEventLoop loop;
    Cost cost;
    const CostClock clock;
    panel.findChild<QPushButton*>("pBtn_OpenFile")->click();
    QObject::connect(panel.csvReaderThread(), &QObject::destroyed, &loop, [&] {
        cost = clock.read();
        loop.quit();
    });
    loop.exec();
    UiHelper::setModalRunners(nullptr, nullptr);
    if (panel.findChild<QCustomPlot*>("widget_OpenCSV")->graphCount() != CsvBulkData::channelCount)
        qFatal("the panel charted nothing");
    return cost;
}

// On a thread of its own, started and ended inside the clock, as the
// panel's reader thread is.
Cost timedBulkRead(const QString& path)
{
    const CostClock clock;
    int rows = 0;
    std::thread reader([&] { rows = readCsvBulk(path, [](int) {}).rowCount; });
    reader.join();
    const Cost cost = clock.read();
    if (rows != loadRows)
        qFatal("bulk read gave %d rows", rows);
    return cost;
}

// Both sides read the file once untimed (file cache, allocator, fonts), then
// take turns going first, so a busy spell weighs on both alike.
void loadFigures(const QString& path)
{
    BenchSamples loadCpu, readCpu;
    const auto wallOf = [](const Cost& cost, BenchSamples& cpu) {
        cpu.values.push_back(cost.cpuMs);
        return cost.wallMs;
    };
    const std::vector<BenchSamples> wall =
        interleavedRounds(rounds, {[&] { return wallOf(timedLoad(path), loadCpu); },
                                   [&] { return wallOf(timedBulkRead(path), readCpu); }});
    // The warm-up round's processor times are not figures.
    loadCpu.values.erase(loadCpu.values.begin());
    readCpu.values.erase(readCpu.values.begin());
    std::printf("load of %d rows:\n", loadRows);
    std::printf(" wall:\n");
    printPair("panel", wall[0], "bulk read on a fresh thread", wall[1], "ms", "(goal <= 1.15)");
    std::printf(" processor:\n");
    printPair("panel", loadCpu, "bulk read on a fresh thread", readCpu, "ms", "");
}

// The bare chart gets the same graphs (points, pens, legend entries, ticker)
// in the same window as the panel's.
void copyChart(const QCustomPlot& from, QCustomPlot& to)
{
    to.clearGraphs();
    for (int g = 0; g < from.graphCount(); ++g) {
        QCPGraph* graph = to.addGraph();
        graph->setPen(from.graph(g)->pen());
        graph->setName(from.graph(g)->name());
        graph->data()->set(*from.graph(g)->data());
    }
    to.legend->setVisible(true);
    to.legend->setFont(from.legend->font());
    to.xAxis->setTicker(from.xAxis->ticker());
    to.xAxis->setSubTicks(false);
    to.xAxis->setRange(from.xAxis->range());
    to.yAxis->setRange(from.yAxis->range());
}

// Mean microseconds of a tick, and of a bare replot of a chart that holds
// the same points in the same window at every step, once `played` rows are
// on the chart; a round is tickRuns of each. Between replots the bare chart
// takes the row the tick just added and the tick's window, untimed.
void tickFigures(Zemko52& panel, QCustomPlot& bare, int played)
{
    QCustomPlot* plot = panel.findChild<QCustomPlot*>("widget_OpenCSV");
    QTimer* timer = panel.playbackTimer();
    while (plot->graph(0)->dataCount() < played)
        QMetaObject::invokeMethod(timer, "timeout");
    copyChart(*plot, bare);

    // Interleaved tick by tick, so a busy machine weighs on both sides alike.
    BenchSamples ticks, replots;
    for (int round = 0; round < rounds; ++round) {
        qint64 tickNs = 0;
        qint64 replotNs = 0;
        QElapsedTimer clock;
        for (int i = 0; i < tickRuns; ++i) {
            clock.start();
            QMetaObject::invokeMethod(timer, "timeout");
            tickNs += clock.nsecsElapsed();
            for (int g = 0; g < plot->graphCount(); ++g)
                bare.graph(g)->data()->add(*(plot->graph(g)->data()->constEnd() - 1));
            bare.xAxis->setRange(plot->xAxis->range());
            clock.start();
            bare.replot();
            replotNs += clock.nsecsElapsed();
        }
        ticks.values.push_back(tickNs / 1e3 / tickRuns);
        replots.values.push_back(replotNs / 1e3 / tickRuns);
    }
    std::printf("tick after %d rows:\n", played);
    printPair("tick", ticks, "bare replot", replots, "us", "(no goal)");
}

} // namespace

int main(int argc, char** argv)
{
    useOffscreenUnlessChosen();
    QApplication app(argc, argv);
    QTemporaryDir tmp;
    const QString path = tmp.filePath("logger.csv");
    writeBenchCsv(path, loadRows);

    printLoadAverage("before");
    loadFigures(path);

    Zemko52 panel("ttyNONE", "1", "Zemko-52");
    panel.resize(1173, 742);
    panel.show();
    UiHelper::setModalRunners(nullptr, [&](QFileDialog&) { return path; });
    panel.findChild<QPushButton*>("pBtn_OpenFile")->click();
    while (panel.csvReaderThread())
        app.processEvents(QEventLoop::WaitForMoreEvents);
    panel.findChild<QPushButton*>("pBtn_StartPlayBack")->click();
    panel.playbackTimer()->stop(); // the bench ticks it itself
    QCustomPlot bare;
    bare.resize(panel.findChild<QCustomPlot*>("widget_OpenCSV")->size());
    bare.show();
    for (int played : {1000, 10000, 100000})
        tickFigures(panel, bare, played);
    printLoadAverage("after");
    return 0;
}
