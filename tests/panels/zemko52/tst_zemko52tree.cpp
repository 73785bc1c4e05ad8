#include "app/uihelper.h"
#include "loggerline.h"
#include "mainwindow/boardpanels.h"
#include "mainwindow/connectiondeletion.h"
#include "mainwindow/serialside.h"
#include "mainwindow/treeitems.h"

#include <QStackedWidget>
#include <QStandardItemModel>
#include <QThreadPool>
#include <QTreeView>

// The logger panel as the network tree opens and deletes it: a board
// "Zemko-52" under a serial port of the branch "串口连接".
class TestZemko52Tree : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        UiHelper::setModalRunners(nullptr, nullptr);
        UiHelper::setDialogRunner(nullptr);
    }

    void openedOnceDeletedWithItsBoardAndPortUnplugged()
    {
        LoggerLine line;
        QVERIFY(line.start());
        QTreeView tree;
        tree.setObjectName("NET");
        QStandardItemModel model;
        tree.setModel(&model);
        QStackedWidget stack;
        SerialPortConfig& record = g_netSerialPortMap[line.portName];
        record.portItem = TreeItems::serialPort(line.portName);
        model.appendRow(record.portItem);
        QStandardItem* board = TreeItems::serialBoard(line.portName, 3, "Zemko-52", false);
        record.portItem->appendRow(board);
        record.boardItems.insert(serialBoardKey(3, "Zemko-52"), board);

        BoardPanels::showNetTreeBoard(TreeNode::of(board->index()), &stack, nullptr);
        QPointer<Zemko52> panel = qobject_cast<Zemko52*>(stack.currentWidget());
        QVERIFY(panel);
        QCOMPARE(edit(panel, "lEdit_UserName")->text(), QString("Logger A"));
        BoardPanels::showNetTreeBoard(TreeNode::of(board->index()), &stack, nullptr);
        QCOMPARE(stack.count(), 1);

        // a format poll still runs when the board goes
        UiHelper::setModalRunners([](QMessageBox&) { return int(QMessageBox::Yes); }, nullptr);
        UiHelper::setDialogRunner([](QDialog& dialog) {
            dialog.reject();
            return int(QDialog::Rejected);
        });
        QVERIFY(line.peer.setValues(
            QJsonObject{{"3", QJsonObject{{"holding", QJsonObject{{"60000", QJsonArray{FormatCommandWord, 100, 1}}}}}}}));
        click(panel, "pBtn_TFFormatting");
        tree.setCurrentIndex(board->index());
        ConnectionDeletion::deleteSelected(&tree, SerialSide::NetSerial);
        QVERIFY(!panel);
        QVERIFY(!boardRegistry(SerialSide::NetSerial).value(line.portName).contains(serialBoardKey(3, "Zemko-52")));
        QVERIFY(QThreadPool::globalInstance()->waitForDone(LoggerLine::TimeoutMs + 500));

        ConnectionDeletion::unplugSerialPort(SerialSide::NetSerial, line.portName);
        QCOMPARE(model.rowCount(), 0);
    }
};

QTEST_MAIN(TestZemko52Tree)
#include "tst_zemko52tree.moc"
