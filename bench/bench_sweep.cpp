// A full Pralu sweep of a port page over units 1 to 255, all present on a pty,
// the next address asked as soon as the search thread took the previous one
// (the page's tick interval set to 0), at 9600 and 115200 baud, against
// 255 x (27 bytes at that rate + two 3.5-character gaps + the 10 ms pause +
// the thread's 50 ms idle). Goal: at most 1.25x.

#include "app/globals.h"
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

namespace {

double baselineSeconds(int baud)
{
    const double charSeconds = 11.0 / baud;
    return 255 * (27 * charSeconds + 2 * 3.5 * charSeconds + 0.010 + 0.050);
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    fillBaudRateAndModelTables();
    QJsonObject units;
    for (int unit = 1; unit <= 255; ++unit)
        units[QString::number(unit)] =
            QJsonObject{{"holding", QJsonObject{{"128", QJsonArray{0x0021, 0, 0, 0x0105, unit, 3, 0}}}}};
    for (int baud : {9600, 115200}) {
        ModbusPeer peer;
        if (!peer.start("rtu", units)) {
            std::printf("simulator did not start\n");
            return 1;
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
        const double baseline = baselineSeconds(baud);
        std::printf("%6d baud: sweep %.2f s, %d boards; baseline %.2f s; ratio %.3f (goal <= 1.25)\n", baud,
                    seconds, found, baseline, seconds / baseline);
        delete g_comPortMap[name].searchThread;
        g_comPortMap.remove(name);
    }
    return 0;
}
