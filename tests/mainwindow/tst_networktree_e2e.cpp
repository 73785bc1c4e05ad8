/*
 * Drives the main window's network tree end to end against real peers: a simulated Modbus TCP
 * module reached by filling in the direct connection page, and a dial-in peer process that
 * connects to a server added through the server page. The slots run in declaration order and share
 * the window, peer and server address set up in initTestCase, so later slots build on earlier
 * ones: the server added in the dial-in slot is the one the screenshot and quit slots dial into.
 * Each open-and-delete case checks that the panel, the row and the global registries are gone
 * afterwards. The last case quits through the exit button and checks, from aboutToQuit, that every
 * panel and connection holder is gone.
 */
#include "app/globals.h"
#include "app/uihelper.h"
#include "comm/registries.h"
#include "comm/tcpserver.h"
#include "mainwindow/frmmain.h"
#include "fakemodule.h"
#include "modbuspeer.h"
#include "peerprocess.h"
#include "platform/serialportenumerator.h"
#include "portplugger.h"
#include "treetesting.h"

#include <QAction>
#include <QComboBox>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

using namespace TreeTesting;

// The network tree end to end in the real window: a module connected through
// the direct connection page and one dialling in to a server added on the
// server page, each opened, polled, deleted; then the same again, left open
// when the window quits.
class TestNetworkTreeEndToEnd : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    PortPlugger ports;
    QStringList infoTexts;
    // Simulated TCP module answering as units 0 and 1, both mapped to zemko63.json; its host and
    // port also become g_settings.tcpClient.
    ModbusPeer peer;
    QString serverAddress;
    std::unique_ptr<frmMain> window;
    QTreeView *view = nullptr;
    QStackedWidget *stack = nullptr;

    QModelIndex serverIndex()
    {
        // Returns an invalid index while the server is not listed; the label joins serverAddress
        // with the fixed port 12345.
        return findText(view, "服务: " + serverAddress + " (12345)");
    }
    // The direct connection page, as a user fills it in.
    void connectThroughPage()
    {
        // The QCOMPARE confirms the click switched the stack to the STATIC_CONN page before its
        // fields are filled.
        click(view, findText(view, "TCP Client"));
        QCOMPARE(stack->currentWidget(), g_netPageMap.value("STATIC_CONN").page);
        netPageChild<QLineEdit>("STATIC_CONN", "lineEdit_remote_ip")->setText(peer.host());
        netPageChild<QLineEdit>("STATIC_CONN", "lineEdit_remote_port")->setText(QString::number(peer.port()));
        netPageChild<QPushButton>("STATIC_CONN", "pushButton_connect")->click();
    }
    QModelIndex clientBoard()
    {
        // This row appears only some time after connectThroughPage, which is why every use of it
        // is preceded by a QTRY wait.
        return findText(view, "地址:" + peer.host() + " (Zemko-63)");
    }
    void startDialIn(PeerProcess& module)
    {
        // The dial-in peer targets the server on serverAddress:12345 and uses the same map as the
        // TCP peer, so its row also reads "(Zemko-63)".
        module.start("/usr/bin/python3", {QString(TEST_PEERS_DIR) + "/dialin_peer.py", "--host", serverAddress,
                                          "--port", "12345", "--map", "zemko63.json"});
    }
    void deleteSelected()
    {
        // Depends on chooseFirstMenuItem from initTestCase picking the menu's first entry; the
        // checks after each call expect it to delete the row clicked last.
        emit view->customContextMenuRequested(QPoint(1, 1));
    }

private slots:
    void initTestCase()
    {
        // The config file lives in the temporary directory, so the run leaves nothing behind.
        g_config.setPath(dir.filePath("config.json"));
        SerialPortEnumerator::setSystemPortsListed(false);
        SerialPortEnumerator::setExtraFolder(ports.folder());
        QVERIFY(ports.plug("ttyV1"));
        collectInfoTexts(&infoTexts);
        chooseFirstMenuItem();
        const QJsonObject module{{"map", "zemko63.json"}};
        // Peer and server each take their own loopback address, so the fixed server port cannot
        // clash with the peer's.
        QVERIFY(peer.start("tcp", {{"0", module}, {"1", module}}, {}, uniqueLoopbackAddress()));
        serverAddress = uniqueLoopbackAddress();
        g_settings.tcpClient = peer.host() + ":" + QString::number(peer.port());
        g_settings.tcpServer = serverAddress + ":12345";
        // Built only after g_settings is filled, so whatever it reads from there at construction
        // is already the test's endpoints.
        window = std::make_unique<frmMain>();
        window->show();
        view = qobject_cast<QTreeView *>(windowChild(*window, "NET"));
        stack = qobject_cast<QStackedWidget *>(windowChild(*window, "stackedWidget_net"));
        QVERIFY(view && stack);
    }

    void clientThroughTheDirectPageOpensPollsAndGoes()
    {
        connectThroughPage();
        QTRY_VERIFY_WITH_TIMEOUT(clientBoard().isValid(), 10000);
        click(view, clientBoard());
        // A QPointer turns null when the panel is deleted, which the later !panel check relies on.
        QPointer<QWidget> panel = stack->currentWidget();
        QCOMPARE(QString(panel->metaObject()->className()), QString("Zemko63"));
        // Counting from this baseline, more than before + 2 means at least three polls arrived
        // after the panel opened.
        const int before = peer.requests().size();
        QTRY_VERIFY_WITH_TIMEOUT(peer.requests().size() > before + 2, 10000);

        deleteSelected();
        QVERIFY(!panel);
        QVERIFY(!clientBoard().isValid());
        // The socket close reaches the peer asynchronously, so this is retried until no connection
        // is established.
        QTRY_COMPARE(establishedConnectionsTo(peer.port()), 0);
        QVERIFY(g_modbusMasterMap.isEmpty());
        QVERIFY(g_tcpClientBoardMap.isEmpty());
    }

    void moduleDiallingInToAServerFromThePageRelaysAndGoes()
    {
        click(view, findText(view, "TCP Server"));
        QCOMPARE(stack->currentWidget(), g_netPageMap.value("TCP_SERVER_LISTEN").page);
        auto *address = netPageChild<QComboBox>("TCP_SERVER_LISTEN", "comboBox_ip");
        // The unique address is added first so setCurrentText has a matching entry to select.
        address->addItem(serverAddress);
        address->setCurrentText(serverAddress);
        netPageChild<QLineEdit>("TCP_SERVER_LISTEN", "lineEdit_port")->setText("12345");
        netPageChild<QPushButton>("TCP_SERVER_LISTEN", "pushButton_add")->click();
        QVERIFY(serverIndex().isValid());

        PeerProcess module;
        startDialIn(module);
        QTRY_COMPARE_WITH_TIMEOUT(view->model()->rowCount(serverIndex()), 1, PeerProcess::StartTimeoutMs);
        const QModelIndex board = view->model()->index(0, 0, serverIndex());
        QVERIFY(board.data().toString().contains("(Zemko-63)"));
        click(view, board);
        QPointer<QWidget> panel = stack->currentWidget();
        QCOMPARE(QString(panel->metaObject()->className()), QString("Zemko63"));
        QByteArray output;
        // readAllStandardOutput drains what it returns, so output accumulates across retries; more
        // than four "REQ " markers means at least five requests seen.
        QTRY_VERIFY_WITH_TIMEOUT((output += module.readAllStandardOutput()).count("REQ ") > 4, 10000);

        deleteSelected();
        QVERIFY(!panel);
        // The module's process ends once deletion has closed its connection.
        QVERIFY(module.waitForFinished(5000));
        QCOMPARE(view->model()->rowCount(serverIndex()), 0);
        // Deleting the board leaves the server itself listening, ready for the next slots'
        // dial-ins.
        QVERIFY(g_tcpServerMap.value(serverAddress + "_12345").tcpServer->isListening());
    }

    void screenshotOfTheTrees()
    {
        connectThroughPage();
        QTRY_VERIFY_WITH_TIMEOUT(clientBoard().isValid(), 10000);
        PeerProcess module;
        startDialIn(module);
        QTRY_COMPARE_WITH_TIMEOUT(view->model()->rowCount(serverIndex()), 1, PeerProcess::StartTimeoutMs);
        // Screenshots are saved only when this variable is set; either way the client board stays
        // open for the quit slot.
        const QString folder = qEnvironmentVariable("ORVANE_SCREENSHOT_DIR");
        if (!folder.isEmpty()) {
            QVERIFY(window->grab().save(folder + "/networktree.png"));
            QVERIFY(windowChild(*window, "COM")->grab().save(folder + "/serialtree.png"));
        }
        module.kill();
        module.waitForFinished();
    }

    // Everything open and polling when "退出系统" is chosen.
    void quitWithEverythingOpenEndsEveryThread()
    {
        // Reuses the client board if an earlier slot left it listed.
        if (!clientBoard().isValid()) {
            connectThroughPage();
            QTRY_VERIFY_WITH_TIMEOUT(clientBoard().isValid(), 10000);
        }
        click(view, clientBoard());
        QPointer<QWidget> clientPanel = stack->currentWidget();
        PeerProcess module;
        startDialIn(module);
        QTRY_VERIFY_WITH_TIMEOUT(view->model()->rowCount(serverIndex()) >= 1, PeerProcess::StartTimeoutMs);
        // The last row under the server is taken, since a module from an earlier slot may still be
        // listed above it.
        click(view, view->model()->index(view->model()->rowCount(serverIndex()) - 1, 0, serverIndex()));
        QPointer<QWidget> remotePanel = stack->currentWidget();
        QVERIFY(clientPanel && remotePanel && clientPanel != remotePanel);

        bool endedAtQuit = false;
        // Runs while the event loop is still alive, so it sees whether the quit itself released
        // the panels, the server and the client's master and search thread.
        const auto connection = connect(qApp, &QCoreApplication::aboutToQuit, [&] {
            endedAtQuit = !clientPanel && !remotePanel && !g_tcpServerMap.value(serverAddress + "_12345").tcpServer
                && !g_modbusMasterMap.value(endpointKey("TCP Client", peer.host(), peer.port())).master
                && !g_modbusMasterMap.value(endpointKey("TCP Client", peer.host(), peer.port())).searchThread;
        });
        // Queued so the click happens inside the exec below, as a user's would.
        QTimer::singleShot(0, qobject_cast<QToolButton *>(windowChild(*window, "btnExit")), &QToolButton::click);
        QCOMPARE(qApp->exec(), 0);
        disconnect(connection);
        QVERIFY(endedAtQuit);
        // The quit closed its connection while the event loop still ran.
        QVERIFY(module.waitForEnd(5000));
        QTRY_COMPARE(establishedConnectionsTo(peer.port()), 0);
    }

    void cleanupTestCase()
    {
        window.reset();
        clearRegistries();
    }
};

QTEST_MAIN(TestNetworkTreeEndToEnd)
#include "tst_networktree_e2e.moc"
