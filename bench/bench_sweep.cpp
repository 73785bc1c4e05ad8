// A full Pralu sweep of a port page over units 1 to 255, all present on a pty,
// the next address asked as soon as the search thread took the previous one
// (the page's tick interval set to 0), at 9600 and 115200 baud, against
// 255 x (27 bytes at that rate + two 3.5-character gaps + the 10 ms pause +
// the thread's 50 ms idle). Goal: at most 1.25x. The two rates take turns
// over the rounds.

#include "app/globals.h"
#include "benchoffscreen.h"
#include "benchrounds.h"
#include "comm/registries.h"
#include "comm/searchboardcardthread.h"
#include "modbuspeer.h"
#include "serial/comportinfo.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>

#include <cstdio>
#include <string>

namespace {

constexpr int rounds = 5;

double baselineSeconds(int baud)
{
    const double charSeconds = 11.0 / baud;
    return 255 * (27 * charSeconds + 2 * 3.5 * charSeconds + 0.010 + 0.050);
}

// Seconds of one sweep at baud; -1 when not every board was found.
double sweepSeconds(int baud, const QJsonObject& units)
{
    ModbusPeer peer;
    if (!peer.start("rtu", units)) {
        std::printf("simulator did not start\n");
        return -1;
    }
    const QString name = peer.masterDevice();
    g_comPortMap[name].portName = name;
    ComPortInfo page(nullptr);
    page.setSweepInterval(0);
    int found = 0;
    QObject::connect(&page, &ComPortPage::sigSearchThreadCreated, [&](const QString& port) {
        QObject::connect(g_comPortMap[port].searchThread, &SearchBoardCardThread::sigFindBoardCard,
                         [&found] { ++found; });
    });
    emit page.sigConfigChanged(name, true);
    page.findChild<QComboBox*>("comboBox_BaudRate")->setCurrentText(QString::number(baud));
    auto* search = page.findChild<QPushButton*>("pushButton_search");
    QElapsedTimer timer;
    timer.start();
    search->click();
    while (search->text() != "搜索" || found < 255) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        if (timer.elapsed() > 120000)
            break;
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    delete g_comPortMap[name].searchThread;
    g_comPortMap.remove(name);
    return found == 255 ? seconds : -1;
}

} // namespace

int main(int argc, char* argv[])
{
    useOffscreenUnlessChosen();
    QApplication app(argc, argv);
    fillBaudRateAndModelTables();
    QJsonObject units;
    for (int unit = 1; unit <= 255; ++unit)
        units[QString::number(unit)] =
            QJsonObject{{"holding", QJsonObject{{"128", QJsonArray{0x0021, 0, 0, 0x0105, unit, 3, 0}}}}};
    const std::vector<int> bauds{9600, 115200};
    printLoadAverage("before");
    const std::vector<BenchSamples> seconds =
        interleavedRounds(rounds, {[&] { return sweepSeconds(bauds[0], units); },
                                   [&] { return sweepSeconds(bauds[1], units); }},
                          BenchWarmUp::None);
    std::printf("sweep of 255 boards, %d rounds, the rates taking turns (-1: a board was missed):\n", rounds);
    for (std::size_t i = 0; i < bauds.size(); ++i) {
        const std::string label = std::to_string(bauds[i]) + " baud";
        printFigure(label.c_str(), seconds[i], "s");
        BenchSamples baseline;
        baseline.values.assign(seconds[i].values.size(), baselineSeconds(bauds[i]));
        std::printf("  baseline %.2f s\n", baselineSeconds(bauds[i]));
        printRatio((label + " / baseline").c_str(), seconds[i], baseline, "(goal <= 1.25)");
    }
    printLoadAverage("after");
    return 0;
}
