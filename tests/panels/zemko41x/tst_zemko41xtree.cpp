/*
 * Builds the real main window for each test, then opens, shows and deletes the controller panel
 * through its network-tree items. The links are TCP and UDP client, a TCP server a module dials
 * into, and a direct serial line, served by a ModbusPeer or a FakeModule. initTestCase hides
 * system serial ports and points the enumerator at a PortPlugger folder, so only ports attached by
 * a test appear. After each test the window is destroyed and the registries cleared. Tests compare
 * registryKeys with the snapshot from init to show that deleting a board left no entries.
 */
#include "app/globals.h"
#include "app/uihelper.h"
#include "comm/registries.h"
#include "mainwindow/frmmain.h"
#include "comm/wrapperlibmodbus.h"
#include "panels/zemko41x/zemko41x.h"
#include "panels/zemko41x/zemko41xthread.h"
#include "panels/zemko41x/zemko41xvalues.h"
#include "platform/serialportenumerator.h"
#include "serial/staticcomconnform.h"
#include "fakemodule.h"
#include "modbuspeer.h"
#include "portplugger.h"
#include "treetesting.h"
#include "widgetlookup.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeView>
#include <QtTest>

#include <memory>

using namespace TreeTesting;

// The temperature controller opened and deleted from the network tree of
// the real main window, on every branch that offers it.
class TestZemko41XTree : public QObject
{
    Q_OBJECT

    QStringList infoTexts;
    std::unique_ptr<frmMain> window;
    QTreeView* view = nullptr;
    // Taken once the fresh window exists, so entries the window itself creates count as the empty
    // state.
    QStringList emptyKeys;
    std::unique_ptr<PortPlugger> ports;

    void connectClient(int port, const QString& type)
    {
        QVERIFY(connectClientBoard(window.get(), "127.0.0.1", port, "Zemko-41", type));
    }
    // Deletes through the tree's context-menu request, so each test first clicks or selects the
    // board it wants removed.
    void deleteSelected() { emit view->customContextMenuRequested(QPoint(1, 1)); }

private slots:
    void initTestCase()
    {
        // Both enumerator settings are made before any window exists, so the first tree already
        // lists only PortPlugger ports.
        SerialPortEnumerator::setSystemPortsListed(false);
        ports = std::make_unique<PortPlugger>();
        SerialPortEnumerator::setExtraFolder(ports->folder());
        collectInfoTexts(&infoTexts);
        chooseFirstMenuItem();
    }

    void cleanupTestCase()
    {
        // The folder is unset before PortPlugger, which owns it, is destroyed.
        SerialPortEnumerator::setExtraFolder(QString());
        ports.reset();
    }

    void init()
    {
        infoTexts.clear();
        window = std::make_unique<frmMain>();
        window->show();
        view = qobject_cast<QTreeView*>(windowChild(*window, "NET"));
        QVERIFY(view);
        emptyKeys = registryKeys();
    }

    void cleanup()
    {
        // The window goes before clearRegistries so its boards are torn down first; the log queue
        // is drained so rows do not carry over.
        window.reset();
        clearRegistries();
        g_logQueue.takeAll();
    }

    void clientBoardOpensAndDeletes_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("transport");
        QTest::newRow("TCP Client") << "TCP Client" << "tcp";
        QTest::newRow("UDP Client") << "UDP Client" << "udp";
    }
    // The peer serves unit 1 from the map file. At least 24 requests show the start-up reads
    // arrived, and netType records the transport as 0 for TCP and 1 for UDP.
    void clientBoardOpensAndDeletes()
    {
        QFETCH(QString, type);
        QFETCH(QString, transport);
        ModbusPeer peer;
        QVERIFY(peer.start(transport, {{"1", QJsonObject{{"map", "zemko41x.json"}}}}));
        connectClient(peer.port(), type);
        const QModelIndex board = findText(view, "地址:127.0.0.1 (Zemko-41)");
        QVERIFY(board.isValid());
        click(view, board);
        const auto& boards = transport == "tcp" ? g_tcpClientBoardMap : g_udpClientBoardMap;
        QPointer<Zemko41X> panel = qobject_cast<Zemko41X*>(boards.value("127.0.0.1_Zemko-41").panel);
        QVERIFY(panel);
        QVERIFY(panel->worker);
        QCOMPARE(panel->netType, transport == "tcp" ? 0 : 1);
        QTRY_VERIFY(peer.requests().size() >= 24);
        // A second click must keep the same panel current, not build another.
        click(view, board);
        QCOMPARE(qobject_cast<QStackedWidget*>(windowChild(*window, "stackedWidget_net"))->currentWidget(),
                 panel.data());
        deleteSelected();
        QVERIFY(panel.isNull());
        QCOMPARE(registryKeys(), emptyKeys);
    }

    void dialledInBoardRelaysAndDeletes()
    {
        const QString address = uniqueLoopbackAddress();
        QVERIFY(QMetaObject::invokeMethod(window.get(), "slotAddServer", Q_ARG(QString, "TCP Server"),
                                          Q_ARG(QString, address), Q_ARG(int, 12345)));
        FakeModule module({"dialin", "--connect", address + ":12345", "--name", "Zemko-41", "--userid", ""});
        QVERIFY(module.start());
        const QModelIndex server = findText(view, "服务: " + address + " (12345)");
        QTRY_COMPARE(view->model()->rowCount(server), 1);
        const QModelIndex remote = view->model()->index(0, 0, server);
        click(view, remote);
        const QString clientKey = "127.0.0.1_" + QString::number(module.readyPort());
        QPointer<Zemko41X> panel =
            qobject_cast<Zemko41X*>(g_tcpServerBoardMap.value(address + "_12345").value(clientKey).panel);
        QVERIFY(panel);
        QCOMPARE(panel->netType, 2);
        // The start-up reads reach the module through the server's relay.
        QVERIFY(!module.waitForLine("REQ 5", 10000).isNull());
        click(view, remote);
        deleteSelected();
        QVERIFY(panel.isNull());
    }

    // A board entered on the direct serial page of "串口连接" opens on the
    // line that page opened and shows what the controller serves; deleting it
    // ends its worker and closes the line.
    void directSerialBoardOpensAndDeletes()
    {
        ModbusPeer peer;
        QVERIFY(peer.start("rtu", {{"7", QJsonObject{{"map", "zemko41x.json"}, {"behaviour", "zemko41x"}}}}));
        QVERIFY(ports->attach("ttyZemko", peer.masterDevice()));
        const QString port = ports->portName("ttyZemko");
        QTRY_VERIFY(findText(view, port).isValid());
        click(view, findText(view, port));
        click(view, findText(view, "串口连接"));
        auto* direct = window->findChild<StaticComConnForm*>();
        QCOMPARE(direct->loadedPort(), port);
        childWidget<QComboBox>(*direct, "comboBox_boardtype")->setCurrentText("Zemko-41");
        childWidget<QLineEdit>(*direct, "lineEdit_addr")->setText("7");
        childWidget<QPushButton>(*direct, "pushButton_connect")->click();
        // The master is kept here so that after deletion use_count 1 proves the registry and
        // worker dropped their references.
        const std::shared_ptr<WrapperLibModbus> master = g_netSerialPortMap.value(port).master;
        QVERIFY(master);

        const QModelIndex board = findText(view, "地址: 007 (Zemko-41)");
        QVERIFY(board.isValid());
        click(view, board);
        auto* stack = qobject_cast<QStackedWidget*>(windowChild(*window, "stackedWidget_net"));
        QPointer<Zemko41X> panel = qobject_cast<Zemko41X*>(stack->currentWidget());
        QVERIFY(panel);
        QVERIFY(panel->worker);
        QCOMPARE(panel->linkMode, 0);
        QPointer<Zemko41XThread> worker = panel->worker;
        QTRY_VERIFY_WITH_TIMEOUT(peer.requests().size() >= 24, 15000);
        // Unit 7 in the first request confirms the address typed in lineEdit_addr, shown in the
        // tree as 007.
        QCOMPARE(peer.requests().first()["unit"].toInt(), 7);

        childWidget<QAbstractButton>(*panel, "pushButton_start_gather")->click();
        auto shown = [&] { return childWidget<QLineEdit>(*panel, "edit_value_0")->text(); };
        // The measured values advance with every read; the panel follows.
        QTRY_VERIFY_WITH_TIMEOUT(!shown().isEmpty(), 10000);
        const QString first = shown();
        QTRY_VERIFY_WITH_TIMEOUT(shown() != first, 10000);
        QStringList served;
        // Each value served from (3, 0) is formatted as the panel formats it, so the shown text
        // must equal one of them.
        for (const QJsonObject& request : peer.requests())
            if (request["function"].toInt() == 3 && request["address"].toInt() == 0)
                served << formatTenths(quint16(request["served"].toArray().at(0).toInt()), false);
        QVERIFY2(served.contains(shown()), qPrintable(shown() + " / " + served.join(' ')));

        view->setCurrentIndex(findText(view, "地址: 007 (Zemko-41)"));
        deleteSelected();
        QVERIFY(panel.isNull());
        // The worker ends by itself, a transaction under way within its time-out.
        QTRY_VERIFY(worker.isNull());
        QVERIFY(!findText(view, "地址: 007 (Zemko-41)").isValid());
        QVERIFY(g_netSerialPortMap.value(port).boardItems.isEmpty());
        QVERIFY(!g_netSerialPortMap.value(port).master);
        QCOMPARE(master.use_count(), 1);
        QVERIFY(infoTexts.isEmpty());
        ports->detach("ttyZemko");
    }

    // The item of a module that went stays; its panel, opened meanwhile,
    // shows the module's values once it dials in again from its address.
    void dialledInBoardBackFillsItsPanel()
    {
        const QString address = uniqueLoopbackAddress();
        QVERIFY(QMetaObject::invokeMethod(window.get(), "slotAddServer", Q_ARG(QString, "TCP Server"),
                                          Q_ARG(QString, address), Q_ARG(int, 12345)));
        // Binding the module to its own loopback address keeps the client key, dialIn.at(4) plus
        // its port, the same for the second connection.
        const QStringList dialIn{"dialin", "--connect", address + ":12345", "--bind", uniqueLoopbackAddress(),
                                 "--name", "Zemko-41", "--userid", "SITE-1"};
        auto module = std::make_unique<FakeModule>(dialIn);
        QVERIFY(module->start());
        const QModelIndex server = findText(view, "服务: " + address + " (12345)");
        QTRY_COMPARE(view->model()->rowCount(server), 1);
        const QString clientKey = dialIn.at(4) + "_" + QString::number(module->readyPort());
        module.reset();
        // The panel is opened only after the connection is gone, so its values can come only from
        // the module that dials in again.
        QTRY_VERIFY(!g_tcpServerBoardMap.value(address + "_12345").value(clientKey).connection);

        click(view, view->model()->index(0, 0, server));
        QPointer<Zemko41X> panel =
            qobject_cast<Zemko41X*>(g_tcpServerBoardMap.value(address + "_12345").value(clientKey).panel);
        QVERIFY(panel);
        QVERIFY(panel->worker);
        childWidget<QAbstractButton>(*panel, "pushButton_start_gather")->click();

        module = std::make_unique<FakeModule>(dialIn);
        QVERIFY(module->start());
        QTRY_COMPARE_WITH_TIMEOUT(childWidget<QLineEdit>(*panel, "edit_value_0")->text(), QString("10.0"), 10000);
        // A single row after reconnecting shows the returning module reused its old item.
        QCOMPARE(view->model()->rowCount(server), 1);
        click(view, view->model()->index(0, 0, server));
        QCOMPARE(qobject_cast<QStackedWidget*>(windowChild(*window, "stackedWidget_net"))->currentWidget(),
                 panel.data());
        deleteSelected();
        QVERIFY(panel.isNull());
    }

    // Deleting the board while its module is silent waits for the read under
    // way only: that one ends within the panel's time-out (2900 ms), a second
    // would end after twice that.
    void deletionWhileSilentIsBounded()
    {
        // Silence makes the peer answer nothing, so each read waits out the full time-out.
        ModbusPeer peer;
        QVERIFY(peer.start("udp", {{"1", QJsonObject{{"map", "zemko41x.json"}}}},
                           {QJsonObject{{"kind", "silence"}}}));
        connectClient(peer.port(), "UDP Client");
        click(view, findText(view, "地址:127.0.0.1 (Zemko-41)"));
        QTRY_VERIFY(!peer.requests().isEmpty());
        QElapsedTimer timer;
        timer.start();
        deleteSelected();
        const int timeoutMs = 2900;
        // The limit is 2900 + 2500 = 5400 ms. That is below 2 × 2900 = 5800 ms, so a second
        // timed-out read during deletion would fail the check.
        QVERIFY2(timer.elapsed() < timeoutMs + 2500, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(registryKeys(), emptyKeys);
    }
};

QTEST_MAIN(TestZemko41XTree)
#include "tst_zemko41xtree.moc"
