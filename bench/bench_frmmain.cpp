// Main window figures against bare Qt in the same run, in interleaved rounds:
// draining 10 000 queued rows in one tick, and start-up to first show.
#include "app/applog.h"
#include "app/globals.h"
#include "benchoffscreen.h"
#include "benchrounds.h"
#include "mainwindow/frmmain.h"
#include "platform/serialportenumerator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QWindow>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int rows = 10000;
constexpr int rounds = 5;

// Milliseconds of step, events it posted included; prepare runs before it,
// unmeasured.
double timeMs(const std::function<void()>& prepare, const std::function<void()>& step)
{
    prepare();
    QElapsedTimer clock;
    clock.start();
    step();
    QApplication::processEvents();
    return clock.nsecsElapsed() / 1e6;
}

// Shown and painted once: the window is exposed after its first paint events.
void waitExposed(QWidget* window)
{
    QElapsedTimer limit;
    limit.start();
    while ((!window->windowHandle() || !window->windowHandle()->isExposed()) && limit.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    QApplication::processEvents();
}

void queueRows()
{
    for (int i = 0; i < rows; ++i)
        addLog(i % 3, "Zemko-61", "127.0.0.1:502", QString("读取寄存器 %1").arg(i));
}

} // namespace

int main(int argc, char* argv[])
{
    useOffscreenUnlessChosen();
    QApplication app(argc, argv);
    SerialPortEnumerator::setSystemPortsListed(false);
    QTemporaryDir dir;
    g_config.setPath(dir.filePath("config.json"));

    // Start-up: construction to the first exposed show; the previous window is
    // gone before each run so that restyling never touches a stale one.
    std::unique_ptr<QWidget> shown;
    const auto dropShown = [&] { shown.reset(); };
    QElapsedTimer firstClock;
    firstClock.start();
    shown.reset(new frmMain);
    shown->show();
    waitExposed(shown.get());
    const double firstEver = firstClock.nsecsElapsed() / 1e6;
    printLoadAverage("before");
    const std::vector<BenchSamples> startup = interleavedRounds(rounds, {[&] {
        return timeMs(dropShown, [&] {
            shown.reset(new frmMain);
            shown->show();
            waitExposed(shown.get());
        });
    }, [&] {
        return timeMs(dropShown, [&] {
            shown.reset(new QWidget);
            auto* label = new QLabel("Orvane科技测控平台", shown.get());
            label->adjustSize();
            shown->resize(1120, 720);
            shown->show();
            waitExposed(shown.get());
        });
    }});
    dropShown();
    std::printf("first start-up of the process (icon fonts loaded)  frmMain %8.2f ms\n", firstEver);
    std::printf("start-up to first show, %d interleaved rounds:\n", rounds);
    printPair("frmMain", startup[0], "bare Qt", startup[1], "ms", "");

    // Drain: 10 000 message rows queued, then one tick.
    frmMain window;
    window.show();
    waitExposed(&window);
    auto* logModel = window.findChild<QTableView*>("tableView_log")->model();

    QStandardItemModel bareModel(0, 4);
    QTableView bareView;
    bareView.setModel(&bareModel);
    bareView.horizontalHeader()->setStretchLastSection(true);
    bareView.resize(600, 200);
    bareView.show();
    waitExposed(&bareView);
    const std::vector<BenchSamples> drain = interleavedRounds(rounds, {[&] {
        return timeMs([&] {
            logModel->removeRows(0, logModel->rowCount());
            queueRows();
        }, [&] { QMetaObject::invokeMethod(&window, "slot_on_timer"); });
    }, [&] {
        return timeMs([&] {
            bareModel.removeRows(0, bareModel.rowCount());
            queueRows();
        }, [&] {
            for (const LogEntry& entry : g_logQueue.takeAll()) {
                QList<QStandardItem*> items;
                for (const QString& cell : entry.cells)
                    items << new QStandardItem(cell);
                bareModel.appendRow(items);
            }
            bareView.scrollToBottom();
        });
    }});
    std::printf("drain 10 000 queued rows in one tick, %d interleaved rounds:\n", rounds);
    printPair("frmMain", drain[0], "bare Qt", drain[1], "ms", "");
    printLoadAverage("after");
    return 0;
}
