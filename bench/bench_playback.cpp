// Playback at a read rate of 0 ms: rows per second delivered to the window,
// and how long the GUI thread went without serving a 10 ms timer meanwhile,
// over rounds of a whole file each; reported, no baseline.
#include "app/globals.h"
#include "benchcsvfile.h"
#include "benchoffscreen.h"
#include "benchrounds.h"
#include "charts/dataqueryform.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {

// Rows per round; the rows/s figure divides this by the round's wall time.
constexpr int rowCount = 200000;
constexpr int rounds = 5;

} // namespace

int main(int argc, char** argv)
{
    useOffscreenUnlessChosen();
    QApplication app(argc, argv);
    QTemporaryDir tmp;
    const QString path = tmp.filePath("replay.csv");
    writeBenchCsv(path, rowCount);

    DataQueryForm form;
    form.resize(1231, 788);
    form.show();
    form.findChild<QLineEdit*>("lineEdit_path")->setText(path);
    form.findChild<QComboBox*>("comboBox_read_rate")->setCurrentText("0 ms");
    form.findChild<QComboBox*>("comboBox_fresh_rate")->setCurrentText("50 ms");
    auto* start = form.findChild<QPushButton*>("pushButton_start");

    BenchSamples stallMs;
    // Returns rows per second from the click until the button reads "开始" again, e.g. 200000 rows
    // in 0.8 s give 250000; also records the round's longest stall.
    const auto playFile = [&] {
        QElapsedTimer sinceTick, total;
        qint64 longestGapMs = 0;
        QTimer probe;
        // restart returns the ms since the previous tick, so a gap far above 10 ms shows the GUI
        // thread was busy that long.
        QObject::connect(&probe, &QTimer::timeout, [&] { longestGapMs = qMax(longestGapMs, sinceTick.restart()); });
        total.start();
        sinceTick.start();
        probe.start(10);
        start->click();
        // The probe's 10 ms ticks keep waking this wait to recheck the button.
        while (start->text() != "开始")
            app.processEvents(QEventLoop::WaitForMoreEvents);
        stallMs.values.push_back(double(longestGapMs));
        return rowCount / (total.nsecsElapsed() / 1e9);
    };
    printLoadAverage("before");
    // No untimed round: each playFile call pushes a stall sample, so a warm-up call would add an
    // extra one.
    const std::vector<BenchSamples> rate = interleavedRounds(rounds, {playFile}, BenchWarmUp::None);
    std::printf("playback at 0 ms of %d rows, %d rounds (10 ms probe, 50 ms refresh):\n", rowCount, rounds);
    printFigure("rows to the window", rate[0], "rows/s");
    printFigure("longest GUI stall", stallMs, "ms");
    printLoadAverage("after");
    return 0;
}
