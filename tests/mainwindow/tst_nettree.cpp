/*
 * Drives a shown frmMain through its device tree: the category layout and its pages, client boards
 * connected to a local ModbusPeer over TCP or UDP, TCP servers with FakeModule processes dialling
 * in, and the board panels opened by clicking rows. Results are read from the tree view, the
 * stacked widget and global registries such as g_modbusMasterMap, the board maps, g_tcpServerMap
 * and g_netPageMap. Info texts are captured into infoTexts and log rows are taken from g_logQueue.
 * init builds a fresh window for each test, and cleanup destroys it, checks that no TestPanel
 * survives, and clears the registries and module info, so no test depends on another. Slots that
 * are not called directly are reached through QMetaObject::invokeMethod.
 */
#include "app/applog.h"
#include "app/globals.h"
#include "app/logqueue.h"
#include "app/uihelper.h"
#include "comm/registries.h"
#include "comm/tcpserver.h"
#include "mainwindow/frmmain.h"
#include "platform/serialportenumerator.h"
#include "mainwindow/panelopeners.h"
#include "mainwindow/treeitemdata.h"
#include "netconfig/netmoduleinfo.h"
#include "fakemodule.h"
#include "modbuspeer.h"
#include "testpanel.h"
#include "treetesting.h"

#include <QJsonObject>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStandardItem>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTreeView>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <memory>

using namespace TreeTesting;

namespace {
// This text is expected in infoTexts whenever a board's model has no panel.
const char *const unsupportedText = "此版本上位机程序尚不支持此型号。<br>请联系您的供货商，我们会尽快处理此情况。";

// Contents handed to ModbusPeer::start so that the panel tests' reads get answers.
QJsonObject twoRegisters()
{
    return {{"1", QJsonObject{{"holding", QJsonObject{{"0", QJsonArray{7, 8}}}}}}};
}
}

class TestNetTree : public QObject
{
    Q_OBJECT

    QStringList infoTexts;
    // The test owns the window so cleanup can destroy it before checking TestPanel::alive.
    std::unique_ptr<frmMain> window;
    // view and stack point into the window. They dangle after window.reset() until the next init
    // sets them again.
    QTreeView *view = nullptr;
    QStackedWidget *stack = nullptr;

    // A direct connection runs the slot synchronously, so its effects are visible on return. The
    // call returns false when no slot matches the name and argument types.
    bool invokeWindow(const char *slot, QGenericArgument a, QGenericArgument b, QGenericArgument c,
                      QGenericArgument d = QGenericArgument(), QGenericArgument e = QGenericArgument(),
                      QGenericArgument f = QGenericArgument())
    {
        return QMetaObject::invokeMethod(window.get(), slot, Qt::DirectConnection, a, b, c, d, e, f);
    }
    // QVERIFY in a void helper only returns from the helper: the test is marked failed, but the
    // caller keeps running.
    void connectClient(const QString& ip, const QString& name, int port, const QString& type)
    {
        QVERIFY(connectClientBoard(window.get(), ip, port, name, type));
    }
    void addServer(const QString& kind, const QString& ip, int port)
    {
        QVERIFY(invokeWindow("slotAddServer", Q_ARG(QString, kind), Q_ARG(QString, ip), Q_ARG(int, port)));
    }
    // Lists the column 0 texts of the direct children of the row that findText returns for
    // parentText.
    QStringList childTexts(const QString& parentText)
    {
        QStringList texts;
        const QModelIndex parent = findText(view, parentText);
        for (int row = 0; row < view->model()->rowCount(parent); ++row)
            texts << view->model()->index(row, 0, parent).data().toString();
        return texts;
    }
    // Draining the queue means each call sees only the entries logged since the last drain. Cells
    // 1 to 3 are joined with '|'.
    static QStringList logTexts()
    {
        QStringList texts;
        for (const LogEntry& entry : g_logQueue.takeAll())
            texts << entry.cells.value(1) + "|" + entry.cells.value(2) + "|" + entry.cells.value(3);
        return texts;
    }
    // A dial-in module on the server, waited for until it is listed.
    std::unique_ptr<FakeModule> dialIn(const QString& server, int port, const QString& name,
                                       const QString& userId, const QStringList& options = {})
    {
        // Extra options are appended after the fixed connect, name and user id arguments. A
        // process that fails to start yields nullptr.
        auto module = std::make_unique<FakeModule>(QStringList{"dialin", "--connect",
                                                               server + ":" + QString::number(port), "--name",
                                                               name, "--userid", userId}
                                                    + options);
        if (!module->start())
            return nullptr;
        return module;
    }

    // A server with one module of that name dialled in and listed; the
    // server's index (no module when it was not listed).
    QModelIndex serverWithModule(const QString& address, const QString& name, std::unique_ptr<FakeModule>& module)
    {
        // The fixed port 12345 is combined with the caller's own loopback address.
        addServer("TCP Server", address, 12345);
        module = dialIn(address, 12345, name, "");
        const QModelIndex server = findText(view, "服务: " + address + " (12345)");
        // Waits up to 5 s for exactly one child row. On timeout the module is dropped, so the
        // caller's QVERIFY(module) fails while the server index is still returned.
        if (module && !QTest::qWaitFor([&] { return view->model()->rowCount(server) == 1; }, 5000))
            module.reset();
        return server;
    }

private slots:
    void initTestCase()
    {
        // Keeps system serial ports out of the tree, so the outline is the same on every machine.
        SerialPortEnumerator::setSystemPortsListed(false);
        collectInfoTexts(&infoTexts);
        TestPanel::addRows();
    }

    void init()
    {
        infoTexts.clear();
        // Drops log entries left over from earlier tests.
        g_logQueue.takeAll();
        window = std::make_unique<frmMain>();
        window->show();
        // Both widgets are looked up by object name, and QVERIFY fails if either is missing or has
        // another type.
        view = qobject_cast<QTreeView *>(windowChild(*window, "NET"));
        stack = qobject_cast<QStackedWidget *>(windowChild(*window, "stackedWidget_net"));
        QVERIFY(view && stack);
    }

    void cleanup()
    {
        // The window goes first so its panels are gone before alive is checked and the registries
        // are cleared.
        window.reset();
        QCOMPARE(TestPanel::alive, 0);
        clearRegistries();
        g_netModuleInfoMap.clear();
    }

    void categoriesPagesAndStart()
    {
        QCOMPARE(outline(view), (QStringList{"设备管理", "TCP Client", "TCP Server", "UDP Client", "串口连接"}));
        QCOMPARE(view->model()->headerData(0, Qt::Horizontal).toString(), QString("主机"));
        QCOMPARE(view->selectionMode(), QAbstractItemView::SingleSelection);
        QCOMPARE(view->editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(view->contextMenuPolicy(), Qt::CustomContextMenu);
        for (int row = 0; row < 5; ++row)
            QVERIFY(view->isExpanded(view->model()->index(row, 0)));
        QCOMPARE(view->model()->index(0, 0).data(Qt::ToolTipRole).toString(),
                 QString("网口设备搜索连接和信息查询修改"));
        QCOMPARE(g_staticNetConfigMap.value("TCP Client").categoryItem->text(), QString("TCP Client"));
        QCOMPARE(g_staticNetConfigMap.value("UDP Client").categoryItem->text(), QString("UDP Client"));
        QCOMPARE(g_netTreeItemMap.value("TCP Server")->text(), QString("TCP Server"));
        QCOMPARE(g_netTreeItemMap.value("串口连接")->text(), QString("串口连接"));
        QVERIFY(!g_netTreeItemMap.contains("UDP Server"));
        QCOMPARE(g_netPageMap.keys(), (QStringList{"COM_CONFIG", "NET_SEARCH", "STATIC_COM_CONN", "STATIC_CONN",
                                                   "TCP_CONFIG", "TCP_SERVER_LISTEN"}));
        // Each page's recorded stackIndex must match where that page really sits in the stack.
        for (const StackPageInfo& page : g_netPageMap)
            QCOMPARE(stack->widget(page.stackIndex), page.page);
        // The starting state shows the search page with the first row current.
        QCOMPARE(stack->currentIndex(), g_netPageMap.value("NET_SEARCH").stackIndex);
        QCOMPARE(view->currentIndex(), view->model()->index(0, 0));
    }

    void categoryClicksShowTheirPages_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("page");
        QTest::newRow("client TCP") << "TCP Client" << "STATIC_CONN";
        QTest::newRow("client UDP") << "UDP Client" << "STATIC_CONN";
        QTest::newRow("server") << "TCP Server" << "TCP_SERVER_LISTEN";
        QTest::newRow("search") << "设备管理" << "NET_SEARCH";
    }

    void categoryClicksShowTheirPages()
    {
        QFETCH(QString, category);
        QFETCH(QString, page);
        // The stack is reset before the click so the comparison reflects the page the click
        // selected.
        stack->setCurrentIndex(0);
        click(view, findText(view, category));
        QCOMPARE(stack->currentIndex(), g_netPageMap.value(page).stackIndex);
    }

    void clientBoardTexts_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("transport");
        QTest::addColumn<QString>("userId");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("TCP with user id") << "TCP Client" << "tcp" << "ABC" << "-ABC";
        QTest::newRow("TCP without user id") << "TCP Client" << "tcp" << "" << "";
        QTest::newRow("UDP with user id") << "UDP Client" << "udp" << "DTU7" << "-DTU7";
        QTest::newRow("UDP without user id") << "UDP Client" << "udp" << "" << "";
    }

    void clientBoardTexts()
    {
        QFETCH(QString, type);
        QFETCH(QString, transport);
        QFETCH(QString, userId);
        QFETCH(QString, suffix);
        ModbusPeer peer;
        QVERIFY(peer.start(transport, twoRegisters()));
        // A user id stored in the module info before connecting shows as a "-id" suffix on the row
        // text.
        if (!userId.isEmpty())
            g_netModuleInfoMap["127.0.0.1"].userID = userId;
        connectClient("127.0.0.1", "Zemko-61", peer.port(), type);
        QCOMPARE(childTexts(type), QStringList{"地址:127.0.0.1 (Zemko-61)" + suffix});
        const QString endpoint = type + "127.0.0.1" + QString::number(peer.port());
        QCOMPARE(g_modbusMasterMap.keys(), QStringList{endpoint});
        // Board keys join IP and name with '_'.
        const auto& boards = type == "TCP Client" ? g_tcpClientBoardMap : g_udpClientBoardMap;
        QCOMPARE(boards.keys(), QStringList{"127.0.0.1_Zemko-61"});
        // The board entry holds the same master as the registry entry for its endpoint.
        QCOMPARE(boards.value("127.0.0.1_Zemko-61").master, g_modbusMasterMap.value(endpoint).master);
        QCOMPARE(boards.value("127.0.0.1_Zemko-61").port, int(peer.port()));
        QVERIFY(infoTexts.isEmpty());
    }

    void sameBoardRefusedSecondBoardSharesTheMaster()
    {
        ModbusPeer peer;
        QVERIFY(peer.start("tcp", twoRegisters()));
        connectClient("127.0.0.1", "Zemko-62", peer.port(), "TCP Client");
        // A second connect with the same IP and name is refused with one info text. A third with
        // another name is accepted and reuses the master for that endpoint, so only one master
        // exists.
        connectClient("127.0.0.1", "Zemko-62", peer.port(), "TCP Client");
        QCOMPARE(infoTexts, QStringList{"板卡已经存在！"});
        connectClient("127.0.0.1", "Zemko-63", peer.port(), "TCP Client");
        QCOMPARE(childTexts("TCP Client"),
                 (QStringList{"地址:127.0.0.1 (Zemko-62)", "地址:127.0.0.1 (Zemko-63)"}));
        QCOMPARE(g_modbusMasterMap.size(), 1);
        QCOMPARE(g_tcpClientBoardMap.value("127.0.0.1_Zemko-62").master,
                 g_tcpClientBoardMap.value("127.0.0.1_Zemko-63").master);
    }

    void otherTypesAreIgnored()
    {
        // Passing the "TCP Server" type to connectClientBoard creates neither a master nor a
        // board.
        connectClient("127.0.0.1", "Zemko-62", 502, "TCP Server");
        QVERIFY(g_modbusMasterMap.isEmpty());
        QVERIFY(g_tcpClientBoardMap.isEmpty());
    }

    void failedOpenLeavesNothingAndRetryWorks()
    {
        // Listening on port 0 gets a free port, and closing it again makes the connect be refused.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 port = probe.serverPort();
        probe.close();
        connectClient("127.0.0.1", "Zemko-62", port, "TCP Client");
        // The connect's end runs the event loop, in which the window's drain
        // may already have taken the row from the log queue.
        QTRY_COMPARE(shownLogRows(*window), QStringList{"127.0.0.1|" + QString::number(port) + "|modbus->init error ("
                                                        + QString::fromLocal8Bit(strerror(ECONNREFUSED)) + ")"});
        QVERIFY(childTexts("TCP Client").isEmpty());
        // value() of a missing key returns an entry with a null master, so this passes whether the
        // entry was removed or left empty.
        QVERIFY(!g_modbusMasterMap.value("TCP Client127.0.0.1" + QString::number(port)).master);
        QVERIFY(!g_tcpClientBoardMap.value("127.0.0.1_Zemko-62").master);

        // A retry against a live peer on a new port succeeds after the failure.
        ModbusPeer peer;
        QVERIFY(peer.start("tcp", twoRegisters()));
        connectClient("127.0.0.1", "Zemko-62", peer.port(), "TCP Client");
        QCOMPARE(childTexts("TCP Client"), QStringList{"地址:127.0.0.1 (Zemko-62)"});
    }

    void serverListedAndRefusals()
    {
        // Each test takes its own loopback address so port 12345 can be reused.
        const QString address = uniqueLoopbackAddress();
        addServer("TCP Server", address, 12345);
        QCOMPARE(childTexts("TCP Server"), QStringList{"服务: " + address + " (12345)"});
        // Server keys join address and port with '_'.
        const QString key = address + "_12345";
        QVERIFY(g_tcpServerMap.value(key).tcpServer->isListening());
        QCOMPARE(g_tcpServerMap.value(key).treeItem->text(), "服务: " + address + " (12345)");

        // A listed server is refused as existing, and one stopped by its page
        // is started there: nothing is tried.
        TcpServer *first = g_tcpServerMap.value(key).tcpServer;
        addServer("TCP Server", address, 12345);
        // After the server object is stopped, adding it again must not restart it. The info text
        // says so, and the same object stays in the map, still not listening.
        g_tcpServerMap.value(key).tcpServer->stopServer();
        addServer("TCP Server", address, 12345);
        QCOMPARE(infoTexts, (QStringList{"TCP Server服务已存在！", "TCP Server服务已存在（已停止），请在该服务的页面启动。"}));
        QCOMPARE(childTexts("TCP Server").size(), 1);
        QCOMPARE(g_tcpServerMap.value(key).tcpServer, first);
        QVERIFY(!first->isListening());

        // A server that cannot listen is told with the system's reason.
        QTcpServer taken;
        const QString other = uniqueLoopbackAddress();
        // Holding other:12345 in this test makes the window's server fail to listen.
        QVERIFY(taken.listen(QHostAddress(other), 12345));
        addServer("TCP Server", other, 12345);
        QCOMPARE(infoTexts.size(), 3);
        QVERIFY2(infoTexts.last().startsWith("TCP Server服务启动失败！\n"), qPrintable(infoTexts.last()));
        // The text must go on past the fixed prefix, i.e. a reason follows the newline.
        QVERIFY2(infoTexts.last().size() > QString("TCP Server服务启动失败！\n").size(), qPrintable(infoTexts.last()));
        QVERIFY(!g_tcpServerMap.contains(other + "_12345"));

        // No UDP Server category exists, so nothing is listed and no info text is shown.
        addServer("UDP Server", uniqueLoopbackAddress(), 12345);
        QCOMPARE(childTexts("TCP Server").size(), 1);
        QCOMPARE(infoTexts.size(), 3);
    }

    void dialledInModuleListedOnceAlsoAfterReconnecting()
    {
        const QString address = uniqueLoopbackAddress();
        addServer("TCP Server", address, 12345);
        // This first module closes on its own and prints CLOSED, which the test waits for before
        // dialling in again.
        auto module = dialIn(address, 12345, "Zemko-63", "SITE-1", {"--close-after", "2"});
        QVERIFY(module);
        // The row shows the module's client port from readyPort and the user id suffix.
        const QString expected = QString("地址: 127.0.0.1_%1 (Zemko-63)-SITE-1").arg(module->readyPort());
        QTRY_COMPARE(childTexts("服务: " + address + " (12345)"), QStringList{expected});
        QVERIFY(!module->waitForLine("CLOSED").isNull());
        // Back from another port: the same row, showing that port.
        auto again = dialIn(address, 12345, "Zemko-63", "SITE-1");
        QVERIFY(again);
        // The reconnect fills the first board record's connection. The single row then shows the
        // new client port.
        QTRY_VERIFY(g_tcpServerBoardMap.value(address + "_12345").first().connection);
        QCOMPARE(childTexts("服务: " + address + " (12345)"),
                 QStringList{QString("地址: 127.0.0.1_%1 (Zemko-63)-SITE-1").arg(again->readyPort())});

        // A module with another name adds a second row after the first.
        auto withId = dialIn(address, 12345, "Zemko-62", "DTU001");
        QTRY_COMPARE(childTexts("服务: " + address + " (12345)").size(), 2);
        QCOMPARE(childTexts("服务: " + address + " (12345)").last(),
                 QString("地址: 127.0.0.1_%1 (Zemko-62)-DTU001").arg(withId->readyPort()));
    }

    void reportOfAServerNoLongerListedIsDropped()
    {
        QVERIFY(invokeWindow("slotTCPServerBoardFind", Q_ARG(QString, "127.0.0.1"), Q_ARG(int, 1),
                             Q_ARG(QString, "127.0.0.1"), Q_ARG(int, 2), Q_ARG(QString, "Zemko-62"),
                             Q_ARG(QString, "")));
        QVERIFY(g_tcpServerMap.isEmpty());
        QCOMPARE(outline(view).size(), 5);
    }

    void clientPanelMadeOnceAndShownAgain_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("transport");
        QTest::addColumn<int>("netType");
        // netType selects the board map and is passed as the panel's last argument: 0 for TCP, 1
        // for UDP.
        QTest::newRow("TCP") << "TCP Client" << "tcp" << 0;
        QTest::newRow("UDP") << "UDP Client" << "udp" << 1;
    }

    void clientPanelMadeOnceAndShownAgain()
    {
        QFETCH(QString, type);
        QFETCH(QString, transport);
        QFETCH(int, netType);
        ModbusPeer peer;
        QVERIFY(peer.start(transport, twoRegisters()));
        connectClient("127.0.0.1", "Probe-1", peer.port(), type);
        const QModelIndex board = findText(view, "地址:127.0.0.1 (Probe-1)");
        click(view, board);
        const auto& boards = netType ? g_udpClientBoardMap : g_tcpClientBoardMap;
        // The click builds the panel and stores it in the board entry, together with its stack
        // index.
        auto *panel = qobject_cast<TestPanel *>(boards.value("127.0.0.1_Probe-1").panel);
        QVERIFY(panel);
        QCOMPARE(panel->arguments, (QStringList{"127.0.0.1", QString::number(peer.port()), "Probe-1", "1",
                                                QString::number(netType)}));
        QCOMPARE(stack->currentWidget(), panel);
        QCOMPARE(stack->indexOf(panel), boards.value("127.0.0.1_Probe-1").stackIndex);
        // At least two reads by the panel's worker show that it keeps polling the peer.
        QTRY_VERIFY(panel->worker->reads >= 2);

        // Clicking away and back must reuse the panel: one alive and the same widget current.
        click(view, findText(view, type));
        click(view, board);
        QCOMPARE(TestPanel::alive, 1);
        QCOMPARE(stack->currentWidget(), panel);
    }

    void unsupportedModels()
    {
        ModbusPeer peer;
        QVERIFY(peer.start("tcp", twoRegisters()));
        connectClient("127.0.0.1", "Other-9", peer.port(), "TCP Client");
        const int before = stack->count();
        // A client board of an unsupported model adds no page and shows no info text, while the
        // same model under a server shows unsupportedText.
        click(view, findText(view, "地址:127.0.0.1 (Other-9)"));
        QCOMPARE(stack->count(), before);
        QVERIFY(infoTexts.isEmpty());

        const QString address = uniqueLoopbackAddress();
        addServer("TCP Server", address, 12345);
        auto module = dialIn(address, 12345, "Other-9", "");
        QVERIFY(module);
        QTRY_COMPARE(childTexts("服务: " + address + " (12345)").size(), 1);
        // Clicks the first child row of the server, which is the dialled-in module.
        click(view, view->model()->index(0, 0, findText(view, "服务: " + address + " (12345)")));
        QCOMPARE(infoTexts, QStringList{unsupportedText});
        QCOMPARE(stack->count(), before);
    }

    void remotePanelRelaysToTheModule()
    {
        const QString address = uniqueLoopbackAddress();
        std::unique_ptr<FakeModule> module;
        const QModelIndex server = serverWithModule(address, "Probe-1", module);
        QVERIFY(module);
        click(view, view->model()->index(0, 0, server));
        // Boards under a server are keyed by the module's IP and client port joined with '_'.
        const QString clientKey = "127.0.0.1_" + QString::number(module->readyPort());
        auto *panel = qobject_cast<TestPanel *>(g_tcpServerBoardMap.value(address + "_12345").value(clientKey).panel);
        QVERIFY(panel);
        QCOMPARE(panel->arguments, (QStringList{address, "12345", "127.0.0.1", QString::number(module->readyPort()),
                                                "Probe-1", "1", "2"}));
        // The module receiving a request shows that the panel's reads travel over the dialled-in
        // connection.
        QVERIFY(!module->waitForLine("REQ", 5000).isNull());
        QTRY_VERIFY(panel->worker->reads >= 2);
        QCOMPARE(stack->currentWidget(), panel);
    }

    void serverNodeShowsItsConfigPage()
    {
        const QString address = uniqueLoopbackAddress();
        addServer("TCP Server", address, 12345);
        click(view, findText(view, "服务: " + address + " (12345)"));
        // The server row shows the config page, filled with its address and port.
        QCOMPARE(stack->currentIndex(), g_netPageMap.value("TCP_CONFIG").stackIndex);
        QWidget *page = g_netPageMap.value("TCP_CONFIG").page;
        QCOMPARE(page->findChild<QLineEdit *>("lineEdit")->text(), address);
        QCOMPARE(page->findChild<QLineEdit *>("lineEdit_port")->text(), QString("12345"));
    }

    void unsupportedModelUnderASerialPortIsTold()
    {
        // A board listed under a serial port with an unsupported model shows the info text, adds
        // no page and leaves no serial board record.
        QStandardItem *board = listNetSerialBoard("ttyTest", "Zemko-63");
        const int before = stack->count();
        click(view, board->index());
        QCOMPARE(infoTexts, QStringList{unsupportedText});
        QCOMPARE(stack->count(), before);
        QVERIFY(!g_netSerialBoardMap.contains("ttyTest"));
    }

    // A board whose connection went away gets no panel built on nothing.
    void boardWithoutMasterOrRecordIsRefused()
    {
        ModbusPeer peer;
        QVERIFY(peer.start("tcp", twoRegisters()));
        connectClient("127.0.0.1", "Probe-1", peer.port(), "TCP Client");
        // Clearing the master, and taking the queue so only this click's log row remains, makes
        // panel creation fail.
        g_tcpClientBoardMap["127.0.0.1_Probe-1"].master.reset();
        g_logQueue.takeAll();
        click(view, findText(view, "地址:127.0.0.1 (Probe-1)"));
        QCOMPARE(TestPanel::alive, 0);
        // The failure is logged as name|IP|message and no panel is built.
        QCOMPARE(logTexts(), QStringList{"Probe-1|127.0.0.1|板卡界面初始化失败"});

        const QString address = uniqueLoopbackAddress();
        std::unique_ptr<FakeModule> module;
        const QModelIndex server = serverWithModule(address, "Probe-1", module);
        QVERIFY(module);
        // Removing the server's board records makes the module row's click fail the same way.
        g_tcpServerBoardMap.remove(address + "_12345");
        click(view, view->model()->index(0, 0, server));
        QCOMPARE(TestPanel::alive, 0);
        QCOMPARE(logTexts(), QStringList{"Probe-1|127.0.0.1|板卡界面初始化失败"});
    }
};

// QTEST_MAIN is used here because the tests show widgets.
QTEST_MAIN(TestNetTree)
#include "tst_nettree.moc"
