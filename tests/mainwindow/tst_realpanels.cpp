/*
 * Opens each real module panel from the window's trees against a simulated module, waits until the
 * panel's worker is polling, and then deletes the board through the context menu. This is done
 * over TCP client, UDP client, dial-in TCP server and serial lines. Each run checks the panel
 * class chosen for the model and that clicking the board again reuses the same panel. It also
 * checks that deleting the board destroys the panel, and that the tree, the registries and any TCP
 * connection end as they began, with no info text raised. panelRows builds the data rows for one
 * road, and openedAndDeletedWhilePolling is the body shared by the three per-road test functions.
 */
#include "app/uihelper.h"
#include "comm/registries.h"
#include "comm/wrapperlibmodbus.h"
#include "mainwindow/treeitems.h"
#include "mainwindow/frmmain.h"
#include "mainwindow/treeitemdata.h"
#include "fakemodule.h"
#include "modbuspeer.h"
#include "peerprocess.h"
#include "treetesting.h"

#include <QAction>
#include <QJsonObject>
#include <QMenu>
#include <QPointer>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QStackedWidget>
#include <QTreeView>
#include <QtTest>

#include <memory>

using namespace TreeTesting;

// Every module panel the window offers, opened from the network tree against
// its simulated module and deleted while its worker polls.
class TestRealPanels : public QObject
{
    Q_OBJECT

    QStringList infoTexts;

    // The rows of the panels the window offers on one road, each against
    // its simulated module.
    static void panelRows(const QString& road)
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("map");
        QTest::addColumn<QString>("road");
        QTest::addColumn<QString>("panelClass");
        const struct {
            const char *model;
            const char *map;
            const char *panelClass;
        } panels[] = {
            {"Zemko-61", "zemko61.json", "Zemko61"},
            {"Zemko-62", "zemko62.json", "Zemko62"},
            {"Zemko-63", "zemko63.json", "Zemko63"},
            {"Zemko-41", "zemko41x.json", "Zemko41X"},
        };
        // The Zemko-61 is left out for UDP Client and TCP Server, so those roads get three rows
        // and TCP Client gets four.
        for (const auto& panel : panels) {
            // The Zemko-61 is offered as a TCP Client only.
            if (road == "TCP Client" || QString(panel.model) != "Zemko-61")
                QTest::newRow(panel.model) << panel.model << panel.map << road << panel.panelClass;
        }
    }

    // Opened from the tree and deleted while its worker polls.
    void openedAndDeletedWhilePolling()
    {
        QFETCH(QString, model);
        QFETCH(QString, map);
        QFETCH(QString, road);
        QFETCH(QString, panelClass);
        frmMain window;
        window.show();
        auto *view = qobject_cast<QTreeView *>(windowChild(window, "NET"));
        auto *stack = qobject_cast<QStackedWidget *>(windowChild(window, "stackedWidget_net"));
        // The registry keys and tree outline are taken before any board is added; the end state is
        // compared against them.
        const QStringList emptyKeys = registryKeys();
        const QStringList emptyTree = outline(view);

        ModbusPeer peer;
        PeerProcess dialIn;
        QModelIndex board;
        // Dial-in: the window listens on a unique loopback address at port 12345, and a Python
        // peer serving the map dials in. Its board must become the server's only child within the
        // peer's start timeout.
        if (road == "TCP Server") {
            const QString address = uniqueLoopbackAddress();
            QMetaObject::invokeMethod(&window, "slotAddServer", Q_ARG(QString, road), Q_ARG(QString, address),
                                      Q_ARG(int, 12345));
            dialIn.start("/usr/bin/python3", {QString(TEST_PEERS_DIR) + "/dialin_peer.py", "--host", address,
                                              "--port", "12345", "--map", map});
            const QModelIndex server = findText(view, "服务: " + address + " (12345)");
            QTRY_COMPARE_WITH_TIMEOUT(view->model()->rowCount(server), 1, PeerProcess::StartTimeoutMs);
            board = view->model()->index(0, 0, server);
        } else {
            // Client: one peer serves the map as slave 1 over tcp or udp.
            QVERIFY(peer.start(road == "TCP Client" ? "tcp" : "udp", {{"1", QJsonObject{{"map", map}}}}));
            QVERIFY(connectClientBoard(&window, peer.host(), peer.port(), model, road));
            board = findText(view, "地址:" + peer.host() + " (" + model + ")");
        }
        QVERIFY(board.isValid());
        // The tree item carries the model in TreeModelRole, and it must equal the row's model.
        QCOMPARE(board.data(TreeModelRole).toString(), model);

        click(view, board);
        QPointer<QWidget> panel = stack->currentWidget();
        QVERIFY(panel);
        QCOMPARE(QString(panel->metaObject()->className()), panelClass);
        // Clicking the parent and then the board again must show the same panel object rather than
        // build a second one.
        click(view, board.parent());
        click(view, board);
        QCOMPARE(stack->currentWidget(), panel.data());
        QByteArray dialInOutput;
        // Proof of polling. For dial-in, the peer prints "REQ " for each request, and the output
        // is added up across retries because each read drains it; more than two are needed. For
        // clients, two logged requests are enough.
        if (road == "TCP Server")
            QTRY_VERIFY((dialInOutput += dialIn.readAllStandardOutput()).count("REQ ") > 2);
        else
            QTRY_VERIFY(peer.requests().size() >= 2);

        const QModelIndex server = board.parent();
        // The context-menu request on the selected board removes it. The QPointer going null shows
        // that the panel was deleted with the board while its worker was still polling.
        emit view->customContextMenuRequested(QPoint(1, 1));
        QVERIFY(!panel);
        // For dial-in, the peer must end first; then the server is selected and removed the same
        // way, so the tree can match its empty start. For TCP Client, the test waits until no
        // established connection to the peer's port remains.
        if (road == "TCP Server") {
            QVERIFY(dialIn.waitForEnd(30000));
            click(view, server);
            emit view->customContextMenuRequested(QPoint(1, 1));
        } else if (road == "TCP Client") {
            QTRY_COMPARE(establishedConnectionsTo(peer.port()), 0);
        }
        QCOMPARE(outline(view), emptyTree);
        QCOMPARE(registryKeys(), emptyKeys);
        QVERIFY(infoTexts.isEmpty());
    }

private slots:
    void initTestCase()
    {
        driveWindowsUndisturbed(&infoTexts);
    }

    void cleanup()
    {
        clearRegistries();
    }

    // One function per road: QtTest's time limit holds for a function's
    // rows together.
    void openedAndDeletedOverTcpClient_data() { panelRows("TCP Client"); }
    void openedAndDeletedOverTcpClient() { openedAndDeletedWhilePolling(); }
    void openedAndDeletedOverUdpClient_data() { panelRows("UDP Client"); }
    void openedAndDeletedOverUdpClient() { openedAndDeletedWhilePolling(); }
    void openedAndDeletedFromTcpServer_data() { panelRows("TCP Server"); }
    void openedAndDeletedFromTcpServer() { openedAndDeletedWhilePolling(); }

    void serialPanelsOpenedAndDeletedWhilePolling_data()
    {
        QTest::addColumn<QString>("boardText");
        QTest::addColumn<QString>("map");
        QTest::addColumn<bool>("serialTree");
        QTest::addColumn<QString>("panelClass");
        // serialTree selects the COM tree, its stack and g_comPortMap; otherwise the NET tree, its
        // stack and g_netSerialPortMap are used.
        QTest::newRow("Pralu-21, serial tree") << "0021" << "pralu21.json" << true << "CPralu21";
        QTest::newRow("Zemko-41, 串口连接") << "Zemko-41" << "zemko41x.json" << false << "Zemko41X";
        QTest::newRow("Zemko-52, 串口连接") << "Zemko-52" << "zemko52.json" << false << "Zemko52";
    }

    // A board listed under a port whose line is open, as a sweep leaves it.
    void serialPanelsOpenedAndDeletedWhilePolling()
    {
        QFETCH(QString, boardText);
        QFETCH(QString, map);
        QFETCH(bool, serialTree);
        QFETCH(QString, panelClass);
        frmMain window;
        window.show();
        auto *view = qobject_cast<QTreeView *>(windowChild(window, serialTree ? "COM" : "NET"));
        auto *stack = qobject_cast<QStackedWidget *>(windowChild(window, serialTree ? "stackedWidget_com"
                                                                                     : "stackedWidget_net"));
        const QStringList emptyKeys = registryKeys();
        ModbusPeer peer;
        // An RTU peer; its master device is the port name the window opens.
        QVERIFY(peer.start("rtu", {{"1", QJsonObject{{"map", map}}}}));
        const QString port = peer.masterDevice();
        QStandardItem *board = openSerialBoard(window, port, boardText, serialTree);
        QVERIFY(board);
        // The reference to the port's record is taken before deletion so it can be checked
        // afterwards.
        SerialPortConfig& record = (serialTree ? g_comPortMap : g_netSerialPortMap)[port];

        click(view, board->index());
        QPointer<QWidget> panel = stack->currentWidget();
        QVERIFY(panel);
        QCOMPARE(QString(panel->metaObject()->className()), panelClass);
        QTRY_VERIFY(peer.requests().size() >= 2);

        emit view->customContextMenuRequested(QPoint(1, 1));
        QVERIFY(!panel);
        // After deletion the record keeps no master, no board items and no rows under its port
        // item. The port entry itself stays and is removed by hand so that the registry keys match
        // the start.
        QVERIFY(!record.master);
        QVERIFY(record.boardItems.isEmpty());
        QCOMPARE(record.portItem->rowCount(), 0);
        (serialTree ? g_comPortMap : g_netSerialPortMap).remove(port);
        QCOMPARE(registryKeys(), emptyKeys);
        QVERIFY(infoTexts.isEmpty());
    }
};

QTEST_MAIN(TestRealPanels)
#include "tst_realpanels.moc"
