// What the program costs when left running: six panels gathering (2 x
// Zemko-62, 2 x Zemko-63, Zemko-61, Zemko-41X) at their default intervals
// with CSV on, against the module simulator the tests use, side by side with
// the idle program (main window, no panel). Both run as child processes of
// this one at the same time; their CPU time and resident memory are read
// from /proc at the end of each of five windows.
// Goals: gathering under 3 % of one core with RSS flat once the chart history
// is full (it is filled before the first window); idle under 0.3 %.
//
//   bench_background [--seconds N]   (N: the five windows together; 300 by default)
#include "benchchildprogram.h"
#include "benchsimulators.h"
#include "benchstats.h"
#include "csvtestfiles.h"
#include "gatheringwindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

const std::vector<BenchModule> modules = {{"Zemko-62", "zemko62.json"}, {"Zemko-62", "zemko62.json"},
                                          {"Zemko-63", "zemko63.json"}, {"Zemko-63", "zemko63.json"},
                                          {"Zemko-61", "zemko61.json"}, {"Zemko-41", "zemko41x.json"}};
constexpr int windows = 5;

// The program under test: the main window, and with `targets` a panel per
// module opened from the network tree, gathering into CSV files. Runs until
// its stdin closes.
int runProgram(const QStringList& targets)
{
    QTemporaryDir folder;
    prepareWindowProgram(folder.filePath("config.json"));
    frmMain window;
    window.show();
    QList<QCustomPlotForm*> charts;
    for (const QString& target : targets)
        charts << startGatheringPanel(window, target, folder.filePath("csv"))->findChild<QCustomPlotForm*>();
    // Gathering has set the charts' ranges; their history is then filled.
    runEvents(3000);
    fillChartHistory(charts);
    std::printf("ready\n");
    std::fflush(stdout);
    runUntilInputCloses();
    if (!targets.isEmpty())
        std::printf("CSV lines written: %d\n", int(csvLinesUnder(folder.filePath("csv")).size()));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const QStringList args = benchArguments(argc, argv);
    if (args.value(0) == "--child") {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        return runProgram(args.mid(1));
    }

    QCoreApplication app(argc, argv);
    const int seconds = args.value(0) == "--seconds" ? args.value(1).toInt() : 300;
    if (seconds < windows) {
        std::fprintf(stderr, "usage: bench_background [--seconds N]  (N >= %d)\n", windows);
        return 2;
    }
    std::vector<std::unique_ptr<ModbusPeer>> peers;
    const QStringList targets = startSimulators(modules, peers);
    if (targets.isEmpty())
        return 1;

    QProcess idle, gathering;
    for (QProcess* child : {&idle, &gathering})
        child->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    idle.start(QCoreApplication::applicationFilePath(), {"--child"});
    gathering.start(QCoreApplication::applicationFilePath(), QStringList{"--child"} + targets);
    if (!waitForChildLine(idle, "ready") || !waitForChildLine(gathering, "ready")) {
        std::fprintf(stderr, "a program did not come up\n");
        return 1;
    }
    std::printf("background cost: 6 panels gathering (2 x Zemko-62, 2 x Zemko-63, Zemko-61, Zemko-41X; CSV on;\n"
                "default intervals; one panel shown; chart history full) beside the idle program, %d s\n",
                seconds);
    std::printf("load average at start: %s\n", qPrintable(loadAverageText()));
    // Let the first CSV batches and closes pass before measuring.
    runEvents(qMin(30, seconds / windows) * 1000);

    const qint64 windowMs = seconds * 1000 / windows;
    std::vector<double> gatheringShares, idleShares;
    ProcessUsage gatheringStart = processUsage(gathering.processId()), idleStart = processUsage(idle.processId());
    const ProcessUsage gatheringFirst = gatheringStart, idleFirst = idleStart;
    std::printf("window   gathering %%core   idle %%core   gathering RSS kB   idle RSS kB   load 1/5/15\n");
    for (int w = 1; w <= windows; ++w) {
        QElapsedTimer clock;
        clock.start();
        runEvents(windowMs);
        const double wall = clock.nsecsElapsed() / 1e9;
        const ProcessUsage g = processUsage(gathering.processId()), i = processUsage(idle.processId());
        gatheringShares.push_back(100 * (g.cpuSeconds - gatheringStart.cpuSeconds) / wall);
        idleShares.push_back(100 * (i.cpuSeconds - idleStart.cpuSeconds) / wall);
        std::printf("%6d   %15.2f   %10.2f   %16lld   %11lld   %s\n", w, gatheringShares.back(), idleShares.back(),
                    g.rssKb, i.rssKb, qPrintable(loadAverageText()));
        std::fflush(stdout);
        gatheringStart = g;
        idleStart = i;
    }
    const auto spread = [](const std::vector<double>& v) {
        return QString("%1-%2").arg(*std::min_element(v.begin(), v.end()), 0, 'f', 2)
            .arg(*std::max_element(v.begin(), v.end()), 0, 'f', 2);
    };
    std::printf("gathering: median %.2f %% of one core (spread %s, %.0f %% of the median; goal < 3)\n",
                benchMedian(gatheringShares), qPrintable(spread(gatheringShares)), benchSpreadPercent(gatheringShares));
    std::printf("idle:      median %.2f %% of one core (spread %s, %.0f %% of the median; goal < 0.3)\n",
                benchMedian(idleShares), qPrintable(spread(idleShares)), benchSpreadPercent(idleShares));
    std::printf("RSS growth over the windows: gathering %+lld kB, idle %+lld kB\n",
                gatheringStart.rssKb - gatheringFirst.rssKb, idleStart.rssKb - idleFirst.rssKb);
    std::printf("load average at end: %s\n", qPrintable(loadAverageText()));

    for (QProcess* child : {&idle, &gathering}) {
        child->closeWriteChannel();
        child->waitForFinished(60000);
    }
    std::printf("%s", gathering.readAllStandardOutput().constData());
    return 0;
}
