// The logger panel's playback page, side by side with its baselines in one
// run: loading a file (from "选择文件" until the data is charted) against the
// bare bulk read, and one playback tick against a bare replot of the same
// graphs and range.
#include "app/uihelper.h"
#include "benchcsvfile.h"
#include "charts/csvbulkread.h"
#include "panels/zemko52/zemko52.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <qcustomplot.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int loadRows = 1000000;
constexpr int tickRuns = 500;
constexpr int rounds = 5;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Milliseconds from the click until the reader is gone and its data charted.
double timedLoad(QApplication& app, const QString& path)
{
    Zemko52 panel("ttyNONE", "1", "Zemko-52");
    UiHelper::setModalRunners(nullptr, [&](QFileDialog&) { return path; });
    QElapsedTimer timer;
    timer.start();
    panel.findChild<QPushButton*>("pBtn_OpenFile")->click();
    while (panel.csvReaderThread())
        app.processEvents(QEventLoop::WaitForMoreEvents);
    const double ms = timer.nsecsElapsed() / 1e6;
    UiHelper::setModalRunners(nullptr, nullptr);
    return ms;
}

double timedBulkRead(const QString& path)
{
    QElapsedTimer timer;
    timer.start();
    const CsvBulkData data = readCsvBulk(path, [](int) {});
    const double ms = timer.nsecsElapsed() / 1e6;
    if (data.rowCount != loadRows)
        qFatal("bulk read gave %d rows", data.rowCount);
    return ms;
}

// Mean microseconds of a tick, and of a bare replot of a chart holding the
// same graphs (points, pens, legend entries, ticker) in the same window, once
// `played` rows are on the chart.
void tickFigures(Zemko52& panel, QCustomPlot& bare, int played)
{
    QCustomPlot* plot = panel.findChild<QCustomPlot*>("widget_OpenCSV");
    QTimer* timer = panel.playbackTimer();
    while (plot->graph(0)->dataCount() < played)
        QMetaObject::invokeMethod(timer, "timeout");

    bare.clearGraphs();
    for (int g = 0; g < plot->graphCount(); ++g) {
        QCPGraph* graph = bare.addGraph();
        graph->setPen(plot->graph(g)->pen());
        graph->setName(plot->graph(g)->name());
        graph->data()->set(*plot->graph(g)->data());
    }
    bare.legend->setVisible(true);
    bare.legend->setFont(plot->legend->font());
    bare.xAxis->setTicker(plot->xAxis->ticker());
    bare.xAxis->setSubTicks(false);
    bare.xAxis->setRange(plot->xAxis->range());
    bare.yAxis->setRange(plot->yAxis->range());

    // Interleaved, so a busy machine weighs on both sides alike.
    qint64 tickNs = 0;
    qint64 replotNs = 0;
    QElapsedTimer clock;
    for (int i = 0; i < tickRuns; ++i) {
        clock.start();
        QMetaObject::invokeMethod(timer, "timeout");
        tickNs += clock.nsecsElapsed();
        clock.start();
        bare.replot();
        replotNs += clock.nsecsElapsed();
    }
    const double tickUs = tickNs / 1e3 / tickRuns;
    const double replotUs = replotNs / 1e3 / tickRuns;
    std::printf("tick after %6d rows: %8.0f us | bare replot %8.0f us | ratio %.2f\n", played, tickUs, replotUs,
                tickUs / replotUs);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QTemporaryDir tmp;
    const QString path = tmp.filePath("logger.csv");
    writeBenchCsv(path, loadRows);

    std::vector<double> loads, reads;
    for (int r = 0; r < rounds; ++r) {
        reads.push_back(timedBulkRead(path));
        loads.push_back(timedLoad(app, path));
    }
    std::printf("load of %d rows: panel %.0f ms | bulk read %.0f ms | ratio %.2f (medians of %d)\n", loadRows,
                median(loads), median(reads), median(loads) / median(reads), rounds);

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
    return 0;
}
