// Filling the device trees of the shown main window: 1000 serial boards
// reported by sweeps on 4 ports and 500 modules dialling in to one server,
// each added with its expand and column fit, against the same items (same
// texts, under the same port and server rows) appended to a bare
// QStandardItemModel in a bare QTreeView fitted once at the end.
// Goal: at most 2x.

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

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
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

    // Shaping the texts the first time costs more than later: both sides are
    // measured once the texts have been laid out.
    fillBareView(names, server);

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
                                  Q_ARG(QString, names[board % 4]));
    for (int module = 0; module < modules; ++module)
        QMetaObject::invokeMethod(&window, "slotTCPServerBoardFind", Q_ARG(QString, server), Q_ARG(int, 12347),
                                  Q_ARG(QString, "127.0.0.1"), Q_ARG(int, 20000 + module),
                                  Q_ARG(QString, "Zemko-62"), Q_ARG(QString, "DTU"));
    QApplication::processEvents();
    const double window_ms = timer.nsecsElapsed() / 1e6;

    // The serial tree is not shown while it fills: its column is fitted when
    // it is shown, timed here apart (the paint that follows is not counted).
    auto* trees = window.findChild<QStackedWidget*>("stackedWidget_netTree");
    timer.restart();
    trees->setCurrentIndex(0);
    const double shown_ms = timer.nsecsElapsed() / 1e6;
    QApplication::processEvents();

    const double bare_ms = fillBareView(names, server);
    std::printf("window: %.1f ms, bare view: %.1f ms, ratio %.2f (goal <= 2); serial tree fitted when shown: "
                "%.1f ms (ratio with it %.2f)\n",
                window_ms, bare_ms, window_ms / bare_ms, shown_ms, (window_ms + shown_ms) / bare_ms);
    return 0;
}
