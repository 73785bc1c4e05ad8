// How long the program takes to end: from the request to close the main
// window (as its close button makes it) to the end of the process, with
// nothing open and with a Zemko-62 panel gathering into CSV against the
// module simulator, side by side with bare Qt (one window, closed the same
// way). Each round starts a child process per side; the child stamps the
// stages of its end so that the time can be placed.
// Goal: under 500 ms with nothing open; with the panel, its thread ended and
// every gathered row in the CSV file.
//
//   bench_exit [--rounds N]     (7 by default; QT_QPA_PLATFORM=xcb under X)
#include "gatheringwindow.h"
#include "benchoffscreen.h"
#include "benchrounds.h"
#include "charts/qcustomplotform.h"
#include "csvtestfiles.h"
#include "fakemodule.h"
#include "modbuspeer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int gatheredBeforeQuit = 5;
const char* const stages[] = {"event loop ended", "window gone", "application gone"};

// The child: the window of its side, "ready" once it is up (and gathering),
// then on a byte at stdin closes the window and stamps each stage of its end
// in ms since that byte.
int runChild(int argc, char** argv, const QString& side, const QString& folder, const QString& target)
{
    QElapsedTimer sinceRequest;
    int gathered = 0;
    {
        QApplication app(argc, argv);
        prepareWindowProgram(QDir(folder).filePath("config.json"));
        std::unique_ptr<QWidget> window;
        if (side == "bare") {
            window = std::make_unique<QLabel>("Orvane科技测控平台");
            window->resize(955, 615);
            window->show();
        } else {
            auto* main = new frmMain;
            window.reset(main);
            main->show();
            if (side == "gathering") {
                QWidget* panel = startGatheringPanel(*main, target, QDir(folder).filePath("csv"));
                QObject::connect(panel->findChild<QCustomPlotForm*>(), &QCustomPlotForm::sigOnDataCome,
                                 [&gathered] { ++gathered; });
                while (gathered < gatheredBeforeQuit)
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            }
        }
        QCoreApplication::processEvents();
        std::printf("ready\n");
        std::fflush(stdout);

        QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(&input, &QSocketNotifier::activated, [&] {
            char byte;
            if (read(STDIN_FILENO, &byte, 1) == 1) {
                sinceRequest.start();
                input.setEnabled(false);
                window->close();
            }
        });
        QApplication::exec();
        std::printf("%s %.3f\n", stages[0], sinceRequest.nsecsElapsed() / 1e6);
        window.reset();
        std::printf("%s %.3f\n", stages[1], sinceRequest.nsecsElapsed() / 1e6);
    }
    std::printf("%s %.3f\ngathered %d\n", stages[2], sinceRequest.nsecsElapsed() / 1e6, gathered);
    return 0;
}

struct Round
{
    double totalMs = -1;
    std::map<std::string, double> stageMs;
    int gathered = 0;
    int written = 0;
};

// One child of the side from its start to its end; the figure is the time
// from the request to the end of the process.
Round runRound(const QString& side, const QString& target)
{
    Round round;
    QTemporaryDir folder;
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {"--child", side, folder.path(), target});
    if (!child.waitForReadyRead(120000) || child.readLine().trimmed() != "ready") {
        std::fprintf(stderr, "the %s child did not come up\n", qPrintable(side));
        return round;
    }
    QElapsedTimer clock;
    clock.start();
    child.write("q");
    child.waitForBytesWritten();
    child.waitForFinished(60000);
    round.totalMs = clock.nsecsElapsed() / 1e6;
    for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
        const int blank = line.lastIndexOf(' ');
        if (line.startsWith("gathered "))
            round.gathered = line.mid(blank + 1).toInt();
        else if (blank > 0)
            round.stageMs[line.left(blank).toStdString()] = line.mid(blank + 1).toDouble();
    }
    if (side == "gathering") {
        for (const QString& line : csvLinesUnder(folder.filePath("csv")))
            round.written += line.startsWith(QLatin1Char('[')) ? 1 : 0;
    }
    return round;
}

} // namespace

int main(int argc, char** argv)
{
    useOffscreenUnlessChosen();
    if (argc > 1 && QByteArray(argv[1]) == "--child")
        return runChild(argc, argv, argv[2], argv[3], argc > 4 ? argv[4] : QString());

    QCoreApplication app(argc, argv);
    const int rounds = argc > 2 && QByteArray(argv[1]) == "--rounds" ? atoi(argv[2]) : 7;
    ModbusPeer peer;
    const QString address = uniqueLoopbackAddress();
    if (!peer.start("tcp", {{"1", QJsonObject{{"map", "zemko62.json"}}}}, {}, address)) {
        std::fprintf(stderr, "the simulator did not start\n");
        return 1;
    }
    const QString target = QString("Zemko-62@%1:%2").arg(address).arg(peer.port());

    const QStringList sides{"idle", "gathering", "bare"};
    std::vector<std::vector<Round>> detail(sides.size());
    std::vector<std::function<double()>> runners;
    for (int s = 0; s < sides.size(); ++s)
        runners.push_back([&, s] {
            detail[s].push_back(runRound(sides[s], target));
            return detail[s].back().totalMs;
        });
    std::printf("exit time: close request to process end, platform %s\n", qgetenv("QT_QPA_PLATFORM").constData());
    printLoadAverage("before");
    const std::vector<BenchSamples> totals = interleavedRounds(rounds, runners, BenchWarmUp::None);
    printLoadAverage("after");

    printPair("nothing open", totals[0], "bare Qt", totals[2], "ms", "(goal: nothing open under 500 ms)");
    printPair("Zemko-62 gathering", totals[1], "bare Qt", totals[2], "ms", "");
    std::printf("where the time goes (ms since the request, medians):\n");
    for (int s = 0; s < sides.size(); ++s) {
        std::printf("  %-10s", qPrintable(sides[s]));
        for (const char* stage : stages) {
            BenchSamples at;
            for (const Round& round : detail[s])
                at.values.push_back(round.stageMs.count(stage) ? round.stageMs.at(stage) : -1);
            std::printf("  %s %7.1f", stage, at.median());
        }
        std::printf("  process end %7.1f\n", totals[s].median());
    }
    std::printf("CSV rows of the gathering panel, per round (gathered in the chart / written):");
    for (const Round& round : detail[1])
        std::printf(" %d/%d", round.gathered, round.written);
    std::printf("\n");
    return 0;
}
