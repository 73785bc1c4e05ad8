/*
 * Opens the Pralu-21 panel from a serial tree board node and deletes it through the tree, with a
 * simulated module behind the port's master. The test fills the global port record by hand with
 * the master, the port item and the board item under its serialBoardKey key. showSerialTreeBoard
 * and deleteChosen both look these up. cleanup restores the modal runners and clears both global
 * maps, so the record does not outlive the test.
 */
#include "app/uihelper.h"
#include "comm/registries.h"
#include "comm/wrapperlibmodbus.h"
#include "mainwindow/boardpanels.h"
#include "mainwindow/connectiondeletion.h"
#include "mainwindow/serialside.h"
#include "mainwindow/treeitems.h"
#include "modbuspeer.h"
#include "pralupeer.h"
#include "serial/cpralu21.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTreeView>
#include <QtTest>

// The Pralu-21 panel as the serial device tree opens and deletes it: a board
// "0021" under a port whose line is open.
class TestPralu21Tree : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        UiHelper::setModalRunners(nullptr, nullptr);
        g_comPortMap.clear();
        g_comBoardMap.clear();
    }

    void clickShowsThePanelAndDeletingTheBoardClosesIt()
    {
        fillBaudRateAndModelTables();
        ModbusPeer peer;
        QVERIFY(peer.start("rtu", QJsonObject{{"1", praluUnit(1)}}));
        auto master = std::make_shared<WrapperLibModbus>();
        QCOMPARE(openPeerMaster(*master, peer, "rtu"), 0);
        const QString port = "COM4";

        QTreeView tree;
        QStandardItemModel model;
        tree.setModel(&model);
        QStackedWidget stack;
        SerialPortConfig& record = g_comPortMap[port];
        // The record shares ownership of the master with the test.
        record.master = master;
        record.portItem = TreeItems::serialPort(port);
        model.appendRow(record.portItem);
        QStandardItem* board = TreeItems::serialBoard(port, 1, "0021", true);
        record.portItem->appendRow(board);
        record.boardItems.insert(serialBoardKey(1, "0021"), board);

        BoardPanels::showSerialTreeBoard(TreeNode::of(board->index()), &stack);
        // The QPointer turns null when the panel is destroyed, which the end of the test relies
        // on.
        QPointer<CPralu21> panel = qobject_cast<CPralu21*>(stack.currentWidget());
        QVERIFY(panel);
        // The field fills only after the panel's read is answered, so the comparison is retried.
        QTRY_COMPARE(panel->findChild<QLineEdit*>("lineEdit_timeout")->text(), QString("50"));
        BoardPanels::showSerialTreeBoard(TreeNode::of(board->index()), &stack);
        // Showing the same board again reuses the panel instead of stacking a second one.
        QCOMPARE(stack.count(), 1);
        QCOMPARE(stack.currentWidget(), panel.data());

        // Confirmation boxes are answered Yes, so the deletion goes ahead without a modal loop.
        UiHelper::setModalRunners([](QMessageBox&) { return int(QMessageBox::Yes); },
                                  [](QFileDialog&) { return QString(); });
        tree.setCurrentIndex(board->index());
        ConnectionDeletion::deleteChosen(&tree, SerialSide::SerialTree, tree.currentIndex());
        // Deleting the board destroys its panel and drops its key from the port's board map.
        QVERIFY(!panel);
        QVERIFY(!g_comBoardMap.value(port).contains(serialBoardKey(1, "0021")));
    }
};

QTEST_MAIN(TestPralu21Tree)
#include "tst_pralu21tree.moc"
