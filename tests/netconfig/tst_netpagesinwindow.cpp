/*
 * Drives the real main window against fake modules and Modbus peers, checking what the network
 * pages show, what they send, and that the GUI thread never stalls or holds up quitting. init
 * points the config at a file in a shared temporary directory and picks a fresh loopback host.
 * openWindow builds the window, and cleanup destroys it, then empties the global registries and
 * the dialog runner so nothing outlives its test. Broadcast scenes run in pairs: a root-namespace
 * slot builds namespaces and fakes, then runs this program's partner slot inside the sender
 * namespace, with an environment variable carrying the scene, and checks that child's output and
 * the commands the fakes logged. The quit scene runs in a child program, because quitting ends the
 * event loop.
 */
#include "app/globals.h"
#include "app/uihelper.h"
#include "comm/netmasteropening.h"
#include "comm/registries.h"
#include "comm/tcpserver.h"
#include "childtest.h"
#include "eventloopwait.h"
#include "fakemodule.h"
#include "guiprobe.h"
#include "loadaverage.h"
#include "mainwindow/frmmain.h"
#include "modbuspeer.h"
#include "netconfig/correctdialog.h"
#include "netconfig/netmoduleinfo.h"
#include "netnamespaces.h"
#include "treetesting.h"
#include "widgetlookup.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

#include <memory>

using namespace TreeTesting;

// Quitting waits for the one exchange under way at most: its connect wait
// (500 ms) and reply deadline (2 s). Four times that leaves room for a
// machine with every core busy.
constexpr qint64 quitBoundMs = GuiProbe::boundMs(4 * (500 + 2000));

namespace {
// Every JSON fake in these scenes listens on this port.
constexpr int jsonPort = 60000;
// Set for the copies of this program that run one scene on their own.
const char namespaceVariable[] = "ORVANE_NETPAGES_NAMESPACE";
// Set only in the child program that quitWithEverythingRunning starts, so quitInChild runs there
// and skips everywhere else.
const char quitVariable[] = "ORVANE_NETPAGES_QUIT";

// Unit 0 with holding registers from 2000 that carry the board name the tests later expect in the
// tree.
QJsonObject nameUnit()
{
    return QJsonObject{{"0", QJsonObject{{"holding", QJsonObject{{"2000", QJsonArray{0x5a65, 0x6d6b, 0x6f2d, 0x3632}}}}}}};
}

// Fake modules log each command as hex before the first space. This turns that field back into
// UTF-8 so it can be compared with JSON text.
QString commandText(const QString& line)
{
    return QString::fromUtf8(QByteArray::fromHex(line.section(' ', 0, 0).toLatin1()));
}

// "设置" with only the user id changed, for a module at 10.1.1.9 as the
// fake module reports it: no password, serial number or MAC address.
const char goldenWrite[] =
    R"({"boardinfo":{"model":"Zemko-62","userID":"DTU777","vision":"V1.2"},"command":"write module_info",)"
    R"("netinfo":{"DHCP":"0","DNS1":"10.1.1.2","DNS2":"10.1.1.3","HTTP":"1","TCP timeout":"30",)"
    R"("gate":"10.1.1.1","ip":"10.1.1.9","sub":"255.255.255.0"},"portinfo":{)"
    R"("port1":{"destip":"10.1.1.1","destport":"601","localport":"501","mode":"1","protocol":"modbus"},)"
    R"("port2":{"destip":"10.1.1.2","destport":"602","localport":"502","mode":"0","protocol":"modbus"},)"
    R"("port3":{"destip":"10.1.1.3","destport":"603","localport":"503","mode":"1","protocol":"modbus"},)"
    R"("port4":{"destip":"10.1.1.4","destport":"604","localport":"504","mode":"2","protocol":"modbus"}},)"
    R"("rs485info":{"id":"7"}})";
}

// Modules in a network namespace of their own, for a scene run from the root
// namespace; skipped where no namespace can be made.
#define NAMESPACES_OR_SKIP(namespaces, moduleAddresses)                                                          \
    if (qEnvironmentVariableIsSet(namespaceVariable))                                                            \
        QSKIP("runs in the root namespace only");                                                                \
    NetNamespaces namespaces(moduleAddresses);                                                                   \
    if (!namespaces.made)                                                                                        \
        QSKIP(qPrintable("cannot create a network namespace (" + namespaces.failure                          \
                         + "); broadcast search not tested"))

class TestNetPagesInWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // A loopback address fresh for each test, shared by the fakes it starts and the endpoints the
    // window uses.
    QString host;
    // Information texts the program reports from init onward; a test that expects none checks that
    // it is empty.
    QStringList infoTexts;
    // Reset first in cleanup, before the registries are cleared.
    std::unique_ptr<frmMain> window;
    QTreeView* view = nullptr;

    QWidget* page(const char* key) { return g_netPageMap.value(key).page; }

    void openWindow()
    {
        window = std::make_unique<frmMain>();
        window->show();
        // The network tree, found by object name; every tree helper below goes through view.
        view = qobject_cast<QTreeView*>(windowChild(*window, "NET"));
    }

    QStringList outlineLines() { return outline(view); }

    // Local address and port are typed only when given, so TCP connects leave those fields as they
    // are.
    void connectDirect(const QString& category, const QString& port, const QString& localPort = QString())
    {
        click(view, findText(view, category));
        QWidget* direct = page("STATIC_CONN");
        childWidget<QLineEdit>(*direct, "lineEdit_remote_ip")->setText(host);
        childWidget<QLineEdit>(*direct, "lineEdit_remote_port")->setText(port);
        if (!localPort.isEmpty()) {
            childWidget<QLineEdit>(*direct, "lineEdit_local_ip")->setText(host);
            childWidget<QLineEdit>(*direct, "lineEdit_local_port")->setText(localPort);
        }
        childWidget<QPushButton>(*direct, "pushButton_connect")->click();
    }

    QWidget* showSearchPage()
    {
        click(view, findText(view, "设备管理"));
        return page("NET_SEARCH");
    }

    // The calibration dialog, opened behind the access code.
    CorrectDialog* openCalibration()
    {
        // Stands in for the modal input dialog: it types the access code and accepts, so the click
        // below opens calibration without blocking.
        UiHelper::setDialogRunner([](QDialog& dialog) {
            static_cast<QInputDialog&>(dialog).setTextValue("8592");
            return int(QDialog::Accepted);
        });
        childWidget<QPushButton>(*page("NET_SEARCH"), "pushButton_correct")->click();
        // The calibration dialog is a top-level window, so it is found by scanning those; nullptr
        // if none opened.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<CorrectDialog*>(widget))
                return dialog;
        }
        return nullptr;
    }

    QString addServer()
    {
        click(view, findText(view, "TCP Server"));
        QWidget* add = page("TCP_SERVER_LISTEN");
        childWidget<QComboBox>(*add, "comboBox_ip")->setCurrentText(host);
        childWidget<QLineEdit>(*add, "lineEdit_port")->setText("12345");
        childWidget<QPushButton>(*add, "pushButton_add")->click();
        // The tree text that the new listener is expected to show under.
        return "服务: " + host + " (12345)";
    }

private slots:
    void init()
    {
        // Each test gets its own config file inside the temporary directory, which stays alive for
        // the whole run.
        g_config.setPath(dir.filePath("config.json"));
        host = uniqueLoopbackAddress();
        useLoopbackEndpoints(host);
        infoTexts.clear();
        collectInfoTexts(&infoTexts);
        // Calibration is locked again, so openCalibration goes through the access code every time.
        g_calibrationUnlocked = false;
    }

    void cleanup()
    {
        window.reset();
        clearRegistries();
        g_netModuleInfoMap.clear();
        // Cleared so a later test's dialogs are not answered by this runner.
        UiHelper::setDialogRunner(nullptr);
    }

    // The search, the module's tabs, a write and a connection, with the
    // broadcast inside namespaces made for it.
    void searchWriteAndConnect()
    {
        // Two module addresses. The first announces a name and serves JSON and Modbus; the second
        // is announced with no name and has no JSON fake, yet the child expects only one row.
        NAMESPACES_OR_SKIP(namespaces, 2);
        const QString module = namespaces.moduleAddress(0);
        FakeModule broadcast({"broadcast", "--module", "Zemko-62@" + module, "--module", "@" + namespaces.moduleAddress(1)},
                             namespaces.module);
        // --ports lists mode:port pairs; only 502 has mode 0, which is the port the search table
        // must report.
        FakeModule json({"json", "--host", module, "--port", QString::number(jsonPort), "--ports",
                         "1:501,0:502,1:503,2:504"}, namespaces.module);
        FakeModule modbus({"modbus", "--host", module, "--port", "502"}, namespaces.module);
        QVERIFY(broadcast.start() && json.start() && modbus.start());

        // Runs this program's searchInsideNamespace inside the sender namespace with the subnet in
        // the environment variable, and returns its test output.
        const QByteArray output = runInSenderNamespace(namespaces, "searchInsideNamespace", namespaceVariable,
                                                       namespaces.subnet, 60000);
        // The child's output is printed only on failure, so its reason can be seen.
        if (!output.contains("PASS   : TestNetPagesInWindow::searchInsideNamespace()"))
            qWarning().noquote() << output;
        QVERIFY(output.contains("PASS   : TestNetPagesInWindow::searchInsideNamespace()"));
        // The JSON fake must see exactly two reads and then one write whose text equals
        // goldenWrite in full, so key order and every value matter.
        QCOMPARE(commandText(json.waitForLine("CMD")), QString(R"({"command":"read module_info"})"));
        QCOMPARE(commandText(json.waitForLine("CMD")), QString(R"({"command":"read module_info"})"));
        QCOMPARE(commandText(json.waitForLine("CMD")), QString(goldenWrite));
    }

    void searchInsideNamespace()
    {
        const QString subnet = qEnvironmentVariable(namespaceVariable);
        // Empty when this slot runs directly, so it skips outside the child.
        if (subnet.isEmpty())
            QSKIP("runs only inside the namespace that searchWriteAndConnect makes");
        // .1 is the sender and .2 the first module, as the parent's namespaces lay them out.
        const QString module = subnet + ".2";
        // The window's local address list is replaced so the search page offers the sender's
        // address.
        UiHelper::setLocalIpv4Source([subnet] { return QStringList{subnet + ".1"}; });
        g_settings.searchIp = subnet + ".1";
        openWindow();
        QWidget* search = page("NET_SEARCH");
        auto* table = childWidget<QTableView>(*search, "tableView_net_search");
        childWidget<QToolButton>(*search, "toolButton_search")->click();
        QTRY_COMPARE(table->model()->rowCount(), 1);
        QCOMPARE(table->model()->index(0, 0).data().toString(), QString("Zemko-62"));
        QCOMPARE(table->model()->index(0, 1).data().toString(), module);
        // Column 2 holds the Modbus port: the mode-0 port from the fake's --ports list.
        QCOMPARE(table->model()->index(0, 2).data().toString(), QString("502"));

        // A click shows the module on the tabs.
        table->selectRow(0);
        // selectRow does not emit clicked, so the signal is emitted by hand to reach the page's
        // handler.
        emit table->clicked(table->model()->index(0, 0));
        QTRY_COMPARE(childWidget<QLineEdit>(*search, "lineEdit_board_name")->text(), QString("Zemko-62"));
        QCOMPARE(childWidget<QLineEdit>(*search, "lineEdit_board_userid")->text(), QString("DTU001"));
        childWidget<QPushButton>(*search, "pushButton_connect")->click();
        // The board enters the tree under its address with name and user id, and no information
        // text appears on the way.
        QTRY_VERIFY(outlineLines().contains("  地址:" + module + " (Zemko-62)-DTU001"));
        QVERIFY(infoTexts.isEmpty());

        // Only the user id changes; the parent checks that the write carries it.
        childWidget<QLineEdit>(*search, "lineEdit_board_userid")->setText("DTU777");
        auto* setup = childWidget<QPushButton>(*search, "pushButton_setup");
        setup->click();
        // The write has gone out and come back when "设置" takes clicks again.
        QTRY_VERIFY(setup->isEnabled());
    }

    // A module whose "查询" failed is listed by the next search that finds
    // it, with the port it names now.
    void searchAfterAFailedQuery()
    {
        NAMESPACES_OR_SKIP(namespaces, 1);
        // A broadcast listener only: no JSON fake runs yet, so the child's first query fails.
        FakeModule broadcast({"broadcast", "--name", "Zemko-62"}, namespaces.module);
        QVERIFY(broadcast.start());
        // The module namespace goes to the child alongside the subnet, joined by '|', because the
        // child starts the JSON fake there itself.
        const QByteArray output = runInSenderNamespace(namespaces, "failedQueryThenSearchInsideNamespace",
                                                       namespaceVariable, namespaces.subnet + "|" + namespaces.module,
                                                       60000);
        QVERIFY2(output.contains("PASS   : TestNetPagesInWindow::failedQueryThenSearchInsideNamespace()"),
                 output.constData());
    }

    void failedQueryThenSearchInsideNamespace()
    {
        const QStringList scene = qEnvironmentVariable(namespaceVariable).split('|');
        if (scene.size() != 2)
            QSKIP("runs only inside the namespace that searchAfterAFailedQuery makes");
        const QString sender = scene[0] + ".1";
        const QString module = scene[0] + ".2";
        UiHelper::setLocalIpv4Source([sender] { return QStringList{sender}; });
        g_settings.searchIp = sender;
        openWindow();
        QWidget* search = showSearchPage();
        childWidget<QLineEdit>(*search, "lineEdit_board_ip")->setText(module);
        auto* query = childWidget<QToolButton>(*search, "toolButton_search_info");
        query->click();
        // The query button is enabled again once the failed query ends, and the name field is left
        // empty.
        QTRY_VERIFY(query->isEnabled());
        QCOMPARE(childWidget<QLineEdit>(*search, "lineEdit_board_name")->text(), QString());

        // The JSON fake starts only now, in the module namespace the parent passed.
        FakeModule json({"json", "--host", module, "--port", QString::number(jsonPort), "--ports",
                         "1:501,0:502,1:503,2:504"}, scene[1]);
        QVERIFY(json.start());
        auto* table = childWidget<QTableView>(*search, "tableView_net_search");
        childWidget<QToolButton>(*search, "toolButton_search")->click();
        QTRY_COMPARE(table->model()->rowCount(), 1);
        QCOMPARE(table->model()->index(0, 1).data().toString(), module);
        QCOMPARE(table->model()->index(0, 2).data().toString(), QString("502"));
        // A module found after a failed query raises no information text.
        QVERIFY(infoTexts.isEmpty());
    }

    // A search that finds two modules that answer, one whose JSON port gives
    // a byte every 300 ms and one that accepts and never answers: the window
    // never waits for them, lists the two in the order they replied, and
    // gives the others their failure rows.
    void searchNeverHoldsTheWindow()
    {
        NAMESPACES_OR_SKIP(namespaces, 4);
        QStringList module;
        for (int i = 0; i < 4; ++i)
            module << namespaces.moduleAddress(i);
        FakeModule broadcast({"broadcast", "--module", "Zemko-62@" + module[0], "--module", "Zemko-61@" + module[1],
                              "--module", "Zemko-63@" + module[2], "--module", "Zemko-41@" + module[3]},
                             namespaces.module);
        // One JSON fake answers for both of the first two addresses.
        FakeModule answering({"json", "--host", module[0] + "," + module[1], "--port", QString::number(jsonPort),
                              "--ports", "1:501,0:502,1:503,2:504"}, namespaces.module);
        FakeModule trickling({"json", "--host", module[2], "--port", QString::number(jsonPort), "--fault", "trickle"},
                             namespaces.module);
        FakeModule silent({"json", "--host", module[3], "--port", QString::number(jsonPort), "--fault", "silent"},
                          namespaces.module);
        QVERIFY(broadcast.start() && answering.start() && trickling.start() && silent.start());
        const QByteArray output = runInSenderNamespace(namespaces, "searchInsideNamespaceNeverWaits", namespaceVariable,
                                                       namespaces.subnet, 90000);
        // Only the child's QINFO lines, which carry its timings, are echoed.
        qInfo().noquote() << QString::fromUtf8(output).split('\n').filter("QINFO").join('\n');
        QVERIFY2(output.contains("PASS   : TestNetPagesInWindow::searchInsideNamespaceNeverWaits()"), output.constData());
    }

    void searchInsideNamespaceNeverWaits()
    {
        const QString subnet = qEnvironmentVariable(namespaceVariable);
        // A value with '|' belongs to another scene, so this slot skips then as well.
        if (subnet.isEmpty() || subnet.contains('|'))
            QSKIP("runs only inside the namespace that searchNeverHoldsTheWindow makes");
        const QString sender = subnet + ".1";
        UiHelper::setLocalIpv4Source([sender] { return QStringList{sender}; });
        g_settings.searchIp = sender;
        openWindow();
        QWidget* search = showSearchPage();
        const QAbstractItemModel* table = childWidget<QTableView>(*search, "tableView_net_search")->model();
        const QAbstractItemModel* log = qobject_cast<QTableView*>(windowChild(*window, "tableView_log"))->model();
        // Addresses whose log row, column 3, holds the JSON query failure text, taken from column
        // 2 and sorted so the order of failure does not matter.
        const auto failedAddresses = [log] {
            QStringList addresses;
            for (int row = 0; row < log->rowCount(); ++row) {
                if (log->index(row, 3).data().toString() == "板卡json查询失败！")
                    addresses << log->index(row, 2).data().toString();
            }
            addresses.sort();
            return addresses;
        };

        // Created before the click, so the probe measures the whole search.
        GuiProbe probe;
        childWidget<QToolButton>(*search, "toolButton_search")->click();
        // Both failures and both rows must appear within 30000 ms.
        QVERIFY(waitInEventLoop([&] { return failedAddresses().size() == 2 && table->rowCount() == 2; }, 30000));
        qInfo() << "search: GUI thread blocked at most" << probe.longestBlockedMs() << "ms, longest gap"
                << probe.longestWaitMs() << "ms, load" << loadAverage();
        // No single stall of the GUI thread may reach the 100 ms bound passed through
        // GuiProbe::boundMs.
        QVERIFY2(probe.longestBlockedMs() < GuiProbe::boundMs(100), qPrintable(QString::number(probe.longestBlockedMs())));
        QStringList rows;
        for (int row = 0; row < table->rowCount(); ++row)
            rows << table->index(row, 0).data().toString() + " " + table->index(row, 1).data().toString() + " "
                    + table->index(row, 2).data().toString();
        // Rows follow reply order. The trickling .4 and silent .5 never get a row; each gets a
        // failure entry in the log instead.
        QCOMPARE(rows, (QStringList{"Zemko-62 " + subnet + ".2 502", "Zemko-61 " + subnet + ".3 502"}));
        QCOMPARE(failedAddresses(), (QStringList{subnet + ".4", subnet + ".5"}));
    }

    // The calibration dialog against a module that accepts and never
    // answers: the window never waits; each command's failure is logged;
    // the dialog closed during an exchange gets its outcome all the same,
    // and the program quit during one ends at once, applying nothing.
    void calibrationNeverHoldsTheWindow()
    {
        FakeModule silent({"json", "--host", host, "--port", QString::number(jsonPort), "--fault", "silent"});
        QVERIFY(silent.start());
        openWindow();
        QPointer<CorrectDialog> dialog = openCalibration();
        QVERIFY(dialog && dialog->isVisible());
        auto* textEdit = childWidget<QTextEdit>(*dialog, "textEdit");
        // Each command sent to the silent module ends with one refusal line in the dialog's log.
        const auto refusals = [textEdit] { return textEdit->toPlainText().count("tcp server return error!"); };
        auto* readParams = childWidget<QToolButton>(*dialog, "toolButton_get_correct_info");

        // Clicked from the event loop, as a user's click comes, so the probe
        // sees any wait of the button's slot.
        bool waitingWhileUnderWay = false;
        // The click runs from a zero-delay timer, and the flag records whether read params is
        // disabled right after it, proving the exchange is still under way when the click's slot
        // returns.
        const auto clickInLoop = [&](QAbstractButton* button) {
            QTimer::singleShot(0, button, [&, button] {
                button->click();
                waitingWhileUnderWay = !readParams->isEnabled();
            });
        };
        GuiProbe probe;
        clickInLoop(childWidget<QPushButton>(*dialog, "pushButton_ai_setrange"));
        QVERIFY(waitInEventLoop([&] { return refusals() == 1; }, 20000));
        QVERIFY(waitingWhileUnderWay);
        clickInLoop(readParams);
        QVERIFY(waitInEventLoop([&] { return refusals() == 2; }, 20000));
        QVERIFY(waitingWhileUnderWay);
        qInfo() << "calibration: GUI thread blocked at most" << probe.longestBlockedMs() << "ms, longest gap"
                << probe.longestWaitMs() << "ms, load" << loadAverage();
        QVERIFY2(probe.longestBlockedMs() < GuiProbe::boundMs(100), qPrintable(QString::number(probe.longestBlockedMs())));
        // Both exchanges connected; only the replies were missing.
        QCOMPARE(textEdit->toPlainText().count("connect tcp server success!"), 2);

        childWidget<QLineEdit>(*dialog, "lineEdit_value")->setText("1.5");
        childWidget<QPushButton>(*dialog, "pushButton_ai_correct")->click();
        // Closed during the third exchange: that exchange's refusal still reaches the dialog, and
        // the QPointer shows the dialog object stays alive.
        dialog->close();
        QVERIFY(!dialog->isVisible());
        QVERIFY(waitInEventLoop([&] { return readParams->isEnabled(); }, 20000));
        QCOMPARE(refusals(), 3);

        // A fourth exchange is left running when quit comes.
        childWidget<QPushButton>(*dialog, "pushButton_ao_setrange")->click();
        QVERIFY(!readParams->isEnabled());
        QElapsedTimer quitting;
        // The exit click is posted so it runs inside qApp->exec below, which it ends. Exec returns
        // 0, and by then the dialog has been deleted.
        QTimer::singleShot(0, qobject_cast<QToolButton*>(windowChild(*window, "btnExit")), [&] {
            quitting.start();
            qobject_cast<QToolButton*>(windowChild(*window, "btnExit"))->click();
        });
        QCOMPARE(qApp->exec(), 0);
        QVERIFY(dialog.isNull());
        // Measured from the click, so only the time quitting took counts.
        QVERIFY2(quitting.elapsed() < quitBoundMs, qPrintable(QString::number(quitting.elapsed())));
    }

    // A search leaves only from the address the user chose. One the host no
    // longer has, or never had, sends nothing anywhere, though the sender's
    // default route leads to the modules, and the user is told why.
    void searchOnlyFromTheChosenAddress_data()
    {
        QTest::addColumn<QString>("scene");
        QTest::newRow("address gone since the page was shown") << "gone";
        QTest::newRow("offered address the host does not have") << "foreign";
    }

    void searchOnlyFromTheChosenAddress()
    {
        QFETCH(QString, scene);
        NAMESPACES_OR_SKIP(namespaces, 1);
        // .1 is the sender's first address, the one a search that is not
        // bound would leave from; .5 goes away while the page is shown; the
        // user's second search leaves from .7.
        QVERIFY(namespaces.inSender({"route", "add", "default", "dev", namespaces.senderLink}));
        // .5 and .7 are added on the sender's link; only the gone scene deletes .5.
        for (const char* address : {".5", ".7"})
            QVERIFY(namespaces.inSender({"addr", "add", namespaces.subnet + address + "/24", "dev", namespaces.senderLink}));
        // Listeners on both sides: the host delivers its own broadcasts too.
        FakeModule moduleSide({"broadcast", "--name", "Zemko-62"}, namespaces.module);
        FakeModule senderSide({"broadcast", "--name", "Zemko-62"}, namespaces.sender);
        QVERIFY(moduleSide.start() && senderSide.start());
        // Subnet, sender link and scene go to the child joined by '|'; the link name lets the
        // child delete its own address.
        const QByteArray output = runInSenderNamespace(
            namespaces, "lostAddressInsideNamespace", namespaceVariable,
            QStringList{namespaces.subnet, namespaces.senderLink, scene}.join('|'), 60000);
        QVERIFY2(output.contains("PASS   : TestNetPagesInWindow::lostAddressInsideNamespace()"), output.constData());
        // The second search came after the refused one: had that one sent
        // anything, it would have arrived first.
        QCOMPARE(moduleSide.waitForLine("REQ").section(' ', 1), namespaces.subnet + ".7");
        QCOMPARE(senderSide.waitForLine("REQ").section(' ', 1), namespaces.subnet + ".7");
    }

    void lostAddressInsideNamespace()
    {
        const QStringList scene = qEnvironmentVariable(namespaceVariable).split('|');
        if (scene.size() != 3)
            QSKIP("runs only inside the namespace that searchOnlyFromTheChosenAddress makes");
        const bool gone = scene[2] == "gone";
        // .9 is never added to the sender, so the foreign scene offers an address the host lacks.
        // .5 exists until the gone scene deletes it below.
        const QString chosen = scene[0] + (gone ? ".5" : ".9");
        const QString second = scene[0] + ".7";
        // The host's own list, or one that offers an address it does not have.
        if (gone)
            UiHelper::setLocalIpv4Source(nullptr);
        else
            UiHelper::setLocalIpv4Source([chosen, second] { return QStringList{chosen, second}; });
        g_settings.searchIp = chosen;
        openWindow();
        QWidget* search = showSearchPage();
        auto* addresses = childWidget<QComboBox>(*search, "comboBox_ip");
        // The saved choice is preselected, and the second address is offered as well.
        QCOMPARE(addresses->currentText(), chosen);
        QVERIFY(addresses->findText(second) >= 0);
        // The chosen address is removed after the page has listed it, so the page holds an address
        // the host no longer has.
        if (gone)
            QCOMPARE(QProcess::execute("ip", {"addr", "del", chosen + "/24", "dev", scene[1]}), 0);

        childWidget<QToolButton>(*search, "toolButton_search")->click();
        // Exactly one message, and it comes synchronously from the click.
        QCOMPARE(infoTexts.size(), 1);
        if (gone) {
            QCOMPARE(infoTexts.first(), "搜索未发出：本机已没有地址 " + chosen + "。");
            // The lost address is also dropped from the address list.
            QCOMPARE(addresses->findText(chosen), -1);
        } else {
            const QString refused = "搜索未发出：本机地址 " + chosen + " 无法使用（";
            QVERIFY2(infoTexts.first().startsWith(refused), qPrintable(infoTexts.first()));
            // The system's reason follows the address.
            QVERIFY2(infoTexts.first().size() > refused.size() + 2, qPrintable(infoTexts.first()));
        }
        addresses->setCurrentText(second);
        childWidget<QToolButton>(*search, "toolButton_search")->click();
        // The search from .7 adds no message; the parent checks that it was the first request to
        // arrive.
        QCOMPARE(infoTexts.size(), 1);
    }

    void calibrationBehindTheAccessCode()
    {
        FakeModule json({"json", "--host", host, "--port", QString::number(jsonPort)});
        QVERIFY(json.start());
        openWindow();
        CorrectDialog* dialog = openCalibration();
        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(childWidget<QLineEdit>(*dialog, "lineEdit_ip")->text(), host);
        // One exchange at a time: each command waits for the one before.
        auto* readParams = childWidget<QToolButton>(*dialog, "toolButton_get_correct_info");
        // True if read params is enabled again within 15000 ms, which marks the end of the
        // exchange.
        const auto clickAndWait = [readParams](QAbstractButton* button) {
            button->click();
            return QTest::qWaitFor([readParams] { return readParams->isEnabled(); }, 15000);
        };
        childWidget<QComboBox>(*dialog, "comboBox_ai_channel")->setCurrentIndex(5);
        childWidget<QComboBox>(*dialog, "comboBox_ai_range")->setCurrentText("4～20mA");
        QVERIFY(clickAndWait(childWidget<QPushButton>(*dialog, "pushButton_ai_setrange")));
        // Channel index 5 and range code 12, the table's code for that range text; batch stays 0.
        QCOMPARE(commandText(json.waitForLine("CMD")),
                 QString(R"({"batch":"0","channel":"5","command":"write range","interface":"AI","range":"12"})"));
        childWidget<QComboBox>(*dialog, "comboBox_ao_value_type")->setCurrentText("零点值");
        childWidget<QLineEdit>(*dialog, "lineEdit_ao_value")->setText("1.000");
        QVERIFY(clickAndWait(childWidget<QPushButton>(*dialog, "pushButton_ao_correct")));
        // The AO channel is left at its default index 0.
        QCOMPARE(commandText(json.waitForLine("CMD")),
                 QString(R"({"batch":"0","channel":"0","command":"write calibration","interface":"AO",)"
                         R"("type":"Zero","value":"1.000"})"));
        // Reading parameters sends one command for AI and one for AO, and the dialog's log shows
        // both.
        QVERIFY(clickAndWait(readParams));
        const QString log = childWidget<QTextEdit>(*dialog, "textEdit")->toPlainText();
        QVERIFY(log.contains("\"command\": \"read AI param\""));
        QVERIFY(log.contains("\"command\": \"read AO param\""));
    }

    void directTcpAndUdp()
    {
        ModbusPeer tcp;
        ModbusPeer udp;
        FakeModule json({"json", "--host", host, "--port", QString::number(jsonPort)});
        // Both peers serve nameUnit, so the TCP and UDP boards show the same tree text.
        QVERIFY(tcp.start("tcp", nameUnit(), {}, host) && udp.start("udp", nameUnit(), {}, host) && json.start());
        openWindow();
        connectDirect("TCP Client", QString::number(tcp.port()));
        QTRY_VERIFY(outlineLines().contains("  地址:" + host + " (Zemko-62)-DTU001"));
        connectDirect("UDP Client", QString::number(udp.port()));
        QTRY_COMPARE(outlineLines().count("  地址:" + host + " (Zemko-62)-DTU001"), 2);
        // The UDP board's line sits directly under the UDP Client entry.
        QCOMPARE(outlineLines().indexOf("UDP Client") + 1,
                 outlineLines().lastIndexOf("  地址:" + host + " (Zemko-62)-DTU001"));
        connectDirect("TCP Client", QString::number(tcp.port()));
        // Connecting the same TCP endpoint again is refused with a single message.
        QTRY_COMPARE(infoTexts, QStringList{"板卡已经存在！"});
        // One master per endpoint, shared by the page and the board.
        const ModbusMasterEntry entry = g_modbusMasterMap.value(endpointKey("TCP Client", host, tcp.port()));
        QCOMPARE(entry.master, g_tcpClientBoardMap.value(host + "_Zemko-62").master);
    }

    // The module's name comes back long before its module information: the
    // board still enters the tree named with the user id that read brings.
    void directBoardWaitsForItsUserId()
    {
        // The module serves its Modbus port too and holds the module
        // information back until it has answered the name read there.
        const QString modbusPort = QString::number(ModbusPeer::freeLoopbackPort("tcp", host));
        // "held" makes the fake withhold module information until its Modbus port has answered the
        // name read.
        FakeModule module({"json", "--host", host, "--port", QString::number(jsonPort), "--fault", "held",
                           "--modbus-port", modbusPort});
        QVERIFY(module.start());
        openWindow();
        connectDirect("TCP Client", modbusPort);
        // The first tree line that shows the name must already carry the user id, so the board
        // never appears with a partial text.
        QTRY_VERIFY_WITH_TIMEOUT(!outlineLines().filter("(Zemko-62)").isEmpty(), 10000);
        QVERIFY2(outlineLines().contains("  地址:" + host + " (Zemko-62)-DTU001"), qPrintable(outlineLines().join('\n')));
    }

    // A UDP attempt that gives no board frees its local port; another local
    // port typed for the same module is the one its requests leave from.
    void udpAttemptThatGaveNoBoard_data()
    {
        QTest::addColumn<bool>("wrongRemotePortFirst");
        QTest::newRow("wrong remote port, then the right one, same local port") << true;
        QTest::newRow("silent module, then another local port") << false;
    }

    void udpAttemptThatGaveNoBoard()
    {
        QFETCH(bool, wrongRemotePortFirst);
        ModbusPeer udp;
        FakeModule json({"json", "--host", host, "--port", QString::number(jsonPort)});
        // A rule for the peer: stay silent once for unit 0, so the first attempt gets no board.
        const QJsonArray silentOnce{QJsonObject{{"kind", "silence"}, {"unit", 0}, {"times", 1}}};
        QVERIFY(udp.start("udp", nameUnit(), wrongRemotePortFirst ? QJsonArray() : silentOnce, host) && json.start());
        const QString firstLocal = QString::number(ModbusPeer::freeLoopbackPort("udp", host));
        QString secondLocal = firstLocal;
        // Draws until the second local port differs from the first. When a wrong remote port is
        // tried first, both ports stay the same.
        while (!wrongRemotePortFirst && secondLocal == firstLocal)
            secondLocal = QString::number(ModbusPeer::freeLoopbackPort("udp", host));
        const QString remote = QString::number(udp.port());
        // A free port with nothing listening stands for a wrong remote port.
        const QString firstRemote = wrongRemotePortFirst ? QString::number(ModbusPeer::freeLoopbackPort("udp", host)) : remote;
        const QString firstEndpoint = endpointKey("UDP Client", host, firstRemote.toInt());
        openWindow();
        connectDirect("UDP Client", firstRemote, firstLocal);
        // The attempt is reported as opening right after the click.
        QVERIFY(netMasterOpening(firstEndpoint));
        // When the attempt ends without a board, no master is left in the registry.
        QTRY_VERIFY_WITH_TIMEOUT(!netMasterOpening(firstEndpoint) && g_modbusMasterMap.isEmpty(), 10000);

        connectDirect("UDP Client", remote, secondLocal);
        QTRY_VERIFY_WITH_TIMEOUT(outlineLines().contains("  地址:" + host + " (Zemko-62)-DTU001"), 10000);
        QVERIFY(infoTexts.isEmpty());
        // The local endpoint that worked is the one saved in settings.
        QCOMPARE(g_settings.udpClientLocal, host + ":" + secondLocal);
        QStringList senders;
        for (const QJsonObject& request : udp.requests())
            senders.append(request.value("sender").toString());
        // With a wrong remote port, the peer saw nothing from the first attempt. With the silent
        // peer, it saw one request from each local port, in order.
        const QStringList expected = wrongRemotePortFirst ? QStringList{host + ":" + secondLocal}
                                                          : QStringList{host + ":" + firstLocal, host + ":" + secondLocal};
        QCOMPARE(senders, expected);
    }

    void serverFromItsPageStopsAndStarts()
    {
        openWindow();
        const QString serverText = addServer();
        QVERIFY(outlineLines().contains("  " + serverText));
        QCOMPARE(g_settings.tcpServer, host + ":12345");
        FakeModule module({"dialin", "--connect", host + ":12345"});
        QVERIFY(module.start());
        // The dial-in fake logs each read as function, start address and count: two 16-register
        // reads from 2000 and 2016.
        QCOMPARE(module.waitForLine("REQ 0"), QString("3 2000 16"));
        QCOMPARE(module.waitForLine("REQ 1"), QString("3 2016 16"));
        // A dialled-in board is named by its peer address and port joined by '_', one level deeper
        // than its server.
        const QRegularExpression dialledIn("^    地址: 127\\.[0-9.]+_[0-9]+ \\(Zemko-62\\)-DTU001$");
        QTRY_COMPARE(outlineLines().filter(dialledIn).size(), 1);

        click(view, findText(view, serverText));
        auto* button = childWidget<QPushButton>(*page("TCP_CONFIG"), "pushButton_start_stop");
        QCOMPARE(button->text(), QString("停止"));
        button->click();
        // Stopping the server closes the module's connection.
        QVERIFY(!module.waitForLine("CLOSED").isNull());
        QCOMPARE(button->text(), QString("启动"));
        button->click();
        QCOMPARE(button->text(), QString("停止"));
        FakeModule again({"dialin", "--connect", host + ":12345"});
        QVERIFY(again.start());
        // After a restart, a new connection is read again.
        QVERIFY(!again.waitForLine("REQ 0").isNull());
    }

    // "退出系统" with a listening server, a module dialled in and a name read
    // pending ends the program at once and cleanly, in a program of its own.
    void quitWithEverythingRunning()
    {
        if (qEnvironmentVariableIsSet(quitVariable))
            QSKIP("runs in the parent only");
        // Runs this program's quitInChild with quitVariable set and waits for its result.
        ChildTest child(quitVariable, "quitInChild");
        QVERIFY2(child.passed(60000), child.output().constData());
        // A QThread destroyed while running prints this warning, so its absence means each thread
        // had stopped before exit.
        QVERIFY2(!child.output().contains("QThread: Destroyed while thread is still running"), child.output().constData());
    }

    void quitInChild()
    {
        if (!qEnvironmentVariableIsSet(quitVariable))
            QSKIP("runs only in the program quitWithEverythingRunning starts");
        ModbusPeer slow;
        FakeModule json({"json", "--host", host, "--port", QString::number(jsonPort)});
        QVERIFY(json.start());
        // Unit 0 answers after 400 ms, so the name read is still pending when the quit click
        // comes.
        QVERIFY(slow.start("tcp", nameUnit(), {QJsonObject{{"kind", "delay"}, {"unit", 0}, {"ms", 400}}}, host));
        openWindow();
        addServer();
        FakeModule module({"dialin", "--connect", host + ":12345"});
        QVERIFY(module.start());
        // Waits until the dialled-in module is registered under its server.
        QTRY_COMPARE(g_tcpServerBoardMap.value(host + "_12345").size(), 1);
        connectDirect("TCP Client", QString::number(slow.port()));
        // The direct connection has sent its first request, so an exchange is under way.
        QTRY_VERIFY(!slow.requests().isEmpty());

        QElapsedTimer quitting;
        // Posted so the exit click runs inside qApp->exec below and ends that loop.
        QTimer::singleShot(0, qobject_cast<QToolButton*>(windowChild(*window, "btnExit")), [&] {
            quitting.start();
            qobject_cast<QToolButton*>(windowChild(*window, "btnExit"))->click();
        });
        QCOMPARE(qApp->exec(), 0);
        QVERIFY2(quitting.elapsed() < quitBoundMs, qPrintable(QString::number(quitting.elapsed())));
        // The dialled-in module sees its connection closed.
        QVERIFY(!module.waitForLine("CLOSED").isNull());
    }
};

// A full QApplication main, since these tests build widgets.
QTEST_MAIN(TestNetPagesInWindow)
#include "tst_netpagesinwindow.moc"
