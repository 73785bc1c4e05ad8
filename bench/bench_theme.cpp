// Picking another theme: the GUI thread's time from the menu action to the
// end of the events it posted, with five panels open (2 x Zemko-62,
// 2 x Zemko-63, Zemko-61 against the module simulator, as bench_background
// opens them; the last one shown) side by side with the window alone. Each
// side is a child process, since a theme is the whole application's; rounds
// alternate between them and walk through the four themes.
// Goals: five panels under 1 s of GUI-thread CPU, at most 3 x the window alone.
//
//   bench_theme [--rounds N] [--shots DIR]
//     --shots: each side's window, before it is measured, on each page of its
//              top bar in each theme, as DIR/<side>-<theme>-<page>.png
#include "benchevents.h"
#include "benchoffscreen.h"
#include "benchrounds.h"
#include "benchsimulators.h"
#include "gatheringwindow.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QToolButton>

#include <cstdio>
#include <ctime>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

const std::vector<BenchModule> modules = {{"Zemko-62", "zemko62.json"}, {"Zemko-62", "zemko62.json"},
                                          {"Zemko-63", "zemko63.json"}, {"Zemko-63", "zemko63.json"},
                                          {"Zemko-61", "zemko61.json"}};

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Each page of the top bar in each theme, as <prefix>-<theme>-<page>.png;
// the device page is shown last.
void takeShots(frmMain& window, const QList<QAction*>& themes, const QString& prefix)
{
    for (QAction* theme : themes) {
        theme->trigger();
        for (const char* page : {"btnConfig", "btnHelp", "btnMain"}) {
            window.findChild<QToolButton*>(page)->click();
            QCoreApplication::processEvents();
            window.grab().save(QString("%1-%2-%3.png").arg(prefix, theme->text(), page));
        }
    }
}

// The child: the window, with a panel per target; on a byte k at stdin it
// picks the theme of the menu's k-th entry and answers "<wall ms> <cpu ms>".
int runChild(const QString& side, const QString& shots, const QStringList& targets)
{
    QTemporaryDir folder;
    prepareWindowProgram(folder.filePath("config.json"));
    frmMain window;
    window.show();
    for (const QString& target : targets)
        openNetPanel(window, target);
    runEvents(2000);
    const QList<QAction*> themes = window.findChild<QToolButton*>("toolButton_theme")->actions();
    if (!shots.isEmpty())
        takeShots(window, themes, QDir(shots).filePath(side));
    std::printf("ready\n");
    std::fflush(stdout);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char byte;
        if (read(STDIN_FILENO, &byte, 1) != 1) {
            input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        QAction* theme = themes.value(byte - '0');
        QElapsedTimer wall;
        wall.start();
        const double cpuStart = threadCpuMs();
        theme->trigger();
        QCoreApplication::processEvents();
        std::printf("%.3f %.3f\n", wall.nsecsElapsed() / 1e6, threadCpuMs() - cpuStart);
        std::fflush(stdout);
    });
    return QApplication::exec();
}

struct Child
{
    QProcess process;
    int changes = 0;
    BenchSamples wallMs;

    // One change: the next theme of the cycle; its GUI-thread CPU in ms.
    double change(int themeCount)
    {
        const char byte = char('0' + changes++ % themeCount);
        process.write(&byte, 1);
        while (!process.canReadLine() && process.state() == QProcess::Running)
            process.waitForReadyRead(1000);
        const QList<QByteArray> figures = process.readLine().trimmed().split(' ');
        wallMs.values.push_back(figures.value(0).toDouble());
        return figures.value(1).toDouble();
    }
};

} // namespace

int main(int argc, char** argv)
{
    useOffscreenUnlessChosen();
    const QStringList args = benchArguments(argc, argv);
    if (args.value(0) == "--child") {
        QApplication app(argc, argv);
        return runChild(args.value(1), args.value(2), args.mid(3));
    }

    QCoreApplication app(argc, argv);
    const int rounds = args.indexOf("--rounds") >= 0 ? args.value(args.indexOf("--rounds") + 1).toInt() : 8;
    const QString shots = args.indexOf("--shots") >= 0 ? args.value(args.indexOf("--shots") + 1) : QString();
    std::vector<std::unique_ptr<ModbusPeer>> peers;
    const QStringList targets = startSimulators(modules, peers);
    if (targets.isEmpty())
        return 1;

    Child alone, withPanels;
    const QList<QPair<Child*, QStringList>> sides{{&alone, {"--child", "alone", shots}},
                                                   {&withPanels, QStringList{"--child", "panels", shots} + targets}};
    for (const auto& side : sides) {
        side.first->process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        side.first->process.start(QCoreApplication::applicationFilePath(), side.second);
    }
    for (const auto& side : sides) {
        side.first->process.waitForReadyRead(120000);
        if (side.first->process.readLine().trimmed() != "ready") {
            std::fprintf(stderr, "a program did not come up\n");
            return 1;
        }
    }
    constexpr int themeCount = 4;
    std::printf("theme change: GUI thread from the menu action to the end of its posted events\n");
    printLoadAverage("before");
    const std::vector<BenchSamples> cpu = interleavedRounds(
        rounds, {[&] { return withPanels.change(themeCount); }, [&] { return alone.change(themeCount); }});
    printLoadAverage("after");
    // The untimed first change of each side is no round.
    for (Child* child : {&alone, &withPanels})
        child->wallMs.values.erase(child->wallMs.values.begin());
    printPair("five panels open, GUI-thread CPU", cpu[0], "no panel, GUI-thread CPU", cpu[1], "ms",
              "(goal: five panels under 1000 ms, ratio at most 3)");
    printPair("five panels open, wall", withPanels.wallMs, "no panel, wall", alone.wallMs, "ms", "");
    for (const auto& side : sides) {
        side.first->process.closeWriteChannel();
        side.first->process.waitForFinished(60000);
    }
    return 0;
}
