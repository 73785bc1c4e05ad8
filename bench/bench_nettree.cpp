// Network tree figures against their baselines in the same run:
// - 500 dialled-in modules listed through slotTCPServerBoardFind, each with its
//   expand and column fit, in the shown window, against the same items
//   appended to a bare model in a bare view with one fit at the end;
// - the GUI time a deletion blocks while the board's worker waits on a silent
//   module, against the master's response time-out.
#include "app/globals.h"
#include "benchoffscreen.h"
#include "benchrounds.h"
#include "comm/registries.h"
#include "comm/wrapperlibmodbus.h"
#include "mainwindow/connectiondeletion.h"
#include "mainwindow/frmmain.h"
#include "mainwindow/panelopeners.h"
#include "mainwindow/treeitems.h"
#include "treetesting.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStandardItemModel>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTreeView>
#include <QWindow>

#include <cstdio>
#include <vector>

namespace {

constexpr int modules = 500;
constexpr int rounds = 5;
constexpr int pauseMs = 500; // the Zemko-63 worker's pass interval

void settle()
{
    QElapsedTimer limit;
    limit.start();
    while (limit.elapsed() < 50)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

double fillWindow()
{
    frmMain window;
    window.show();
    settle();
    QMetaObject::invokeMethod(&window, "slotAddServer", Q_ARG(QString, "TCP Server"), Q_ARG(QString, "127.0.0.9"),
                              Q_ARG(int, 0));
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < modules; ++i)
        QMetaObject::invokeMethod(&window, "slotTCPServerBoardFind", Q_ARG(QString, "127.0.0.9"), Q_ARG(int, 0),
                                  Q_ARG(QString, "127.0.0.1"), Q_ARG(int, 20000 + i), Q_ARG(QString, "Zemko-63"),
                                  Q_ARG(QString, "DTU001"));
    QApplication::processEvents();
    const double ms = clock.nsecsElapsed() / 1e6;
    ConnectionDeletion::endAll();
    g_tcpServerMap.clear();
    return ms;
}

double fillBare()
{
    QTreeView view;
    QStandardItemModel model;
    model.setHorizontalHeaderLabels({"主机"});
    view.setModel(&model);
    view.resize(300, 600);
    view.show();
    auto *server = new QStandardItem("服务: 127.0.0.9 (0)");
    model.appendRow(server);
    settle();
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < modules; ++i)
        server->appendRow(new QStandardItem(QString("地址: 127.0.0.1_%1 (Zemko-63)-DTU001").arg(20000 + i)));
    view.expand(server->index());
    view.resizeColumnToContents(0);
    QApplication::processEvents();
    return clock.nsecsElapsed() / 1e6;
}

// A module that accepts the connection and never answers; the master's
// response time-out as the panel set it goes to timeoutMs.
double blockedDeletion(QTcpServer& silent, int& timeoutMs)
{
    frmMain window;
    window.show();
    TreeTesting::connectClientBoard(&window, "127.0.0.1", silent.serverPort(), "Zemko-63", "TCP Client");
    QStandardItem *item = g_staticNetConfigMap.value("TCP Client").boardItems.value("127.0.0.1_Zemko-63");
    QMetaObject::invokeMethod(&window, "slotTreeViewNetClicked", Q_ARG(QModelIndex, item->index()));
    // The worker is inside its first transaction once the module's socket
    // has been accepted and a request has had time to leave.
    QElapsedTimer limit;
    limit.start();
    while (limit.elapsed() < 300)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    uint32_t seconds = 0;
    uint32_t micros = 0;
    modbus_get_response_timeout(g_tcpClientBoardMap.value("127.0.0.1_Zemko-63").master->ctx.get(), &seconds, &micros);
    timeoutMs = int(seconds * 1000 + micros / 1000);
    QElapsedTimer clock;
    clock.start();
    ConnectionDeletion::deleteClientBoard("TCP Client", "127.0.0.1_Zemko-63");
    return clock.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    useOffscreenUnlessChosen();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    g_config.setPath(dir.filePath("config.json"));

    printLoadAverage("before");
    const std::vector<BenchSamples> fill = interleavedRounds(rounds, {fillWindow, fillBare});
    std::printf("%d dialled-in modules listed, %d interleaved rounds:\n", modules, rounds);
    printPair("frmMain", fill[0], "bare Qt", fill[1], "ms", "(goal <= 2)");

    QTcpServer silent;
    silent.listen(QHostAddress::LocalHost, 0);
    int timeoutMs = 0;
    BenchSamples blocked;
    for (int round = 0; round < rounds; ++round)
        blocked.values.push_back(blockedDeletion(silent, timeoutMs));
    std::printf("deletion on a silent module, %d rounds (response time-out %d ms):\n", rounds, timeoutMs);
    printFigure("GUI blocked", blocked, "ms");
    std::printf("  goal: max %.2f ms <= %d ms\n", blocked.max(), timeoutMs + pauseMs + 50);
    printLoadAverage("after");
    return 0;
}
