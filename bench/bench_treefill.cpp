// Filling the device trees of the shown main window: 1000 serial boards
// reported by sweeps on 4 ports and 500 modules dialling in to one server,
// each added with its expand and column fit, against the same items appended
// to a bare QStandardItemModel in a bare QTreeView fitted once at the end.
// Goal: at most 2x.

#include "mainwindow/frmmain.h"
#include "platform/serialportenumerator.h"
#include "fakemodule.h"
#include "portplugger.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStandardItemModel>
#include <QTreeView>

#include <cstdio>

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

    frmMain window;
    window.show();
    QApplication::processEvents();
    QMetaObject::invokeMethod(&window, "slotAddServer", Q_ARG(QString, "TCP Server"), Q_ARG(QString, server),
                              Q_ARG(int, 12347));
    QElapsedTimer timer;
    timer.start();
    for (int board = 0; board < 1000; ++board)
        QMetaObject::invokeMethod(&window, board % 2 ? "slotOnComBoardCardDiscovered" : "slotOnComBoardCardZemkoDiscovered",
                                  Q_ARG(int, board / 8 + 1), Q_ARG(QString, QString("Probe-%1").arg(board % 8)),
                                  Q_ARG(QString, names[board % 4]));
    for (int module = 0; module < 500; ++module)
        QMetaObject::invokeMethod(&window, "slotTCPServerBoardFind", Q_ARG(QString, server), Q_ARG(int, 12347),
                                  Q_ARG(QString, "127.0.0.1"), Q_ARG(int, 20000 + module),
                                  Q_ARG(QString, "Zemko-62"), Q_ARG(QString, "DTU"));
    QApplication::processEvents();
    const double window_ms = timer.nsecsElapsed() / 1e6;

    QTreeView bareView;
    auto* bare = new QStandardItemModel(&bareView);
    bareView.setModel(bare);
    bareView.show();
    QApplication::processEvents();
    timer.restart();
    QList<QStandardItem*> parents;
    for (int i = 0; i < 9; ++i) {
        parents << new QStandardItem(QString("parent %1").arg(i));
        bare->appendRow(parents.last());
    }
    for (int board = 0; board < 1000; ++board)
        parents[board % 8]->appendRow(new QStandardItem(QString("地址: %1 (Probe-%2)").arg(board / 8 + 1).arg(board % 8)));
    for (int module = 0; module < 500; ++module)
        parents[8]->appendRow(new QStandardItem(QString("地址: 127.0.0.1_%1 (Zemko-62)-DTU").arg(20000 + module)));
    bareView.expandAll();
    bareView.resizeColumnToContents(0);
    QApplication::processEvents();
    const double bare_ms = timer.nsecsElapsed() / 1e6;
    std::printf("window: %.1f ms, bare view: %.1f ms, ratio %.2f (goal <= 2)\n", window_ms, bare_ms,
                window_ms / bare_ms);
    return 0;
}
