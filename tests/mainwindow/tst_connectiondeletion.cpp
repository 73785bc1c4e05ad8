/*
 * Tests ConnectionDeletion and QuitSequence, mostly through the main window's NET tree and its
 * context menu, against a local Modbus peer and fake dial-in module processes. All tests share the
 * global registries. init builds a fresh window and records the registry keys it starts with.
 * cleanup destroys the window, checks that no TestPanel or worker loop is left, and clears the
 * registries. The menu runner installed once in initTestCase records each menu's first action text
 * and runs whileMenuOpen before the action is picked. Info-box texts are collected instead of
 * shown, so tests assert both what was offered and what was refused.
 */
#include "app/logqueue.h"
#include "comm/dialinconnection.h"
#include "comm/registries.h"
#include "comm/searchboardcardthread.h"
#include "comm/tcpserver.h"
#include "comm/wrapperlibmodbus.h"
#include "mainwindow/boardpanels.h"
#include "mainwindow/connectiondeletion.h"
#include "mainwindow/frmmain.h"
#include "platform/serialportenumerator.h"
#include "mainwindow/panelopeners.h"
#include "mainwindow/quitsequence.h"
#include "mainwindow/treeitems.h"
#include "netconfig/netmoduleinfo.h"
#include "netconfig/searchnetboardcardthread.h"
#include "fakemodule.h"
#include "modbuspeer.h"
#include "processthreads.h"
#include "testpanel.h"
#include "treetesting.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTcpSocket>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

#include <memory>

using namespace TreeTesting;

namespace {
// Peer data keyed by the unit number as text, e.g. unit 2 gives {"2": {"holding": {"0": [7, 8]}}}.
// Serial tests merge two of these to serve units 1 and 2.
QJsonObject twoRegisters(int unit = 1)
{
    return {{QString::number(unit), QJsonObject{{"holding", QJsonObject{{"0", QJsonArray{7, 8}}}}}}};
}

int readsOf(const QWidget *panel)
{
    // The panel must be a TestPanel, or the cast gives null before worker is read.
    return qobject_cast<const TestPanel *>(panel)->worker->reads;
}
}

class TestConnectionDeletion : public QObject
{
    Q_OBJECT

    QStringList infoTexts;
    // Text of the first action of every menu the runner opened, in order. Empty means no menu was
    // shown.
    QStringList menuTexts;
    // What the menu runner does before it picks the action.
    std::function<void()> whileMenuOpen;
    // Rebuilt in init and reset in cleanup, so each test starts with a fresh tree and no panels.
    std::unique_ptr<frmMain> window;
    QTreeView *view = nullptr;
    // Registry keys present right after the window is built. A test that deletes everything it
    // added compares against this.
    QStringList emptyKeys;

    void connectClient(const QString& name, int port, const QString& type = "TCP Client")
    {
        QVERIFY(connectClientBoard(window.get(), "127.0.0.1", port, name, type));
    }
    QString addServer()
    {
        // A fresh loopback address keeps each server's key (address + "_12345") and tree row
        // distinct from earlier tests.
        const QString address = uniqueLoopbackAddress();
        QMetaObject::invokeMethod(window.get(), "slotAddServer", Q_ARG(QString, "TCP Server"),
                                  Q_ARG(QString, address), Q_ARG(int, 12345));
        return address;
    }
    std::unique_ptr<FakeModule> dialIn(const QString& server, const QString& name,
                                       const QStringList& options = {})
    {
        auto module = std::make_unique<FakeModule>(
            QStringList{"dialin", "--connect", server + ":12345", "--name", name, "--userid", ""} + options);
        // Null if the module process did not start, so callers QVERIFY the result.
        return module->start() ? std::move(module) : nullptr;
    }
    // Right-click on the selected item and pick the menu's action.
    void deleteThroughMenu(QTreeView *tree)
    {
        // Emitting the signal runs the window's context-menu handler, which then goes through the
        // runner from initTestCase.
        emit tree->customContextMenuRequested(QPoint(1, 1));
    }
    QModelIndex serverIndex(const QString& address)
    {
        // An invalid index means the server row is gone.
        return findText(view, "服务: " + address + " (12345)");
    }

    // The port's record with its line open and a search thread, started
    // when it is to sweep.
    static SerialPortConfig& openLine(SerialSide side, const ModbusPeer& peer, bool sweeping)
    {
        // operator[] creates the record when the device has none yet.
        SerialPortConfig& record = portRegistry(side)[peer.masterDevice()];
        record.master = std::make_shared<WrapperLibModbus>();
        record.master->initRtu(peer.masterDevice(), 9600, 'N', 8, 1, 300);
        record.searchThread = new SearchBoardCardThread;
        // Without sweeping the thread exists but never starts, which lets
        // closingAPortWithoutBoardsEndsItsLine check that an idle thread is still removed.
        if (sweeping) {
            record.searchThread->setup(record.master->ctx, peer.masterDevice(), 1, record.master->mutex);
            record.searchThread->start();
        }
        return record;
    }

private slots:
    void initTestCase()
    {
        SerialPortEnumerator::setSystemPortsListed(false);
        // Info-box texts land in infoTexts, so refusals can be asserted.
        collectInfoTexts(&infoTexts);
        chooseFirstMenuItem([this](QMenu& menu) {
            menuTexts << menu.actions().value(0)->text();
            if (whileMenuOpen)
                whileMenuOpen();
        });
        TestPanel::addRows();
    }

    void init()
    {
        infoTexts.clear();
        menuTexts.clear();
        whileMenuOpen = nullptr;
        window = std::make_unique<frmMain>();
        window->show();
        view = qobject_cast<QTreeView *>(windowChild(*window, "NET"));
        QVERIFY(view);
        // Taken after the window exists, so records the window itself creates do not count as
        // leftovers.
        emptyKeys = registryKeys();
    }

    void cleanup()
    {
        // The window goes first so its panels are destroyed before the counts are checked, and the
        // registries are cleared afterwards so a failed test leaves nothing behind for the next
        // one.
        window.reset();
        QCOMPARE(TestPanel::alive, 0);
        QCOMPARE(TestPanelWorker::liveLoops.load(), 0);
        clearRegistries();
    }

    // Names with blanks, brackets, colons and more hyphens once rebuilt keys
    // never stored; the items' own keys find every record.
    void awkwardNamesThroughAddClickDelete_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("listedName");
        QTest::newRow("plain") << "Probe-1" << "Probe-1";
        QTest::newRow("blank and brackets") << "Probe-1 x(2)" << "Probe-1 x(2)";
        QTest::newRow("colon and second hyphen") << "Probe-1:a-b" << "Probe-1:a-b";
        QTest::newRow("blank padding") << "  Probe-1  " << "Probe-1";
        QTest::newRow("hyphen user id look-alike") << "Probe-1-ABC" << "Probe-1-ABC";
        QTest::newRow("no hyphen") << "Probe" << "Probe";
    }

    void awkwardNamesThroughAddClickDelete()
    {
        QFETCH(QString, name);
        QFETCH(QString, listedName);
        ModbusPeer peer;
        QVERIFY(peer.start("tcp", twoRegisters()));
        const QStringList treeBefore = outline(view);
        connectClient(name, peer.port());
        const QModelIndex board = findText(view, "地址:127.0.0.1 (" + listedName + ")");
        QVERIFY(board.isValid());
        click(view, board);
        emit view->doubleClicked(board);
        if (listedName.startsWith("Probe-1"))
            QTRY_VERIFY(readsOf(g_tcpClientBoardMap.value("127.0.0.1_" + listedName).panel) > 0);
        deleteThroughMenu(view);
        QCOMPARE(menuTexts, QStringList{"删除"});
        // One menu action, with tree and registries back to how they were before connecting.
        QCOMPARE(outline(view), treeBefore);
        QCOMPARE(registryKeys(), emptyKeys);
        QCOMPARE(TestPanel::alive, 0);

        const QString address = addServer();
        // The module gets the name with its blanks removed, e.g. "  Probe-1  " becomes "Probe-1"
        // and "Probe-1 x(2)" becomes "Probe-1x(2)".
        auto module = dialIn(address, name.trimmed().remove(' '));
        QVERIFY(module);
        QTRY_COMPARE(view->model()->rowCount(serverIndex(address)), 1);
        const QModelIndex remote = view->model()->index(0, 0, serverIndex(address));
        click(view, remote);
        emit view->doubleClicked(remote);
        click(view, remote);
        deleteThroughMenu(view);
        // The module reports CLOSED once the server side drops its connection.
        QVERIFY(!module->waitForLine("CLOSED").isNull());
        QCOMPARE(TestPanel::alive, 0);
        click(view, serverIndex(address));
        // With its only module gone, the server row itself can now be deleted.
        deleteThroughMenu(view);
        QCOMPARE(outline(view), treeBefore);
        QCOMPARE(registryKeys(), emptyKeys);
    }

    // Without a selection there is no menu; with one, "删除" acts on the item
    // the menu was opened on, whatever is selected when it fires.
    void noSelectionNoMenuAndTheChosenItemGoes()
    {
        view->selectionModel()->clear();
        deleteThroughMenu(view);
        // A cleared selection makes the handler show no menu at all.
        QVERIFY(menuTexts.isEmpty());

        ModbusPeer peer;
        QVERIFY(peer.start("tcp", twoRegisters()));
        connectClient("Probe-1", peer.port());
        connectClient("Probe-1 b", peer.port());
        click(view, findText(view, "地址:127.0.0.1 (Probe-1 b)"));
        click(view, findText(view, "地址:127.0.0.1 (Probe-1)"));
        QWidget *other = g_tcpClientBoardMap.value("127.0.0.1_Probe-1 b").panel;
        // Runs while the menu is open and moves the current item. The deletion must still remove
        // Probe-1, the item the menu was opened on.
        whileMenuOpen = [this] { view->setCurrentIndex(findText(view, "地址:127.0.0.1 (Probe-1 b)")); };
        deleteThroughMenu(view);
        QCOMPARE(menuTexts, QStringList{"删除"});
        QVERIFY(!findText(view, "地址:127.0.0.1 (Probe-1)").isValid());
        QVERIFY(!g_tcpClientBoardMap.contains("127.0.0.1_Probe-1"));
        QVERIFY(findText(view, "地址:127.0.0.1 (Probe-1 b)").isValid());
        // The surviving board keeps the very same panel; it is not rebuilt.
        QCOMPARE(g_tcpClientBoardMap.value("127.0.0.1_Probe-1 b").panel, other);
        QCOMPARE(TestPanel::alive, 1);

        // The last board goes; whatever is selected afterwards is announced.
        whileMenuOpen = nullptr;
        click(view, findText(view, "地址:127.0.0.1 (Probe-1 b)"));
        // Spied only from here, so only announcements caused by the last deletion are counted.
        QSignalSpy clicks(view, &QTreeView::clicked);
        deleteThroughMenu(view);
        QCOMPARE(registryKeys(), emptyKeys);
        for (const QList<QVariant>& announced : clicks)
            QVERIFY(announced.first().toModelIndex().isValid());
        // One clicked signal only if something is still selected after the deletion, none if the
        // selection is empty.
        QCOMPARE(clicks.size(), TreeItems::firstSelected(view).isValid() ? 1 : 0);
    }

    void clientBoardWithUserIdDeleted()
    {
        ModbusPeer peer;
        QVERIFY(peer.start("tcp", twoRegisters()));
        // The user id makes the row read "(Probe-1)-ABC". Clearing the map after connecting means
        // the deletion must succeed without the id being there to look up.
        g_netModuleInfoMap["127.0.0.1"].userID = "ABC";
        connectClient("Probe-1", peer.port());
        g_netModuleInfoMap.clear();
        click(view, findText(view, "地址:127.0.0.1 (Probe-1)-ABC"));
        deleteThroughMenu(view);
        QCOMPARE(registryKeys(), emptyKeys);
    }

    // A port of "串口连接" is closed only once its boards are gone; the row stays.
    void portWithABoardRefusesClosing()
    {
        QStandardItem *board = listNetSerialBoard("ttyTest", "Zemko-41");
        SerialPortConfig& port = g_netSerialPortMap["ttyTest"];
        view->setCurrentIndex(port.portItem->index());
        deleteThroughMenu(view);
        QCOMPARE(menuTexts, QStringList{"关闭连接"});
        // The menu offers closing, but with a board below it only the info text comes and the
        // board stays.
        QCOMPARE(infoTexts, QStringList{"请先删除板卡！"});
        QCOMPARE(port.portItem->rowCount(), 1);

        view->setCurrentIndex(board->index());
        deleteThroughMenu(view);
        // Deleting the board directly works, and leaves the port with no children.
        QCOMPARE(port.portItem->rowCount(), 0);
        // A right click selects the port without showing its page, and
        // closing its line shows nothing else either.
        auto *stack = qobject_cast<QStackedWidget *>(windowChild(*window, "stackedWidget_net"));
        click(view, findText(view, "设备管理"));
        // The device-management row shows the NET_SEARCH page, which the later close must leave in
        // place.
        QCOMPARE(stack->currentWidget(), g_netPageMap.value("NET_SEARCH").page);
        view->setCurrentIndex(port.portItem->index());
        deleteThroughMenu(view);
        QCOMPARE(menuTexts.last(), QString("关闭连接"));
        QCOMPARE(stack->currentWidget(), g_netPageMap.value("NET_SEARCH").page);
        // Still one info text: the port now has no boards, so the second close raises no warning.
        QCOMPARE(infoTexts.size(), 1);
        QVERIFY(findText(view, "ttyTest").isValid());
        QVERIFY(g_netSerialPortMap.contains("ttyTest"));
    }

    void categoryOffersNoMenu()
    {
        click(view, findText(view, "TCP Client"));
        deleteThroughMenu(view);
        // Clicking a category row such as "TCP Client" still gives no menu.
        QVERIFY(menuTexts.isEmpty());
    }

    // The endpoint's master serves every board on it until the last one goes.
    void endpointMasterGoesWithItsLastBoard()
    {
        ModbusPeer peer;
        QVERIFY(peer.start("tcp", twoRegisters()));
        connectClient("Probe-1", peer.port());
        connectClient("Probe-1 b", peer.port());
        click(view, findText(view, "地址:127.0.0.1 (Probe-1)"));
        click(view, findText(view, "地址:127.0.0.1 (Probe-1 b)"));
        QWidget *remaining = g_tcpClientBoardMap.value("127.0.0.1_Probe-1 b").panel;
        // Both boards run over one TCP connection to the peer.
        QCOMPARE(establishedConnectionsTo(peer.port()), 1);

        click(view, findText(view, "地址:127.0.0.1 (Probe-1)"));
        deleteThroughMenu(view);
        QCOMPARE(TestPanel::alive, 1);
        const int readsThen = readsOf(remaining);
        // Three more reads and zero failures show the shared master was not closed under the
        // remaining panel.
        QTRY_VERIFY(readsOf(remaining) >= readsThen + 3);
        QCOMPARE(qobject_cast<TestPanel *>(remaining)->worker->failures.load(), 0);
        QCOMPARE(establishedConnectionsTo(peer.port()), 1);
        QCOMPARE(g_modbusMasterMap.size(), 1);

        click(view, findText(view, "地址:127.0.0.1 (Probe-1 b)"));
        deleteThroughMenu(view);
        QCOMPARE(TestPanel::alive, 0);
        // QTRY, because the peer notices the close only after it happens.
        QTRY_COMPARE(establishedConnectionsTo(peer.port()), 0);
        QCOMPARE(registryKeys(), emptyKeys);
    }

    void serverWithModuleRefusedWithoutStopsListening()
    {
        const QString address = addServer();
        auto module = dialIn(address, "Probe-1");
        QVERIFY(module);
        QTRY_COMPARE(view->model()->rowCount(serverIndex(address)), 1);
        click(view, serverIndex(address));
        deleteThroughMenu(view);
        QCOMPARE(infoTexts, QStringList{"请先删除板卡！"});
        // Refused: the server keeps listening while a module is connected.
        QVERIFY(g_tcpServerMap.value(address + "_12345").tcpServer->isListening());

        auto second = dialIn(address, "Probe-1");
        QVERIFY(second);
        QTRY_COMPARE(view->model()->rowCount(serverIndex(address)), 2);
        click(view, view->model()->index(0, 0, serverIndex(address)));
        deleteThroughMenu(view);
        // Row 0 is expected to be the first module, which the deletion closes.
        QVERIFY(!module->waitForLine("CLOSED").isNull());
        QCOMPARE(view->model()->rowCount(serverIndex(address)), 1);
        // The deletion closes a connection at once, before the module can
        // tell: the other one is still open on the server's side.
        const QPointer<DialInConnection> other = g_tcpServerMap.value(address + "_12345").clients.value(
            "127.0.0.1_" + QString::number(second->readyPort())).connection;
        QVERIFY(other && other->isOpen());

        click(view, view->model()->index(0, 0, serverIndex(address)));
        deleteThroughMenu(view);
        click(view, serverIndex(address));
        deleteThroughMenu(view);
        QVERIFY(!serverIndex(address).isValid());
        QTcpSocket probe;
        probe.connectToHost(address, 12345);
        // Once the server is deleted nothing accepts connections on the address. The 3000 ms wait
        // bounds the check.
        QVERIFY(!probe.waitForConnected(3000));
        QCOMPARE(registryKeys(), emptyKeys);
    }

    // The worker waits in its transaction for the response time-out at most.
    void deletionWhileTheModuleIsSilent()
    {
        ModbusPeer peer;
        // The "silence" behaviour makes the peer take requests without answering, so the worker's
        // transaction waits until it times out.
        QVERIFY(peer.start("tcp", twoRegisters(), QJsonArray{QJsonObject{{"kind", "silence"}}}));
        connectClient("Probe-1", peer.port());
        click(view, findText(view, "地址:127.0.0.1 (Probe-1)"));
        // Wait until a request is in flight, so the deletion meets the worker inside its
        // transaction.
        QTRY_VERIFY(!peer.requests().isEmpty());
        QElapsedTimer blocked;
        blocked.start();
        deleteThroughMenu(view);
        // One time-out (1000 ms), with room for a loaded machine.
        QVERIFY2(blocked.elapsed() < 1000 + 2000, qPrintable(QString::number(blocked.elapsed())));
        QCOMPARE(TestPanelWorker::liveLoops.load(), 0);
    }

    // Serial boards, on a line of their own, with the same deletion the menu runs.
    void serialBoardsPortsAndUnplug_data()
    {
        QTest::addColumn<int>("side");
        QTest::addColumn<QString>("boardText");
        QTest::newRow("serial tree") << int(SerialSide::SerialTree) << "0021";
        QTest::newRow("network tree") << int(SerialSide::NetSerial) << "Probe-1";
    }

    void serialBoardsPortsAndUnplug()
    {
        QFETCH(int, side);
        QFETCH(QString, boardText);
        const auto serialSide = SerialSide(side);
        const bool serialTree = serialSide == SerialSide::SerialTree;
        ModbusPeer peer;
        // One RTU line serving units 1 and 2, so two boards share one port.
        QVERIFY(peer.start("rtu", {{"1", twoRegisters(1).value("1")}, {"2", twoRegisters(2).value("2")}}));
        const QString port = peer.masterDevice();
        QTreeView tree;
        tree.setObjectName(serialTree ? "COM" : "NET");
        QStandardItemModel model;
        tree.setModel(&model);
        QStackedWidget stack;

        SerialPortConfig& record = openLine(serialSide, peer, true);
        QVERIFY(record.master->ctx);
        record.portItem = TreeItems::serialPort(port);
        model.appendRow(record.portItem);
        QPointer<SearchBoardCardThread> thread(record.searchThread);
        for (int slave : {1, 2}) {
            QStandardItem *item = TreeItems::serialBoard(port, slave, boardText, serialTree);
            record.portItem->appendRow(item);
            record.boardItems.insert(serialBoardKey(slave, boardText), item);
            const TreeNode node = TreeNode::of(item->index());
            if (serialTree)
                BoardPanels::showSerialTreeBoard(node, &stack);
            else
                BoardPanels::showNetTreeBoard(node, &stack, nullptr);
        }
        QCOMPARE(TestPanel::alive, 2);
        QWidget *second = boardRegistry(serialSide)[port][serialBoardKey(2, boardText)].panel;
        // The panel gets the port, the slave number padded to three digits and the board text,
        // e.g. slave 2 gives "002".
        QCOMPARE(qobject_cast<TestPanel *>(second)->arguments, (QStringList{port, "002", boardText}));
        QTRY_VERIFY(readsOf(second) > 0);

        // Refused while either board is still listed.
        QCOMPARE(ConnectionDeletion::closeSerialPort(serialSide, port), ConnectionDeletion::Outcome::HasBoards);
        tree.setCurrentIndex(record.boardItems.value(serialBoardKey(1, boardText))->index());
        ConnectionDeletion::deleteChosen(&tree, serialSide, tree.currentIndex());
        QCOMPARE(TestPanel::alive, 1);
        // Deleting a board leaves the port's search thread running.
        QVERIFY(thread);
        const int readsThen = readsOf(second);
        // Board 2 keeps polling on the shared line after board 1 is gone.
        QTRY_VERIFY(readsOf(second) > readsThen);

        // The line goes away while the panel polls.
        ConnectionDeletion::unplugSerialPort(serialSide, port);
        QCOMPARE(TestPanel::alive, 0);
        // The search thread ends by itself, its object then goes.
        QTRY_VERIFY(!thread);
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(registryKeys(), emptyKeys);
    }

    void closingAPortWithoutBoardsEndsItsLine()
    {
        ModbusPeer peer;
        QVERIFY(peer.start("rtu", twoRegisters()));
        SerialPortConfig& record = openLine(SerialSide::NetSerial, peer, false);
        QPointer<SearchBoardCardThread> thread(record.searchThread);
        QCOMPARE(ConnectionDeletion::closeSerialPort(SerialSide::NetSerial, peer.masterDevice()),
                 ConnectionDeletion::Outcome::Deleted);
        // No QTRY: the thread object is already deleted when closeSerialPort returns.
        QVERIFY(!thread);
        QVERIFY(!g_netSerialPortMap.value(peer.masterDevice()).master);
        // The master is released but the record stays, keyed by the device.
        QVERIFY(g_netSerialPortMap.contains(peer.masterDevice()));
    }

    // Quitting ends the direct connection page's name threads too: a thread
    // whose object is never deleted runs on unseen until the process ends.
    void quitEndsTheNameThreads()
    {
        // Thread names are compared cut to 15 characters, the limit Linux puts on thread names.
        const QString name = QString("SearchNetBoardCardThread").left(15);
        ModbusPeer peer;
        QVERIFY(peer.start("tcp", twoRegisters()));
        ModbusMasterEntry& entry = g_modbusMasterMap[endpointKey("TCP Client", "127.0.0.1", peer.port())];
        entry.master = std::make_shared<WrapperLibModbus>();
        // openPeerMaster returns 0 when the connection is opened.
        QCOMPARE(openPeerMaster(*entry.master, peer, "tcp"), 0);
        entry.searchThread = new SearchNetBoardCardThread;
        entry.searchThread->setup(entry.master->ctx, "127.0.0.1", peer.port(), entry.master->mutex);
        entry.searchThread->start();
        QPointer<SearchNetBoardCardThread> thread(entry.searchThread);
        QTRY_COMPARE(threadNames().count(name), 1);
        QWidget window;
        // The thread is reachable only through g_modbusMasterMap. endEverything must find it there
        // and delete its object before returning.
        QuitSequence(&window, {}, [] {}).endEverything();
        QVERIFY(thread.isNull());
        // The system thread can outlive its deleted object for a moment, hence QTRY here.
        QTRY_COMPARE(threadNames().count(name), 0);
    }

    // Quitting with a sweep and polling panels ends every thread before the
    // application's exec returns.
    void quitEndsEveryThread_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("退出系统") << "btnExit";
        QTest::newRow("×") << "btnMenu_Close";
    }

    void quitEndsEveryThread()
    {
        QFETCH(QString, button);
        ModbusPeer line;
        QVERIFY(line.start("rtu", twoRegisters()));
        SerialPortConfig& record = openLine(SerialSide::SerialTree, line, true);
        QVERIFY(record.master->ctx);
        // Starts a query on the line, so a sweep is running when the quit comes.
        emit record.searchThread->sigQuerySetup(line.masterDevice(), 1, "", 1);
        QPointer<SearchBoardCardThread> sweep(record.searchThread);

        ModbusPeer peer;
        QVERIFY(peer.start("tcp", twoRegisters()));
        connectClient("Probe-1", peer.port());
        click(view, findText(view, "地址:127.0.0.1 (Probe-1)"));
        const QString address = addServer();
        auto module = dialIn(address, "Probe-1");
        QVERIFY(module);
        QTRY_COMPARE(view->model()->rowCount(serverIndex(address)), 1);
        click(view, view->model()->index(0, 0, serverIndex(address)));
        QCOMPARE(TestPanel::alive, 2);
        QTRY_VERIFY(readsOf(g_tcpClientBoardMap.value("127.0.0.1_Probe-1").panel) > 0);

        bool threadsEnded = false;
        // Evaluated in aboutToQuit, before exec returns, so every thread, panel and server must
        // already be gone by then.
        const auto connection = connect(qApp, &QCoreApplication::aboutToQuit, [&] {
            threadsEnded = TestPanelWorker::liveLoops == 0 && TestPanel::alive == 0 && sweep.isNull()
                && !g_tcpServerMap.value(address + "_12345").tcpServer;
        });
        // Queued, so the click happens only once exec's event loop is running.
        QTimer::singleShot(0, qobject_cast<QAbstractButton *>(windowChild(*window, button)), &QAbstractButton::click);
        QCOMPARE(qApp->exec(), 0);
        // Disconnected so a later quit does not run the lambda, which refers to this test's
        // locals.
        disconnect(connection);
        QVERIFY(threadsEnded);
        // Quitting also closes the dial-in module's connection.
        QVERIFY(!module->waitForLine("CLOSED").isNull());
    }
};

QTEST_MAIN(TestConnectionDeletion)
#include "tst_connectiondeletion.moc"
