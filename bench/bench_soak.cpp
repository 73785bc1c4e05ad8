// Resident memory of the program left logging for long: six panels gathering
// (three Zemko-62 that dialled in to its TCP server, a Zemko-62 over Modbus
// TCP, one over Modbus UDP and a Zemko-41 on a serial line, all against the
// test peers) while other modules dial in to the same server, stay a while
// and leave. The same mix runs twice side by side, as child processes of
// this one: with the panels logging into CSV files and without. Each
// child's resident memory is read from /proc every few seconds; the figure
// is its least-squares slope over the later part of the run, once start-up
// and the charts' history are behind.
// Goal: CSV on under 1 MB an hour over the last 20 of 40 minutes.
//
//   bench_soak [--minutes N] [--later M] [--modules K] [--stay A-B]
//     N: the run (40 by default); M: the minutes at its end the slope is
//     taken over (half the run by default); K: modules coming and going
//     (60); A-B: their stays in seconds (10-40). The programs run offscreen
//     unless QT_QPA_PLATFORM chooses a platform (xcb under xvfb-run).

#include "benchchildprogram.h"
#include "benchoffscreen.h"
#include "benchsimulators.h"
#include "benchstats.h"
#include "dialinmodule.h"
#include "gatheringwindow.h"

#include <QApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int serverPort = 12345;
constexpr int sampleSeconds = 10;
const QStringList dialInUserIds{"PANEL1", "PANEL2", "PANEL3"};

// The CSV files under folder: how many, and the sum of their sizes in kB.
QString csvFilesUnder(const QString& folder)
{
    qint64 bytes = 0;
    int count = 0;
    QDirIterator files(folder, {"*.csv"}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        files.next();
        bytes += files.fileInfo().size();
        ++count;
    }
    return QString("%1 kB in %2 files").arg(bytes / 1024).arg(count);
}

// Runs the event loop until the row of the module with userId is listed under
// the server; the row, invalid when it was not within the time.
QModelIndex waitForDialledInRow(QTreeView* view, const QString& serverAddress, const QString& userId)
{
    QElapsedTimer clock;
    clock.start();
    QModelIndex row;
    while (!(row = TreeTesting::dialledInRow(view, serverAddress, serverPort, userId)).isValid()
           && clock.elapsed() < 120000)
        runEvents(100);
    return row;
}

// The program under test: its TCP server on serverAddress, then a panel per
// module gathering, into CSV files when csv is "csv": args are csv, the
// server's address, the TCP and UDP targets ("model@address:port") and the
// serial line's device. The dialled-in modules are looked for by the user
// ids of dialInUserIds once the parent hears "listening". Runs until its
// stdin closes.
int runProgram(const QStringList& args)
{
    const QString serverAddress = args.value(1);
    QTemporaryDir folder;
    const QString csvFolder = args.value(0) == "csv" ? folder.filePath("csv") : QString();
    prepareWindowProgram(folder.filePath("config.json"));
    frmMain window;
    window.show();
    auto* view = qobject_cast<QTreeView*>(TreeTesting::windowChild(window, "NET"));
    auto* stack = qobject_cast<QStackedWidget*>(TreeTesting::windowChild(window, "stackedWidget_net"));
    QMetaObject::invokeMethod(&window, "slotAddServer", Q_ARG(QString, "TCP Server"), Q_ARG(QString, serverAddress),
                              Q_ARG(int, serverPort));
    std::printf("listening\n");
    std::fflush(stdout);

    QList<QWidget*> panels;
    panels << startGatheringPanel(window, args.value(2), csvFolder, "TCP Client")
           << startGatheringPanel(window, args.value(3), csvFolder, "UDP Client");
    QStandardItem* serialBoard = TreeTesting::openSerialBoard(window, args.value(4), "Zemko-41", false);
    if (!serialBoard)
        return 1;
    TreeTesting::click(view, serialBoard->index());
    panels << startGathering(stack->currentWidget(), csvFolder);
    for (const QString& userId : dialInUserIds) {
        const QModelIndex row = waitForDialledInRow(view, serverAddress, userId);
        if (!row.isValid())
            return 1;
        TreeTesting::click(view, row);
        panels << startGathering(stack->currentWidget(), csvFolder);
    }
    // Gathering has set the charts' ranges; their history is then filled.
    runEvents(3000);
    QList<QCustomPlotForm*> charts;
    for (QWidget* panel : panels)
        charts << panel->findChild<QCustomPlotForm*>();
    fillChartHistory(charts);
    std::printf("ready\n");
    std::fflush(stdout);
    // The message table keeps up to its cap of rows: what it holds is told
    // with each sample, so a growth can be laid beside it.
    const QAbstractItemModel* messages = window.findChild<QTableView*>("tableView_log")->model();
    QTimer tell;
    QObject::connect(&tell, &QTimer::timeout, [messages] {
        std::printf("rows %d\n", messages->rowCount());
        std::fflush(stdout);
    });
    tell.start(sampleSeconds * 1000);
    runUntilInputCloses();
    if (!csvFolder.isEmpty())
        std::printf("CSV written: %s\n", qPrintable(csvFilesUnder(csvFolder)));
    return 0;
}

struct Options
{
    int minutes = 40;
    int laterMinutes = 20;
    int modules = 60;
    QString stay = "10-40";
};

// One side of the run: a program with its own peers.
struct Side
{
    Side(const char* label, bool csv) : label(label), csv(csv) {}

    const char* label;
    bool csv;
    std::vector<std::unique_ptr<ModbusPeer>> simulators;
    std::vector<std::unique_ptr<DialInModule>> dialIns;
    std::vector<std::unique_ptr<FakeModule>> visitors;
    QProcess program;
    int visits = 0;
    int messageRows = 0;
    std::vector<double> minutes, rssMb;

    bool start(const Options& options)
    {
        const QString serverAddress = uniqueLoopbackAddress();
        for (const char* transport : {"tcp", "udp", "rtu"}) {
            simulators.push_back(std::make_unique<ModbusPeer>());
            const QString map = transport == QString("rtu") ? "zemko41x.json" : "zemko62.json";
            if (!simulators.back()->start(transport, {{"1", QJsonObject{{"map", map}}}}, {},
                                          uniqueLoopbackAddress())) {
                std::fprintf(stderr, "the %s simulator did not start\n", transport);
                return false;
            }
        }
        const auto target = [this](int i) {
            return QString("Zemko-62@%1:%2").arg(simulators[i]->host()).arg(simulators[i]->port());
        };
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QCoreApplication::applicationFilePath(),
                      {"--child", csv ? "csv" : "no-csv", serverAddress, target(0), target(1),
                       simulators[2]->masterDevice()});
        if (!waitForChildLine(program, "listening"))
            return false;
        for (const QString& userId : dialInUserIds) {
            dialIns.push_back(std::make_unique<DialInModule>());
            if (!dialIns.back()->start(serverAddress, serverPort,
                                       QStringList{"--map", "zemko62.json"} + userIdHolding(userId)))
                return false;
        }
        // Half of them tell a user id, so the server knows them again when
        // they come back; the others are new modules at each visit.
        for (const char* userId : {"VISIT", ""}) {
            const int count = *userId == 0 ? options.modules / 2 : options.modules - options.modules / 2;
            visitors.push_back(std::make_unique<FakeModule>(QStringList{
                "visitors", "--connect", serverAddress + ":" + QString::number(serverPort), "--modules",
                QString::number(count), "--userid", userId, "--stay-min", options.stay.section('-', 0, 0),
                "--stay-max", options.stay.section('-', 1, 1), "--seconds",
                QString::number(options.minutes * 60 + 600)}));
            if (!visitors.back()->start())
                return false;
        }
        return waitForChildLine(program, "ready");
    }

    void sample(double minute)
    {
        minutes.push_back(minute);
        rssMb.push_back(processUsage(program.processId()).rssKb / 1024.0);
        for (const std::unique_ptr<FakeModule>& group : visitors)
            visits += group->takeLines("VISITED").size();
        while (program.canReadLine()) {
            const QByteArray line = program.readLine().trimmed();
            if (line.startsWith("rows "))
                messageRows = line.mid(5).toInt();
        }
    }

    // MB an hour over the samples from minute `from` on.
    double slopeFrom(double from) const
    {
        std::vector<double> x, y;
        for (std::size_t i = 0; i < minutes.size(); ++i) {
            if (minutes[i] >= from) {
                x.push_back(minutes[i] / 60);
                y.push_back(rssMb[i]);
            }
        }
        return benchSlope(x, y);
    }

    void finish()
    {
        program.closeWriteChannel();
        program.waitForFinished(60000);
        for (const QByteArray& line : program.readAllStandardOutput().split('\n')) {
            if (!line.isEmpty() && !line.startsWith("rows "))
                std::printf("  %s: %s\n", label, line.constData());
        }
    }
};

Options parseOptions(const QStringList& args)
{
    Options options;
    bool laterGiven = false;
    for (int i = 0; i + 1 < args.size(); i += 2) {
        if (args[i] == "--minutes")
            options.minutes = args[i + 1].toInt();
        else if (args[i] == "--later") {
            options.laterMinutes = args[i + 1].toInt();
            laterGiven = true;
        } else if (args[i] == "--modules")
            options.modules = args[i + 1].toInt();
        else if (args[i] == "--stay")
            options.stay = args[i + 1];
    }
    if (!laterGiven)
        options.laterMinutes = options.minutes / 2;
    return options;
}

} // namespace

int main(int argc, char** argv)
{
    const QStringList args = benchArguments(argc, argv);
    if (args.value(0) == "--child") {
        useOffscreenUnlessChosen();
        QApplication app(argc, argv);
        return runProgram(args.mid(1));
    }

    QCoreApplication app(argc, argv);
    const Options options = parseOptions(args);
    const double shortestStay = options.stay.section('-', 0, 0).toDouble();
    if (options.minutes < 2 || options.laterMinutes < 1 || options.laterMinutes > options.minutes
        || options.modules < 0 || shortestStay <= 0 || options.stay.section('-', 1, 1).toDouble() < shortestStay) {
        std::fprintf(stderr, "usage: bench_soak [--minutes N] [--later M] [--modules K] [--stay A-B]\n");
        return 2;
    }
    Side sides[] = {{"CSV on", true}, {"CSV off", false}};
    for (Side& side : sides) {
        if (!side.start(options)) {
            std::fprintf(stderr, "the %s program did not come up\n", side.label);
            return 1;
        }
    }
    std::printf("soak: six panels gathering (3 dialled-in Zemko-62, Zemko-62 over TCP and over UDP, serial\n"
                "Zemko-41X; default intervals; chart history full) while %d modules dial in, stay %s s and\n"
                "leave; the program with CSV on and with CSV off side by side, %d minutes\n",
                options.modules, qPrintable(options.stay), options.minutes);
    std::printf("load average at start: %s\n", qPrintable(loadAverageText()));
    std::printf("minute   %s RSS MB   %s RSS MB   visits   message rows   load 1/5/15\n", sides[0].label,
                sides[1].label);
    QElapsedTimer clock;
    clock.start();
    int printedMinute = -1;
    while (clock.elapsed() < qint64(options.minutes) * 60000) {
        runEvents(sampleSeconds * 1000);
        const double minute = clock.elapsed() / 60000.0;
        for (Side& side : sides)
            side.sample(minute);
        if (int(minute) > printedMinute) {
            printedMinute = int(minute);
            std::printf("%6.1f   %13.1f   %14.1f   %6d   %5d, %5d   %s\n", minute, sides[0].rssMb.back(),
                        sides[1].rssMb.back(), sides[0].visits + sides[1].visits, sides[0].messageRows,
                        sides[1].messageRows, qPrintable(loadAverageText()));
            std::fflush(stdout);
        }
    }
    const double from = options.minutes - options.laterMinutes;
    std::printf("resident memory slope from minute %.0f to %d (least squares over %d s samples):\n", from,
                options.minutes, sampleSeconds);
    for (const Side& side : sides)
        std::printf("  %-8s %+8.2f MB/h  (%.1f MB at minute %.0f, %.1f MB at the end)%s\n", side.label,
                    side.slopeFrom(from), side.rssMb.front(), side.minutes.front(), side.rssMb.back(),
                    side.csv ? "  goal < 1" : "");
    std::printf("load average at end: %s\n", qPrintable(loadAverageText()));
    for (Side& side : sides)
        side.finish();
    return 0;
}
