#include "app/uihelper.h"
#include "loggerline.h"
#include "mainwindow/boardpanels.h"
#include "mainwindow/connectiondeletion.h"
#include "mainwindow/frmmain.h"
#include "mainwindow/serialside.h"
#include "mainwindow/treeitems.h"
#include "platform/serialportenumerator.h"
#include "eventloopwait.h"
#include "guiprobe.h"
#include "loadaverage.h"
#include "treetesting.h"

#include <QMenu>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QThreadPool>
#include <QTreeView>

// The logger panel as the network tree opens and deletes it: a board
// "Zemko-52" under a serial port of the branch "串口连接".
class TestZemko52Tree : public QObject
{
    Q_OBJECT

    // The window, shown, with port in its tree, its response time-out set as
    // on the port page, and the logger at address 3 on it.
    static QTreeView* enterLogger(frmMain& window, const QString& port, int timeoutMs)
    {
        window.show();
        SerialPortConfig record;
        record.timeout = quint16(timeoutMs);
        g_netSerialPortMap.insert(port, record);
        const bool entered =
            QMetaObject::invokeMethod(&window, "slotPaintTreeView", Q_ARG(int, 2), Q_ARG(QString, port), Q_ARG(int, 1))
            && QMetaObject::invokeMethod(&window, "slotBoardCardConnect", Q_ARG(QString, port),
                                         Q_ARG(QString, "Zemko-52"), Q_ARG(QString, "3"));
        return entered ? qobject_cast<QTreeView*>(TreeTesting::windowChild(window, "NET")) : nullptr;
    }

private slots:
    void initTestCase()
    {
        SerialPortEnumerator::setSystemPortsListed(false);
    }

    void cleanup()
    {
        UiHelper::setModalRunners(nullptr, nullptr);
        UiHelper::setDialogRunner(nullptr);
        UiHelper::setMenuRunner(nullptr);
        TreeTesting::clearRegistries();
    }

    // The main window: a port appears, the board is entered on it, a click
    // opens the panel on the logger, the tree's menu deletes it.
    void theWindowOpensAndDeletesThePanel()
    {
        ModbusPeer peer;
        QVERIFY(peer.start("rtu", QJsonObject{{"3", QJsonObject{{"map", "zemko52.json"}, {"behaviour", "zemko52"}}}}));
        const QString port = peer.masterDevice();
        QStringList texts;
        TreeTesting::collectInfoTexts(&texts);
        TreeTesting::chooseFirstMenuItem();
        frmMain window;
        // The panel reads the logger once as it opens: a reply later than the
        // time-out would leave its fields empty for good.
        QTreeView* view = enterLogger(window, port, LoggerLine::TimeoutMs);
        QVERIFY(view);
        const QModelIndex board = TreeTesting::findText(view, "地址: 003 (Zemko-52)");
        QVERIFY(board.isValid());
        TreeTesting::click(view, board);
        QPointer<Zemko52> panel = window.findChild<Zemko52*>();
        QVERIFY(panel);
        QVERIFY(panel->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(edit(panel, "lEdit_UserName")->text(), QString("Logger A"), 30000);

        view->setCurrentIndex(TreeTesting::findText(view, "地址: 003 (Zemko-52)"));
        emit view->customContextMenuRequested(QPoint(1, 1));
        QVERIFY(!panel);
        QVERIFY(!TreeTesting::findText(view, "地址: 003 (Zemko-52)").isValid());
    }

    // In the main window, a logger that has gone silent: each button that
    // talks to it leaves the window free while its exchange waits; once the
    // logger answers again, a read brings its values.
    void silentLoggerHoldsNoWindow_data()
    {
        QTest::addColumn<QString>("button");
        for (const char* button : {"pBtn_ReadAll", "pBtn_WriteAll", "pBtn_SetWrite", "pBtn_Modify"})
            QTest::newRow(button) << QString(button);
    }

    void silentLoggerHoldsNoWindow()
    {
        QFETCH(QString, button);
        ModbusPeer peer;
        QVERIFY(peer.start("rtu", QJsonObject{{"3", QJsonObject{{"map", "zemko52.json"}, {"behaviour", "zemko52"}}}}));
        const QString port = peer.masterDevice();
        QStringList texts;
        TreeTesting::collectInfoTexts(&texts);
        frmMain window;
        // The panel reads the logger once as it opens, and a write needs every
        // field that read fills: a reply later than the time-out would leave
        // the button refused for good.
        QTreeView* view = enterLogger(window, port, LoggerLine::TimeoutMs);
        QVERIFY(view);
        TreeTesting::click(view, TreeTesting::findText(view, "地址: 003 (Zemko-52)"));
        QPointer<Zemko52> panel = window.findChild<Zemko52*>();
        QVERIFY(panel);
        auto* pressed = widget<QPushButton>(panel, qPrintable(button));
        QVERIFY(waitInEventLoop([&] { return pressed->isEnabled(); }, 30000));
        QTRY_COMPARE_WITH_TIMEOUT(edit(panel, "lEdit_UserName")->text(), QString("Logger A"), 30000);
        // Each exchange with the silenced logger waits the time-out out; the
        // line is idle whenever it changes.
        const auto setLineTimeout = [&port](int ms) { return g_netSerialPortMap.value(port).master->setTimeout(ms); };
        QCOMPARE(setLineTimeout(LoggerLine::SilenceTimeoutMs), 0);

        QVERIFY(peer.setFaults({QJsonObject{{"kind", "silence"}}}));
        const int asked = peer.requests().size();
        GuiProbe probe;
        pressed->click();
        QVERIFY(waitInEventLoop([&] { return peer.requests().size() > asked && pressed->isEnabled(); }, 30000));
        qInfo() << button << "on a silent logger: GUI thread blocked at most" << probe.longestBlockedMs()
                << "ms, load" << loadAverage();
        QVERIFY2(probe.longestBlockedMs() < GuiProbe::boundMs(100),
                 qPrintable(QString::number(probe.longestBlockedMs())));

        QCOMPARE(setLineTimeout(LoggerLine::TimeoutMs), 0);
        QVERIFY(peer.setFaults({}));
        QVERIFY(peer.setValues(
            QJsonObject{{"3", QJsonObject{{"holding", QJsonObject{{"2016", QJsonArray{0x4c42, 0x2000}}}}}}}));
        widget<QPushButton>(panel, "pBtn_ReadAll")->click();
        QTRY_COMPARE_WITH_TIMEOUT(edit(panel, "lEdit_UserName")->text(), QString("LB"), 30000);
        QVERIFY(texts.isEmpty());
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
        QTRY_COMPARE_WITH_TIMEOUT(edit(panel, "lEdit_UserName")->text(), QString("Logger A"), 30000);
        BoardPanels::showNetTreeBoard(TreeNode::of(board->index()), &stack, nullptr);
        QCOMPARE(stack.count(), 1);

        // a format poll still runs when the board goes, waiting far longer
        // between its reads than this test waits for it to end
        panel->setFormatPoll(600000, 12);
        UiHelper::setModalRunners([](QMessageBox&) { return int(QMessageBox::Yes); }, nullptr);
        UiHelper::setDialogRunner([](QDialog& dialog) {
            dialog.reject();
            return int(QDialog::Rejected);
        });
        QVERIFY(line.peer.setValues(
            QJsonObject{{"3", QJsonObject{{"holding", QJsonObject{{"60000", QJsonArray{FormatCommandWord, 100, 1}}}}}}}));
        click(panel, "pBtn_TFFormatting");
        QCOMPARE(formatPollPool().activeThreadCount(), 1);
        tree.setCurrentIndex(board->index());
        ConnectionDeletion::deleteChosen(&tree, SerialSide::NetSerial, tree.currentIndex());
        QVERIFY(!panel);
        QVERIFY(!boardRegistry(SerialSide::NetSerial).value(line.portName).contains(serialBoardKey(3, "Zemko-52")));
        QVERIFY(formatPollPool().waitForDone(3 * LoggerLine::TimeoutMs));

        ConnectionDeletion::unplugSerialPort(SerialSide::NetSerial, line.portName);
        QCOMPARE(model.rowCount(), 0);
    }
};

QTEST_MAIN(TestZemko52Tree)
#include "tst_zemko52tree.moc"
