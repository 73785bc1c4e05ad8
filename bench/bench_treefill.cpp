// Filling the device trees of the shown main window: 1000 serial boards
// reported by sweeps on 4 ports and 500 modules dialling in to one server,
// each added with its expand and column fit, against the same items (same
// texts, under the same port and server rows) appended to a bare
// QStandardItemModel in a bare QTreeView fitted once at the end.
// Goal: at most 2x. Both sides are run once untimed first, then in
// interleaved rounds.

#include "benchoffscreen.h"
#include "benchrounds.h"
#include "comm/registries.h"
#include "mainwindow/connectiondeletion.h"
#include "mainwindow/frmmain.h"
#include "platform/serialportenumerator.h"
#include "fakemodule.h"
#include "portplugger.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTreeView>

#include <cstdio>

namespace {

const int boards = 1000;
const int modules = 500;
const int rounds = 5;

// The text of a found board as the trees show it: odd boards come from the
// Pralu sweep, whose tree shows the family prefix.
QString boardText(int board)
{
    return QString("地址: %1 (%2Probe-%3)")
        .arg(board / 8 + 1, 3, 10, QChar('0'))
        .arg(board % 2 ? "Pralu-" : "")
        .arg(board % 8);
}

QString moduleText(int module)
{
    return QString("地址: 127.0.0.1_%1 (Zemko-62)-DTU").arg(20000 + module);
}

// The bare view: the ports and the server are listed before the clock starts,
// as in the window.
double fillBareView(const QStringList& ports, const QString& server)
{
    QTreeView view;
    auto* model = new QStandardItemModel(&view);
    view.setModel(model);
    QList<QStandardItem*> parents;
    for (const QString& row : ports + QStringList{QString("服务: %1 (12347)").arg(server)}) {
        parents << new QStandardItem(row);
        model->appendRow(parents.last());
    }
    view.show();
    QApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    for (int board = 0; board < boards; ++board)
        parents[board % 4]->appendRow(new QStandardItem(boardText(board)));
    for (int module = 0; module < modules; ++module)
        parents[4]->appendRow(new QStandardItem(moduleText(module)));
    view.expandAll();
    view.resizeColumnToContents(0);
    QApplication::processEvents();
    return timer.nsecsElapsed() / 1e6;
}

// A fresh window per round: the serial boards added, then the modules under
// the server; the serial tree, hidden while it fills, is fitted when shown,
// timed apart into shownMs (the paint that follows is not counted).
double fillWindow(const QStringList& ports, const QString& server, BenchSamples& shownMs)
{
    frmMain window;
    window.show();
    QApplication::processEvents();
    QMetaObject::invokeMethod(&window, "slotAddServer", Q_ARG(QString, "TCP Server"), Q_ARG(QString, server),
                              Q_ARG(int, 12347));
    QElapsedTimer timer;
    timer.start();
    for (int board = 0; board < boards; ++board)
        QMetaObject::invokeMethod(&window, board % 2 ? "slotOnComBoardCardDiscovered" : "slotOnComBoardCardZemkoDiscovered",
                                  Q_ARG(int, board / 8 + 1), Q_ARG(QString, QString("Probe-%1").arg(board % 8)),
                                  Q_ARG(QString, ports[board % 4]));
    for (int module = 0; module < modules; ++module)
        QMetaObject::invokeMethod(&window, "slotTCPServerBoardFind", Q_ARG(QString, server), Q_ARG(int, 12347),
                                  Q_ARG(QString, "127.0.0.1"), Q_ARG(int, 20000 + module),
                                  Q_ARG(QString, "Zemko-62"), Q_ARG(QString, "DTU"));
    QApplication::processEvents();
    const double windowMs = timer.nsecsElapsed() / 1e6;

    auto* trees = window.findChild<QStackedWidget*>("stackedWidget_netTree");
    timer.restart();
    trees->setCurrentIndex(0);
    shownMs.values.push_back(timer.nsecsElapsed() / 1e6);
    QApplication::processEvents();
    ConnectionDeletion::endAll();
    g_tcpServerMap.clear();
    return windowMs;
}

} // namespace

int main(int argc, char* argv[])
{
    useOffscreenUnlessChosen();
    QApplication app(argc, argv);
    SerialPortEnumerator::setSystemPortsListed(false);
    PortPlugger ports;
    QStringList names;
    for (int i = 0; i < 4; ++i) {
        ports.plug(QString("ttyB%1").arg(i));
        names << ports.portName(QString("ttyB%1").arg(i));
    }
    SerialPortEnumerator::setExtraFolder(ports.folder());
    const QString server = uniqueLoopbackAddress();

    printLoadAverage("before");
    BenchSamples shownMs;
    const std::vector<BenchSamples> fill =
        interleavedRounds(rounds, {[&] { return fillWindow(names, server, shownMs); },
                                   [&] { return fillBareView(names, server); }});
    shownMs.values.erase(shownMs.values.begin()); // the warm-up's
    BenchSamples withShown;
    for (std::size_t i = 0; i < shownMs.values.size(); ++i)
        withShown.values.push_back(fill[0].values[i] + shownMs.values[i]);
    std::printf("%d serial boards and %d dialled-in modules, %d interleaved rounds:\n", boards, modules, rounds);
    printPair("window", fill[0], "bare view", fill[1], "ms", "(goal <= 2)");
    printFigure("serial tree fitted when shown", shownMs, "ms");
    printRatio("window with the fit / bare view", withShown, fill[1], "");
    printLoadAverage("after");
    return 0;
}
