// Playback at a read rate of 0 ms: rows per second delivered to the window,
// and how long the GUI thread went without serving a 10 ms timer meanwhile.
#include "app/globals.h"
#include "benchcsvfile.h"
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

constexpr int rowCount = 200000;

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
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

    QElapsedTimer sinceTick, total;
    qint64 longestGapMs = 0;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        longestGapMs = qMax(longestGapMs, sinceTick.restart());
    });
    total.start();
    sinceTick.start();
    probe.start(10);
    start->click();
    while (start->text() != "开始")
        app.processEvents(QEventLoop::WaitForMoreEvents);
    const double seconds = total.nsecsElapsed() / 1e9;
    std::printf("playback at 0 ms: %d rows in %.2f s = %.0f rows/s to the window | longest GUI stall %lld ms (10 ms probe, 50 ms refresh)\n",
                rowCount, seconds, rowCount / seconds, longestGapMs);
    return 0;
}
