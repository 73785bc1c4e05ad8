/*
 * Drives the real main window against simulated modules. Each test builds a fresh window in init
 * and reaches a module through the network tree. It opens the module's panel, works the panel's
 * widgets and checks what the module received. It then deletes the board from the tree and expects
 * the panel, its registry entries and any extra threads to be gone. Traffic comes from a peer
 * serving a register map over TCP or UDP, or from a module that dials into a server the test adds.
 * cleanup destroys the window before it clears registries and stops peers.
 */
#include "app/globals.h"
#include "app/uihelper.h"
#include "charts/qcustomplotform.h"
#include "comm/registries.h"
#include "csvtestfiles.h"
#include "dialinmodule.h"
#include "mainwindow/frmmain.h"
#include "fakemodule.h"
#include "modbuspeer.h"
#include "panels/zemko63/zemko63.h"
#include "peerprocess.h"
#include "processthreads.h"
#include "treetesting.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTreeView>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace TreeTesting;

namespace {

// Listening port for the dial-in server; reachModule looks for the server item by a label that
// spells it as "(12345)", so both must change together.
constexpr int serverPort = 12345;

} // namespace

// A Zemko-63 module in the real main window: opened from the network tree
// on each branch that offers its panel and deleted from there again, and a
// technician's whole session with it.
class TestZemko63Tree : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Texts gathered by driveWindowsUndisturbed; init clears it, and each test that checks it
    // expects it empty.
    QStringList infoTexts;
    // Peer used by reachModule for the client roads; clientBoard declares a local one that hides
    // this member.
    ModbusPeer peer;
    DialInModule dialIn;
    QString serverAddress;
    // Recreated per test in init and destroyed first in cleanup; view and stack point into it and
    // are valid only between the two.
    std::unique_ptr<frmMain> window;
    QTreeView* view = nullptr;
    QStackedWidget* stack = nullptr;

    static QString deviceName(QWidget* panel)
    {
        // Tests poll this field until the module's reply has filled it in.
        return panel->findChild<QLineEdit*>("lineEdit_device_name")->text();
    }

    // Emits the tree's context-menu signal as a right click would, at a fixed point near the
    // viewport's corner; callers select the board item first and expect its panel gone afterwards.
    void deleteSelected() { emit view->customContextMenuRequested(QPoint(1, 1)); }


    template<typename T>
    static T* panelChild(QWidget* panel, const QString& name)
    {
        // Returns null when the panel has no child of that type and name.
        return panel->findChild<T*>(name);
    }

    static QStringList column(QWidget* panel, const QString& prefix)
    {
        QStringList texts;
        // Eight fields per column, named prefix plus channel: "edit_value_ai_" reads
        // edit_value_ai_0 to edit_value_ai_7 in channel order.
        for (int n = 0; n < 8; ++n)
            texts << panelChild<QLineEdit>(panel, prefix + QString::number(n))->text();
        return texts;
    }

    // The module as the user reaches it; its board item once the tree lists it.
    QModelIndex reachModule(const QString& road)
    {
        // Dial-in road: add a server on a fresh loopback address, then let the simulated module
        // connect to it; its board shows up as the server item's only child.
        if (road == "dial-in") {
            click(view, findText(view, "TCP Server"));
            auto* address = netPageChild<QComboBox>("TCP_SERVER_LISTEN", "comboBox_ip");
            // Adding the address first lets setCurrentText select it even if the combo did not
            // list it.
            address->addItem(serverAddress);
            address->setCurrentText(serverAddress);
            netPageChild<QLineEdit>("TCP_SERVER_LISTEN", "lineEdit_port")->setText(QString::number(serverPort));
            netPageChild<QAbstractButton>("TCP_SERVER_LISTEN", "pushButton_add")->click();
            const QModelIndex server = findText(view, "服务: " + serverAddress + " (12345)");
            // Any failure returns an invalid index, which callers check with QVERIFY before going
            // on.
            if (!server.isValid() || !dialIn.start(serverAddress, serverPort, {"--map", "zemko63.json"}))
                return {};
            if (!QTest::qWaitFor([&] { return view->model()->rowCount(server) == 1; }, 10000))
                return {};
            return view->model()->index(0, 0, server);
        }
        // Client roads: select "TCP Client" or "UDP Client", point the connection page at the
        // member peer, and wait up to ten seconds for the board item labelled with the peer's
        // host.
        click(view, findText(view, road));
        netPageChild<QLineEdit>("STATIC_CONN", "lineEdit_remote_ip")->setText(peer.host());
        netPageChild<QLineEdit>("STATIC_CONN", "lineEdit_remote_port")->setText(QString::number(peer.port()));
        netPageChild<QAbstractButton>("STATIC_CONN", "pushButton_connect")->click();
        const QString item = "地址:" + peer.host() + " (Zemko-63)";
        if (!QTest::qWaitFor([&] { return findText(view, item).isValid(); }, 10000))
            return {};
        return findText(view, item);
    }

    // Press, release, double click and release on the item, as a mouse does.
    void doubleClick(const QModelIndex& index)
    {
        // Scrolling first keeps the item's centre inside the viewport, so the clicks land on it.
        view->scrollTo(index);
        const QPoint at = view->visualRect(index).center();
        // mouseClick supplies the press and release, and mouseDClick then adds the double click
        // and its release.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
    }

    QList<QJsonObject> requests(const QString& road)
    {
        // The dialIn module records dial-in traffic; the member peer records traffic for every
        // other road.
        return road == "dial-in" ? dialIn.requests() : peer.requests();
    }

    // The coils of the first write of the outputs from request `from` on.
    QJsonArray coilsWritten(const QString& road, int from)
    {
        const QList<QJsonObject> seen = requests(road);
        // Only requests at or after index from are scanned, so earlier writes can't match.
        // Function 15 is the Modbus write-multiple-coils request, and address 0 picks the write
        // that starts at the first output.
        for (int i = from; i < seen.size(); ++i)
            if (seen[i].value("function").toInt() == 15 && seen[i].value("address").toInt() == 0)
                return seen[i].value("values").toArray();
        // An empty array keeps the QTRY comparison polling until the write arrives.
        return {};
    }

private slots:
    void initTestCase()
    {
        // The settings file goes into the temporary dir for the whole run.
        g_config.setPath(dir.filePath("config.json"));
        driveWindowsUndisturbed(&infoTexts);
    }

    void init()
    {
        infoTexts.clear();
        // Every default endpoint is on loopback before any page is built.
        serverAddress = uniqueLoopbackAddress();
        g_settings.tcpClient = "127.0.0.1:502";
        g_settings.udpClientRemote = "127.0.0.1:502";
        g_settings.udpClientLocal.clear();
        g_settings.tcpServer = serverAddress + ":" + QString::number(serverPort);
        window = std::make_unique<frmMain>();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // QVERIFY below stops the test if either named widget was not found.
        view = qobject_cast<QTreeView*>(windowChild(*window, "NET"));
        stack = qobject_cast<QStackedWidget*>(windowChild(*window, "stackedWidget_net"));
        QVERIFY(view && stack);
    }

    void cleanup()
    {
        // The window goes first, so its panels are gone before the registries that list them are
        // cleared and before the peers they talk to stop.
        window.reset();
        clearRegistries();
        peer.stop();
        dialIn.stop();
        // Draining the log queue keeps one test's entries from reaching the next.
        g_logQueue.takeAll();
    }

    // Resets the menu runner to an empty one once all tests have run.
    void cleanupTestCase() { UiHelper::setMenuRunner({}); }

    void clientBoard_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("transport");
        // Each row pairs the tree item's text with the transport the peer serves.
        QTest::newRow("TCP") << "TCP Client" << "tcp";
        QTest::newRow("UDP") << "UDP Client" << "udp";
    }

    void clientBoard()
    {
        QFETCH(QString, type);
        QFETCH(QString, transport);
        ModbusPeer peer;
        // This local peer serves unit 1 with the module's register map and stops when the function
        // returns.
        QVERIFY(peer.start(transport, QJsonObject{{"1", QJsonObject{{"map", "zemko63.json"}}}}));
        // After deletion the outline must match this exactly, so the delete removes everything the
        // connect added.
        const QStringList treeBefore = outline(view);
        QVERIFY(connectClientBoard(window.get(), "127.0.0.1", peer.port(), "Zemko-63", type));
        click(view, findText(view, "地址:127.0.0.1 (Zemko-63)"));
        const auto& boards = transport == "udp" ? g_udpClientBoardMap : g_tcpClientBoardMap;
        // The board registry is keyed by host and model joined with an underscore; the QPointer
        // turns null when the panel is destroyed, which is how the deletion is proven below.
        QPointer<Zemko63> panel = qobject_cast<Zemko63*>(boards.value("127.0.0.1_Zemko-63").panel);
        QVERIFY(panel);
        QCOMPARE(stack->currentWidget(), panel.data());
        QTRY_COMPARE_WITH_TIMEOUT(deviceName(panel), QString("Zemko-63"), 10000);

        deleteSelected();
        QVERIFY(panel.isNull());
        QCOMPARE(outline(view), treeBefore);
        QVERIFY(infoTexts.isEmpty());
    }

    void dialledInBoard()
    {
        const QString address = uniqueLoopbackAddress();
        // slotAddServer is called by name through the meta-object system, so it must stay a slot
        // or invokable with this signature; invokeMethod returns false if it can't be found.
        QVERIFY(QMetaObject::invokeMethod(window.get(), "slotAddServer", Q_ARG(QString, "TCP Server"),
                                          Q_ARG(QString, address), Q_ARG(int, 12345)));
        PeerProcess module;
        // A separate process dials into the new server with the same register map.
        module.start("/usr/bin/python3", {QString(TEST_PEERS_DIR) + "/dialin_peer.py", "--host", address, "--port",
                                          "12345", "--map", "zemko63.json"});
        const QModelIndex server = findText(view, "服务: " + address + " (12345)");
        // The board appears as the server's only child once the process has connected, which may
        // take up to the process start timeout.
        QTRY_COMPARE_WITH_TIMEOUT(view->model()->rowCount(server), 1, PeerProcess::StartTimeoutMs);
        click(view, view->model()->index(0, 0, server));
        QPointer<Zemko63> panel = qobject_cast<Zemko63*>(stack->currentWidget());
        QVERIFY(panel);
        QTRY_COMPARE_WITH_TIMEOUT(deviceName(panel), QString("Zemko-63"), 10000);

        click(view, view->model()->index(0, 0, server));
        deleteSelected();
        QVERIFY(panel.isNull());
        // The dialling process is expected to end within five seconds of its board being deleted.
        QVERIFY(module.waitForFinished(5000));
    }

    void gatherSetLogAndDelete_data()
    {
        // One row per road that reachModule knows.
        QTest::addColumn<QString>("road");
        QTest::newRow("TCP Client") << "TCP Client";
        QTest::newRow("UDP Client") << "UDP Client";
        QTest::newRow("dial-in") << "dial-in";
    }

    void gatherSetLogAndDelete()
    {
        QFETCH(QString, road);
        // The CSV files land here, and the folder is removed with its contents when the test
        // returns.
        QTemporaryDir folder;
        if (road != "dial-in") {
            const QJsonObject module{{"map", "zemko63.json"}};
            // Client roads serve units 0 and 1 with the same map on a fresh loopback address; the
            // dial-in road starts its module inside reachModule.
            QVERIFY(peer.start(road == "UDP Client" ? "udp" : "tcp", {{"0", module}, {"1", module}}, {},
                               uniqueLoopbackAddress()));
        }
        // Baseline for the checks that gathering adds threads and that deletion removes them
        // again.
        const int threadsBefore = threadCount();

        const QModelIndex board = reachModule(road);
        QVERIFY(board.isValid());
        doubleClick(board);
        QPointer<Zemko63> panel = qobject_cast<Zemko63*>(stack->currentWidget());
        QVERIFY(panel);
        // Waiting for both the device name and the AI low value makes sure the panel is talking to
        // the module before any setting changes.
        QTRY_COMPARE_WITH_TIMEOUT(panelChild<QLineEdit>(panel, "lineEdit_device_name")->text(), QString("Zemko-63"),
                                  10000);
        QTRY_COMPARE_WITH_TIMEOUT(panelChild<QLineEdit>(panel, "lineEdit_ai_low_value")->text(), QString("4"), 10000);

        // Sets a gather interval of 20 with its own button, then turns on CSV saving to the
        // temporary folder before gathering starts.
        panelChild<QLineEdit>(panel, "lineEdit_interV")->setText("20");
        panelChild<QAbstractButton>(panel, "pushButton_interval_set")->click();
        panelChild<QLineEdit>(panel, "lineEdit_csv_path")->setText(folder.path());
        panelChild<QCheckBox>(panel, "checkBox_save_csv")->setChecked(true);
        panelChild<QAbstractButton>(panel, "pushButton_start_gather")->click();
        // From here each pass's values go to the chart and, with saving on, a
        // row to the file; a value of an opening read reported before the
        // click reached the chart alone.
        QSignalSpy rows(panel->findChild<QCustomPlotForm*>(), &QCustomPlotForm::sigOnDataCome);
        // Every AI value is shown with three decimals, so 4 reads "4.000" and 12.5 reads "12.500".
        QTRY_COMPARE_WITH_TIMEOUT(column(panel, "edit_value_ai_"),
                                  (QStringList{"4.000", "-12.345", "20.000", "0.000", "-0.001", "12.500", "65.536",
                                               "100.000"}),
                                  10000);
        QTRY_COMPARE(column(panel, "edit_value_di_count_"),
                     (QStringList{"5", "0", "1234", "65535", "7", "8", "9", "10"}));
        // Gathering runs on at least one extra thread.
        QVERIFY(threadCount() > threadsBefore);

        // Marks where to start looking for the write, so requests the polling logged earlier can't
        // be taken for it.
        const int from = requests(road).size();
        panelChild<QLineEdit>(panel, "edit_value_do_1")->setText("1");
        panelChild<QAbstractButton>(panel, "buttonDO_1")->click();
        // The outputs go out as one write of all eight coils from address 0, and the panel's DO
        // column then shows the same eight values.
        QTRY_COMPARE_WITH_TIMEOUT(coilsWritten(road, from), (QJsonArray{1, 1, 1, 0, 0, 0, 0, 1}), 10000);
        QTRY_COMPARE(column(panel, "edit_value_do_"), (QStringList{"1", "1", "1", "0", "0", "0", "0", "1"}));

        // At least two gather passes reached the chart after the spy was made, so the file gets at
        // least two data rows.
        QTRY_VERIFY_WITH_TIMEOUT(rows.count() >= 2, 10000);
        // The same button stops gathering.
        panelChild<QAbstractButton>(panel, "pushButton_start_gather")->click();
        // Rows reach the file in the writer's batches.
        QTRY_VERIFY_WITH_TIMEOUT(csvLinesUnder(folder.path()).size() >= 3, 15000);
        const QStringList lines = csvLinesUnder(folder.path());
        // The header names each AI column together with its range.
        QVERIFY(lines.first().startsWith("Time,AI0(4 ～ 20 mA),"));
        // Fields 1 to 8 of the last row are the eight AI values without padding zeros: the panel's
        // "4.000" is 4 in the file and "12.500" is 12.5.
        QCOMPARE(lines.last().section(',', 1, 8), QString("4,-12.345,20,0,-0.001,12.5,65.536,100"));

        click(view, board);
        // Here the menu is raised at the board's own centre, not at the fixed corner point that
        // deleteSelected uses.
        emit view->customContextMenuRequested(view->visualRect(board).center());
        QVERIFY(panel.isNull());
        // Deleting the board empties both client board registries and the Modbus master registry,
        // whichever road was taken.
        QVERIFY(g_tcpClientBoardMap.isEmpty() && g_udpClientBoardMap.isEmpty() && g_modbusMasterMap.isEmpty());
        // After the delete the extra threads end, bringing the count back to the baseline.
        QTRY_COMPARE(threadCount(), threadsBefore);
        QVERIFY(infoTexts.isEmpty());
    }
};

// QTEST_MAIN creates a full application object, which the widgets need.
QTEST_MAIN(TestZemko63Tree)
#include "tst_zemko63tree.moc"
