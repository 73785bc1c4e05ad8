/*
 * Drives the network-search page through its own widgets and checks what its table, form fields,
 * log queue, message boxes and debug output show. Each FakeModule answers the JSON exchange on a
 * loopback address of its own, and broadcast replies are injected by emitting the page's UDP
 * wrapper signal. Modal boxes and dialogs are answered by runners installed through UiHelper. init
 * resets the shared globals and builds a fresh page before each test; cleanup destroys the page
 * and then the modules. Helpers treat an exchange as ended once its button is enabled again.
 */
#include "app/globals.h"
#include "app/uihelper.h"
#include "comm/registries.h"
#include "comm/tcpclient.h"
#include "comm/udpbroadcastwrapper.h"
#include "comm/wrapperlibmodbus.h"
#include "fakemodule.h"
#include "netconfig/accesscode.h"
#include "netconfig/correctdialog.h"
#include "netconfig/netmoduleinfo.h"
#include "netconfig/netsearchform.h"
#include "processthreads.h"
#include "widgetlookup.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QInputDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMutex>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {
// Every fake module listens on this one port and is told apart by its address; it equals the board
// port the page shows at start.
constexpr int jsonPort = 60000;
// The password the fake module reports. The MAC row of writeCarriesSecretsOnlyWhenAsked_data
// spells the same text inside its expected command, so both must change together.
const char secret[] = "pw-SECRET-41";
// Everything the message handler received since init, appended from whichever thread logged it.
QStringList g_output;
QMutex g_outputLock;

// The module exchanges write their debug lines from their own threads.
void captureOutput(QtMsgType, const QMessageLogContext&, const QString& text)
{
    // The handler runs on the exchange threads as well as the test thread, so every append is
    // taken under the lock.
    QMutexLocker locker(&g_outputLock);
    g_output.append(text);
}

QStringList outputLines()
{
    // Returns a copy made under the lock, so callers can iterate while threads go on appending.
    QMutexLocker locker(&g_outputLock);
    return g_output;
}

// The command a module was sent, as the peer logged it.
QString commandText(const QString& line)
{
    // Hex-decodes the first space-separated field of the line as UTF-8: a line starting "7b7d ..."
    // gives "{}". A null line, as from a timed-out wait, gives an empty string.
    return QString::fromUtf8(QByteArray::fromHex(line.section(' ', 0, 0).toLatin1()));
}
}

// Test object holding one page, its fake modules and what the page said, all rebuilt or cleared
// around each test slot.
class TestNetSearchForm : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Texts of the message boxes the page raised, in order; the runner installed in init fills it.
    QStringList told;
    // Owns the fake modules. Clearing it mid-test leaves an address with nothing answering, which
    // the failure tests rely on.
    std::vector<std::unique_ptr<FakeModule>> modules;
    // Made in init after the address source and runners are set, and reset in cleanup before the
    // modules are cleared.
    std::unique_ptr<NetSearchForm> page;

    // A fake module's JSON port on an address of its own; its address.
    QString startModule(const QStringList& options = {}, FakeModule** started = nullptr)
    {
        // Giving each module its own address lets all of them share jsonPort.
        const QString address = uniqueLoopbackAddress();
        modules.push_back(std::make_unique<FakeModule>(
            QStringList{"json", "--host", address, "--port", QString::number(jsonPort)} + options));
        // A helper that returns a value cannot use QVERIFY, so a module that fails to start aborts
        // the run.
        if (!modules.back()->start())
            qFatal("fake module did not start");
        if (started)
            *started = modules.back().get();
        return address;
    }

    void reply(const QString& name, const QString& ip)
    {
        // Emits the signal the page's first UdpBroadCastWrapper child would emit on a broadcast
        // answer, so the page handles a reply without any network search.
        emit page->findChild<UdpBroadCastWrapper*>()->sigFindBoard(name, ip);
    }

    QStandardItemModel* table()
    {
        // The cast assumes the table's model is a QStandardItemModel.
        return static_cast<QStandardItemModel*>(childWidget<QTableView>(*page, "tableView_net_search")->model());
    }

    QStringList row(int r)
    {
        QStringList cells;
        // Only name, address and port; column 3 holds the arrival time, which is read on its own
        // where it matters.
        for (int c = 0; c < 3; ++c)
            cells.append(table()->item(r, c)->text());
        return cells;
    }

    // Every message row of the test so far, without its time:
    // "level name address text".
    QStringList seenLog;
    // Drains g_logQueue into seenLog, so each call returns every row since init and not just the
    // new ones. Cell 0, the time, is dropped: kind 2 with cells [time, name, ip, text] becomes "2
    // name ip text".
    QStringList logRows()
    {
        for (const LogEntry& entry : g_logQueue.takeAll())
            seenLog.append(QString::number(entry.kind) + " " + entry.cells.mid(1).join(' '));
        return seenLog;
    }

    // A button whose exchange is under way waits for it: the exchange has
    // ended when the button takes clicks again.
    bool exchangeEnded(QAbstractButton* button)
    {
        // Spins the event loop for up to 15 s; false if the button stays disabled.
        return QTest::qWaitFor([button] { return button->isEnabled(); }, 15000);
    }

    void query(const QString& ip)
    {
        childWidget<QLineEdit>(*page, "lineEdit_board_ip")->setText(ip);
        // The search-info button starts a JSON read of the module at the address typed into
        // lineEdit_board_ip.
        auto* button = childWidget<QToolButton>(*page, "toolButton_search_info");
        button->click();
        // QVERIFY here only leaves this helper; the calling test goes on after recording the
        // failure.
        QVERIFY(exchangeEnded(button));
    }

    void selectRow(int r)
    {
        childWidget<QTableView>(*page, "tableView_net_search")->selectRow(r);
    }

    QLineEdit* edit(const char* name) { return childWidget<QLineEdit>(*page, name); }
    QComboBox* combo(const char* name) { return childWidget<QComboBox>(*page, name); }
    void press(const char* name)
    {
        auto* button = childWidget<QPushButton>(*page, name);
        button->click();
        QVERIFY(exchangeEnded(button));
    }

private slots:
    // Every debug line on, so that none can carry a secret unseen.
    void initTestCase()
    {
        // Turns on debug output for every category under orvane, so that any line that could carry
        // the password reaches the handler.
        QLoggingCategory::setFilterRules("orvane.*.debug=true");
        // From here on messages go to captureOutput rather than to the default output.
        qInstallMessageHandler(captureOutput);
    }

    void init()
    {
        // A config file inside the temporary directory keeps saved settings out of the user's own.
        g_config.setPath(dir.filePath("config.json"));
        // With no access-code file, accessCode's rows that store nothing start from the factory
        // code.
        QFile::remove(accessCodeFilePath());
        UiHelper::setLocalIpv4Source([] { return QStringList{"127.0.0.1"}; });
        told.clear();
        // Each message box is recorded and answered Yes without being shown.
        UiHelper::setModalRunners([this](QMessageBox& box) {
            told.append(box.text());
            return int(QMessageBox::Yes);
        }, nullptr);
        g_netModuleInfoMap.clear();
        g_tcpClientBoardMap.clear();
        // Discards rows left from the previous test so logRows starts empty.
        g_logQueue.takeAll();
        seenLog.clear();
        {
            QMutexLocker locker(&g_outputLock);
            g_output.clear();
        }
        // accessCode checks this flag after the prompt, so each test starts locked.
        g_calibrationUnlocked = false;
        page = std::make_unique<NetSearchForm>();
    }

    void cleanup()
    {
        // The page goes first, while the modules it may be talking to still exist.
        page.reset();
        modules.clear();
        // Drops the dialog runner that the access-code tests install.
        UiHelper::setDialogRunner(nullptr);
    }

    void pageAtStart()
    {
        QCOMPARE(edit("lineEdit_terminal_port")->text(), QString("5001"));
        QVERIFY(!edit("lineEdit_terminal_port")->isEnabled());
        QCOMPARE(edit("lineEdit_board_ip")->text(), QString("127.0.0.1"));
        QCOMPARE(edit("lineEdit_board_port")->text(), QString("60000"));
        QCOMPARE(edit("lineEdit_board_userid_passwd")->echoMode(), QLineEdit::Password);
        QCOMPARE(combo("comboBox_ip")->currentText(), QString("127.0.0.1"));
        // Column 3 is the time column whose text moduleListedWithItsFirstModbusPort watches
        // change.
        QCOMPARE(table()->headerData(3, Qt::Horizontal).toString(), QString("时间"));
    }

    // Addresses come and go while the program runs (DHCP, a cable, a VPN):
    // shown again, the page offers the host's addresses of that moment, not
    // those it was built with, and the chosen one stays chosen.
    void shownAgainOffersTheAddressesOfTheMoment()
    {
        page->show();
        // The source changes while the page is visible; the new list must only be taken up on the
        // next show.
        UiHelper::setLocalIpv4Source([] { return QStringList{"127.0.0.2", "127.0.0.1"}; });
        page->hide();
        page->show();
        QStringList offered;
        for (int i = 0; i < combo("comboBox_ip")->count(); ++i)
            offered << combo("comboBox_ip")->itemText(i);
        QCOMPARE(offered, (QStringList{"127.0.0.2", "127.0.0.1"}));
        // The chosen address has moved from index 0 to index 1 and still has to stay the current
        // one.
        QCOMPARE(combo("comboBox_ip")->currentText(), QString("127.0.0.1"));
    }

    void moduleListedWithItsFirstModbusPort()
    {
        FakeModule* module = nullptr;
        // Ports are given as "mode:port" for port1 to port4. The listing must take 502, the first
        // mode-0 port, and neither the mode-1 port 501 nor the later mode-0 port 503.
        const QString ip = startModule({"--ports", "1:501,0:502,0:503,2:504"}, &module);
        // The spy is set up before the reply so that no connect request can be missed.
        QSignalSpy connectRequests(page.get(), &NetSearchForm::sigBoardCardConnect);
        reply("Zemko-62", ip);
        QTRY_COMPARE(table()->rowCount(), 1);
        QCOMPARE(row(0), (QStringList{"Zemko-62", ip, "502"}));
        QCOMPARE(logRows(), QStringList{"0 Zemko-62 " + ip + " 搜索发现板卡..."});
        // The user id comes from the fake module's JSON reply, stored under the reply's address.
        QCOMPARE(g_netModuleInfoMap.value(ip).userID, QString("DTU001"));
        selectRow(0);
        press("pushButton_connect");
        QCOMPARE(connectRequests.count(), 1);
        // The request carries address, name, port as a number and the connection type string.
        QCOMPARE(connectRequests.first(), (QList<QVariant>{ip, "Zemko-62", 502, "TCP Client"}));
        // Nothing entered in the board registry: the main window does that.
        QVERIFY(!g_tcpClientBoardMap.contains(ip + "_Zemko-62"));

        // A second reply refreshes the time only. Replies are handled in
        // turn, a read before the next reply: once another module's reply
        // is listed, a read the second one started would be back.
        const QString firstTime = table()->item(0, 3)->text();
        // Waits over a second so that the refreshed time can differ from the first one.
        QTest::qWait(1100);
        reply("Zemko-62", ip);
        QTRY_VERIFY(table()->item(0, 3)->text() != firstTime);
        const QString other = startModule();
        reply("Zemko-62", other);
        // Waits until the other module's row is the last one, which by the ordering above means
        // the second reply for ip has been fully handled.
        QTRY_VERIFY(table()->rowCount() > 1 && table()->item(table()->rowCount() - 1, 1)->text() == other);
        QCOMPARE(table()->rowCount(), 2);
        QCOMPARE(logRows(), (QStringList{"0 Zemko-62 " + ip + " 搜索发现板卡...", "0 Zemko-62 " + ip + " 搜索发现板卡...",
                                         "0 Zemko-62 " + other + " 搜索发现板卡..."}));
        // Exactly one command reached the first module: the repeated reply refreshed the row
        // without reading it again.
        QCOMPARE(module->takeLines("CMD").size(), 1);
    }

    void silentJsonPort_data()
    {
        QTest::addColumn<bool>("earlierInfo");
        QTest::newRow("nothing known") << false;
        QTest::newRow("earlier mode-0 port") << true;
    }

    void silentJsonPort()
    {
        QFETCH(bool, earlierInfo);
        // A silent module accepts the connection and never answers.
        const QString ip = startModule({"--fault", "silent"});
        if (earlierInfo)
            g_netModuleInfoMap[ip].port3 = {"0", "modbus", "1502", "", ""};
        reply("Zemko-61", ip);
        // Kind 2 marks a failure row.
        QTRY_VERIFY(logRows().contains("2 Zemko-61 " + ip + " 板卡json查询失败！"));
        if (earlierInfo) {
            QCOMPARE(table()->rowCount(), 1);
            QCOMPARE(row(0), (QStringList{"Zemko-61", ip, "1502"}));
        } else {
            // With nothing known, the failure is followed by the missing-mode-0 row and no
            // listing.
            QVERIFY(logRows().contains("2 Zemko-61 " + ip + " 无模式0板卡端口号！"));
            QCOMPARE(table()->rowCount(), 0);
        }
    }

    // A failed "查询" of the module's address leaves no trace in what the
    // next reply lists.
    void moduleListedAfterAFailedQuery()
    {
        const QString ip = uniqueLoopbackAddress();
        query(ip);
        // The failed query leaves the port box empty.
        QCOMPARE(combo("comboBox")->count(), 0);
        // The module is started only after the failed query, at the same address.
        FakeModule module({"json", "--host", ip, "--port", QString::number(jsonPort), "--ports", "1:501,0:502,1:503,2:504"});
        QVERIFY(module.start());
        reply("Zemko-62", ip);
        QTRY_COMPARE(table()->rowCount(), 1);
        QCOMPARE(row(0), (QStringList{"Zemko-62", ip, "502"}));
    }

    void twoNamesAtOneAddressAreTwoRows()
    {
        const QString ip = startModule({"--ports", "0:502,1:501,1:503,1:504"});
        reply("Zemko-61", ip);
        // Rows are told apart by name as well as address, so the same address with two names gives
        // two rows.
        reply("Zemko-62", ip);
        QTRY_COMPARE(table()->rowCount(), 2);
        QCOMPARE(row(0), (QStringList{"Zemko-61", ip, "502"}));
        QCOMPARE(row(1), (QStringList{"Zemko-62", ip, "502"}));
    }

    // Replies keep coming while the first module's read is under way: no
    // more than 256 wait, the rest are dropped, whatever arrives.
    void floodOfRepliesIsBounded()
    {
        const QString silent = startModule({"--fault", "silent"});
        const QString marker = startModule();
        // The silent module's read is taken first and holds up the replies queued behind it.
        reply("Zemko-62", silent);
        // Addresses apart from every test's own, where nothing listens.
        for (int i = 0; i < 300; ++i)
            reply("Zemko-61", QString("127.250.%1.%2").arg(i / 250).arg(2 + i % 250));
        // Each failed read waits out its own timeout, hence the long limit.
        QTRY_VERIFY_WITH_TIMEOUT(logRows().filter("板卡json查询失败！").size() >= 256, 60000);
        // Replies are handled in their order: once the marker is listed,
        // every reply taken before it has been handled.
        reply("Zemko-63", marker);
        QTRY_COMPARE(table()->rowCount(), 1);
        QCOMPARE(row(0), (QStringList{"Zemko-63", marker, "506"}));
        // 256 failed reads are the silent module plus 255 flood replies; with the marker that
        // makes 257 found rows, so 45 of the 300 flood replies were dropped.
        QCOMPARE(logRows().filter("板卡json查询失败！").size(), 256);
        QCOMPARE(logRows().filter("搜索发现板卡...").size(), 257);
    }

    // Without a name the module could be neither opened nor deleted.
    void emptyNameIsNotListed()
    {
        FakeModule* module = nullptr;
        const QString ip = startModule({}, &module);
        reply("", ip);
        QTRY_COMPARE(logRows(), QStringList{"0  " + ip + " 搜索发现板卡..."});
        QCOMPARE(table()->rowCount(), 0);
        QVERIFY(module->waitForLine("CMD", 300).isNull());
    }

    // Rows are stamped with their reply's arrival: slow module-information
    // queries of one search never prune modules that answered it.
    void slowQueriesOfOneSearchPruneNothing()
    {
        const QString quick = startModule();
        QStringList slow;
        for (int i = 0; i < 3; ++i) {
            // A trickle module answers too slowly for the read to succeed.
            slow.append(startModule({"--fault", "trickle"}));
            // A known mode-0 port on port4 lets each slow module still be listed after its read
            // fails.
            g_netModuleInfoMap[slow.last()].port4 = {"0", "modbus", "502", "", ""};
        }
        QElapsedTimer repliedAt;
        // Started before the first reply, so elapsed time bounds how long after the replies the
        // pruning came.
        repliedAt.start();
        reply("Zemko-62", quick);
        for (const QString& ip : slow)
            reply("Zemko-61", ip);
        QTRY_COMPARE_WITH_TIMEOUT(logRows().filter("板卡json查询失败！").size(), 3, 20000);
        // The quick module plus three slow ones listed through their known port.
        QCOMPARE(table()->rowCount(), 4);
        // The quick module goes on answering; the first reply more than 5 s
        // after the others prunes them, and none earlier.
        QTimer again;
        connect(&again, &QTimer::timeout, this, [&] { reply("Zemko-62", quick); });
        again.start(250);
        // Only a quick reply arriving more than 5 s after the slow ones' replies may remove their
        // rows.
        QTRY_COMPARE_WITH_TIMEOUT(table()->rowCount(), 1, 30000);
        again.stop();
        QVERIFY2(repliedAt.elapsed() >= 5000, qPrintable(QString::number(repliedAt.elapsed())));
        // 506 is port4's mode-0 port in the fake module's default port list.
        QCOMPARE(row(0), (QStringList{"Zemko-62", quick, "506"}));
    }

    // A search that found many modules whose JSON ports accept and never
    // answer: a "查询" of another module goes ahead of the search's reads,
    // which keep to their few threads.
    void queryGoesAheadOfTheSearchReads()
    {
        QStringList silent;
        for (int i = 0; i < 20; ++i)
            silent.append(uniqueLoopbackAddress());
        // One fake module serves all twenty silent addresses, given as a comma-joined host list.
        modules.push_back(std::make_unique<FakeModule>(QStringList{
            "json", "--host", silent.join(','), "--port", QString::number(jsonPort), "--fault", "silent"}));
        QVERIFY(modules.back()->start());
        const QString good = startModule();
        // The thread count before the search, against which the growth is checked below.
        const int threadsBefore = threadCount();
        for (const QString& ip : qAsConst(silent))
            reply("Zemko-61", ip);
        reply("Zemko-62", good);

        edit("lineEdit_board_ip")->setText(good);
        QElapsedTimer sinceQuery;
        sinceQuery.start();
        // Clicked without waiting: the query's result is watched through the board name field
        // instead.
        childWidget<QToolButton>(*page, "toolButton_search_info")->click();
        QTRY_COMPARE_WITH_TIMEOUT(edit("lineEdit_board_name")->text(), QString("Zemko-62"), 60000);
        const qint64 appliedMs = sinceQuery.elapsed();
        const int searchFailures = logRows().filter("板卡json查询失败！").size();
        const QString seen = QString("applied after %1 ms, %2 search reads failed by then").arg(appliedMs).arg(searchFailures);
        QVERIFY2(appliedMs < 3000, qPrintable(seen));
        // Four threads take the silent modules' reads in five rounds of
        // 500 ms: the query came back before the last round ended.
        QVERIFY2(searchFailures < silent.size(), qPrintable(seen));
        // The silent reads must not grow the thread count by more than eight.
        QVERIFY(threadCount() <= threadsBefore + 8);

        // Every silent read eventually fails, and with no known mode-0 port none of them is
        // listed.
        QTRY_COMPARE_WITH_TIMEOUT(logRows().filter("板卡json查询失败！").size(), silent.size(), 60000);
        QTRY_COMPARE(table()->rowCount(), 1);
        QCOMPARE(row(0), (QStringList{"Zemko-62", good, "506"}));
    }

    void connectRefusals_data()
    {
        QTest::addColumn<QString>("ports");
        QTest::addColumn<bool>("select");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("modeChanged");
        QTest::addColumn<QString>("message");
        // Each row gives the module's port list, whether a row is selected, whether the board is
        // already connected, whether port2's mode is changed, and the one message expected.
        QTest::newRow("no selection") << "" << false << false << false << "请选中需要连接的条目。";
        QTest::newRow("already connected") << "" << true << true << false << "板卡已经存在！";
        // Only port2 has mode 0; changing its mode and confirming leaves no mode-0 port.
        QTest::newRow("mode 0 gone after 确定") << "1:501,0:502,1:503,2:504" << true << false << true
                                                << "无模式0板卡端口号！";
        // A port above 65535 or one that is not a number is handled as no mode-0 port.
        QTest::newRow("port above 65535") << "0:70000,1:501,1:503,2:504" << true << false << false
                                          << "无模式0板卡端口号！";
        QTest::newRow("port not a number") << "0:abc,1:501,1:503,2:504" << true << false << false
                                           << "无模式0板卡端口号！";
    }

    void connectRefusals()
    {
        QFETCH(QString, ports);
        QFETCH(bool, select);
        QFETCH(bool, connected);
        QFETCH(bool, modeChanged);
        QFETCH(QString, message);
        const QString ip = startModule(ports.isEmpty() ? QStringList() : QStringList{"--ports", ports});
        reply("Zemko-62", ip);
        QTRY_COMPARE(table()->rowCount(), 1);
        if (connected)
            g_tcpClientBoardMap[ip + "_Zemko-62"].master = std::make_shared<WrapperLibModbus>();
        if (modeChanged) {
            query(ip);
            // Selects port2 and gives it the mode at index 1 before confirming.
            combo("comboBox")->setCurrentText("port2");
            combo("comboBox_mode")->setCurrentIndex(1);
            press("pushButton_ok");
        }
        if (select)
            selectRow(0);
        QSignalSpy connectRequests(page.get(), &NetSearchForm::sigBoardCardConnect);
        press("pushButton_connect");
        // Each refusal must raise exactly its one message and emit no connect request.
        QCOMPARE(told, QStringList{message});
        QCOMPARE(connectRequests.count(), 0);
        // Only the entry put in by this test may be present.
        QCOMPARE(g_tcpClientBoardMap.size(), connected ? 1 : 0);
    }

    void queryShowsTheModule()
    {
        const QString ip = startModule({"--ports", "1:501,0:502,2:503,3:504"});
        query(ip);
        QCOMPARE(edit("lineEdit_board_name")->text(), QString("Zemko-62"));
        QCOMPARE(edit("lineEdit_board_version")->text(), QString("V1.2"));
        QCOMPARE(edit("lineEdit_board_serial")->text(), QString("SN0042"));
        QCOMPARE(edit("lineEdit_board_userid")->text(), QString("DTU001"));
        QCOMPARE(edit("lineEdit_mac")->text(), QString("00:11:22:33:44:55"));
        QCOMPARE(edit("lineEdit_ip")->text(), QString("10.1.1.9"));
        QCOMPARE(edit("lineEdit_tcp_timeout")->text(), QString("30"));
        QCOMPARE(edit("lineEdit_serial_id")->text(), QString("7"));
        // One entry for each of the four ports.
        QCOMPARE(combo("comboBox")->count(), 4);
        // The box shows port1 first, whose mode 1 takes a destination and not an editable local
        // port.
        QCOMPARE(combo("comboBox_mode")->currentText(), QString("1 tcpclient"));
        QCOMPARE(edit("lineEdit_localport")->text(), QString("501"));
        QVERIFY(!edit("lineEdit_localport")->isEnabled());
        QVERIFY(edit("lineEdit_destip")->isEnabled());
        combo("comboBox")->setCurrentText("port2");
        // Switching to port2 shows its mode 0, which enables the local port and disables the
        // destination port.
        QCOMPARE(combo("comboBox_mode")->currentText(), QString("0 tcpserver"));
        QCOMPARE(edit("lineEdit_localport")->text(), QString("502"));
        QVERIFY(edit("lineEdit_localport")->isEnabled());
        QVERIFY(!edit("lineEdit_destport")->isEnabled());
    }

    // While "查询" is under way, the fields its reply fills take no typing
    // and "设置" waits, so nothing typed is overwritten unseen; whatever the
    // outcome, they take typing again.
    void typingRefusedWhileQueryUnderWay_data()
    {
        // The column holds the JSON port's options; an empty list means nothing listens at the
        // address.
        QTest::addColumn<QStringList>("module"); // the JSON port's options; none: nothing listens
        QTest::addColumn<QString>("localPort");
        QTest::addColumn<QString>("timeout");
        const QStringList ports{"--ports", "0:502,1:503,2:504,3:505"};
        // The released fault holds the reply until release() is called.
        QTest::newRow("reply held until the typing") << QStringList{"--fault", "released"} + ports << "502" << "30";
        QTest::newRow("no JSON") << QStringList{"--fault", "notjson"} << "" << "";
        QTest::newRow("no reply") << QStringList{"--fault", "silent"} << "" << "";
        QTest::newRow("nothing listening") << QStringList() << "" << "";
    }

    void typingRefusedWhileQueryUnderWay()
    {
        QFETCH(QStringList, module);
        QFETCH(QString, localPort);
        QFETCH(QString, timeout);
        const QString ip = module.isEmpty() ? uniqueLoopbackAddress() : startModule(module);
        edit("lineEdit_board_ip")->setText(ip);
        auto* button = childWidget<QToolButton>(*page, "toolButton_search_info");
        button->click();
        // Typed at once: the reply can only be applied by the event loop.
        QTest::keyClicks(edit("lineEdit_localport"), "7777");
        QTest::keyClicks(edit("lineEdit_tcp_timeout"), "9");
        for (const char* name : {"lineEdit_localport", "lineEdit_tcp_timeout", "lineEdit_board_serial",
                                 "lineEdit_mac", "lineEdit_serial_id", "lineEdit_destip"})
            QVERIFY2(!edit(name)->isEnabled(), name);
        QVERIFY(!combo("comboBox_mode")->isEnabled());
        QVERIFY(!childWidget<QPushButton>(*page, "pushButton_setup")->isEnabled());
        QVERIFY(!childWidget<QPushButton>(*page, "pushButton_ok")->isEnabled());
        QCOMPARE(edit("lineEdit_localport")->text(), QString());
        QCOMPARE(edit("lineEdit_tcp_timeout")->text(), QString());

        // Only now may the reply come; modules that do not hold theirs ignore this.
        for (const auto& module : modules)
            module->release();
        QVERIFY(exchangeEnded(button));
        // A successful read fills the reply's values; a failed one leaves the fields empty.
        QCOMPARE(edit("lineEdit_localport")->text(), localPort);
        QCOMPARE(edit("lineEdit_tcp_timeout")->text(), timeout);
        QVERIFY(childWidget<QPushButton>(*page, "pushButton_setup")->isEnabled());
        QTest::keyClicks(edit("lineEdit_localport"), "7");
        QTest::keyClicks(edit("lineEdit_tcp_timeout"), "9");
        // The fields take typing again, appended to whatever the exchange left.
        QCOMPARE(edit("lineEdit_localport")->text(), localPort + "7");
        QCOMPARE(edit("lineEdit_tcp_timeout")->text(), timeout + "9");
    }

    void failedQueryEmptiesTheRecord_data()
    {
        QTest::addColumn<bool>("canonicalForm");
        QTest::newRow("nothing listening") << true;
        QTest::newRow("address with three parts") << false;
    }

    void failedQueryEmptiesTheRecord()
    {
        QFETCH(bool, canonicalForm);
        const QString ip = startModule();
        query(ip);
        QCOMPARE(combo("comboBox")->count(), 4);
        // The module stops answering, so the second query fails in both rows.
        modules.clear();
        const QStringList parts = ip.split('.');
        query(canonicalForm ? ip : QString("%1.%2.%3").arg(parts[0], parts[1]).arg(parts[2].toInt() * 256 + parts[3].toInt()));
        QCOMPARE(edit("lineEdit_board_name")->text(), QString());
        QCOMPARE(edit("lineEdit_mac")->text(), QString());
        QCOMPARE(combo("comboBox")->count(), 0);
        QCOMPARE(combo("comboBox_mode")->count(), 0);
        // In the canonical row the record kept for the address is emptied too.
        if (canonicalForm)
            QCOMPARE(g_netModuleInfoMap.value(ip).model, QString());
        // With the record emptied, the write is refused and asks for a query first.
        press("pushButton_setup");
        QCOMPARE(told, QStringList{"请先查询设备信息。"});
    }

    // Leading zeros are decimal: the module at the canonical address is asked.
    void queryUsesTheCanonicalAddress()
    {
        FakeModule* module = nullptr;
        const QString ip = startModule({}, &module);
        QStringList padded;
        for (const QString& part : ip.split('.'))
            padded.append(part.rightJustified(3, '0'));
        query(padded.join('.'));
        QCOMPARE(edit("lineEdit_board_name")->text(), QString("Zemko-62"));
        QVERIFY(g_netModuleInfoMap.contains(ip));
        // The record is stored under the canonical address only, not under the padded text.
        QCOMPARE(g_netModuleInfoMap.size(), 1);
        QVERIFY(!module->waitForLine("CMD").isNull());
    }

    void writeCarriesSecretsOnlyWhenAsked_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("command");
        // The four ports as the fake module reports them by default, shared by both expected
        // commands.
        const QString ports = R"("portinfo":{)"
            R"("port1":{"destip":"10.1.1.1","destport":"601","localport":"503","mode":"1","protocol":"modbus"},)"
            R"("port2":{"destip":"10.1.1.2","destport":"602","localport":"504","mode":"2","protocol":"modbus"},)"
            R"("port3":{"destip":"10.1.1.3","destport":"603","localport":"505","mode":"3","protocol":"modbus"},)"
            R"("port4":{"destip":"10.1.1.4","destport":"604","localport":"506","mode":"0","protocol":"modbus"}},)";
        // Changing only the user id writes no serial, MAC or password.
        QTest::newRow("user id") << "lineEdit_board_userid" << "DTU777"
            << QString(R"({"boardinfo":{"model":"Zemko-62","userID":"DTU777","vision":"V1.2"},)"
                       R"("command":"write module_info",)"
                       R"("netinfo":{"DHCP":"0","DNS1":"10.1.1.2","DNS2":"10.1.1.3","HTTP":"1","TCP timeout":"30",)"
                       R"("gate":"10.1.1.1","ip":"10.1.1.9","sub":"255.255.255.0"},)")
                + ports + R"("rs485info":{"id":"7"}})";
        // Changing the MAC writes the serial, the MAC and the password as well.
        QTest::newRow("MAC") << "lineEdit_mac" << "00:11:22:33:44:66"
            << QString(R"({"boardinfo":{"model":"Zemko-62","serial":"SN0042","userID":"DTU001","vision":"V1.2"},)"
                       R"("command":"write module_info",)"
                       R"("netinfo":{"DHCP":"0","DNS1":"10.1.1.2","DNS2":"10.1.1.3","HTTP":"1","TCP timeout":"30",)"
                       R"("gate":"10.1.1.1","ip":"10.1.1.9","mac":"00:11:22:33:44:66","sub":"255.255.255.0"},)"
                       R"("password":"pw-SECRET-41",)")
                + ports + R"("rs485info":{"id":"7"}})";
    }

    void writeCarriesSecretsOnlyWhenAsked()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, command);
        FakeModule* module = nullptr;
        const QString ip = startModule({}, &module);
        query(ip);
        edit(qPrintable(field))->setText(value);
        press("pushButton_setup");
        // The first command is the query's read; the write is the one after it.
        module->waitForLine("CMD");
        QCOMPARE(commandText(module->waitForLine("CMD")), command);
        // The query itself adds no row; only the write's success is logged.
        QCOMPARE(logRows(), QStringList{"0 Zemko-62 " + ip + " 设置板卡参数成功"});
        // The password shows in no debug line, log row or saved file.
        for (const QString& line : outputLines())
            QVERIFY2(!line.contains(secret), qPrintable(line));
        QFile config(g_config.filePath());
        // The config is checked only if it was written.
        if (config.open(QIODevice::ReadOnly))
            QVERIFY(!config.readAll().contains(secret));
    }

    // The parser reads a key spelled with escapes as "password"; so does
    // the masking of every debug line.
    void escapedPasswordKeyNeverPrinted()
    {
        // The escapedkey module spells the password key with escapes in its reply.
        const QString ip = startModule({"--fault", "escapedkey"});
        query(ip);
        QCOMPARE(edit("lineEdit_board_userid_passwd")->text(), QString(secret));
        for (const QString& line : outputLines())
            QVERIFY2(!line.contains(secret), qPrintable(line));
        // Masking shows the value as "***" rather than dropping the line.
        QVERIFY(outputLines().join('\n').contains(R"("password":"***")"));
    }

    // What the page shows is what it writes.
    void writeTakesTheShownPort_data()
    {
        QTest::addColumn<QString>("ports");
        QTest::addColumn<QString>("expectedPort");
        // The local port is edited without pressing OK and must still be written.
        QTest::newRow("unconfirmed local port edit") << "" << R"("port1":{"destip":"10.1.1.1","destport":"601","localport":"600","mode":"1",)";
        // Mode 7 appears in no entry of the mode box, yet it has to be written back unchanged.
        QTest::newRow("mode the box cannot show") << "7:501,0:502,0:503,0:504"
                                                  << R"("port1":{"destip":"10.1.1.1","destport":"601","localport":"600","mode":"7",)";
    }

    void writeTakesTheShownPort()
    {
        QFETCH(QString, ports);
        QFETCH(QString, expectedPort);
        FakeModule* module = nullptr;
        const QString ip = startModule(ports.isEmpty() ? QStringList() : QStringList{"--ports", ports}, &module);
        query(ip);
        edit("lineEdit_localport")->setText("600");
        press("pushButton_setup");
        module->waitForLine("CMD");
        // The second command is the write, after the query's read.
        QVERIFY(commandText(module->waitForLine("CMD")).contains(expectedPort));
    }

    void confirmedEditsSurviveASearchReread()
    {
        FakeModule* module = nullptr;
        const QString ip = startModule({}, &module);
        query(ip);
        combo("comboBox")->setCurrentText("port2");
        edit("lineEdit_localport")->setText("777");
        // OK confirms port2's local port edit into the page's held settings.
        press("pushButton_ok");
        reply("Zemko-62", ip);
        QTRY_COMPARE(table()->rowCount(), 1);
        // The search reply's reread stores the module's own value 504 in the record.
        QCOMPARE(g_netModuleInfoMap.value(ip).port2.localPort, QString("504"));
        combo("comboBox")->setCurrentText("port1");
        press("pushButton_setup");
        module->waitForLine("CMD");
        module->waitForLine("CMD");
        // The commands are the query's read, the search's reread and then the write.
        const QString write = commandText(module->waitForLine("CMD"));
        // The confirmed 777 for port2 survives the reread, even though port1 is showing when the
        // write is made.
        QVERIFY(write.contains(R"("port2":{"destip":"10.1.1.2","destport":"602","localport":"777","mode":"2",)"));
    }

    // A write from fields never read would take the module's address away.
    void noWriteWithoutACompleteRead_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("never queried") << "";
        // The missing and array faults make the reply incomplete or not an object, so the read
        // does not count as complete.
        QTest::newRow("reply lacks members") << "missing";
        QTest::newRow("reply is an array") << "array";
    }

    void noWriteWithoutACompleteRead()
    {
        QFETCH(QString, fault);
        FakeModule* module = nullptr;
        const QString ip = startModule(fault.isEmpty() ? QStringList() : QStringList{"--fault", fault}, &module);
        edit("lineEdit_board_ip")->setText(ip);
        if (!fault.isEmpty())
            query(ip);
        press("pushButton_setup");
        // Without a complete read, the write is refused with the prompt to query first.
        QCOMPARE(told, QStringList{"请先查询设备信息。"});
        if (!fault.isEmpty())
            QVERIFY(commandText(module->waitForLine("CMD")).contains("read module_info"));
        // Apart from the read, no command reached the module within 300 ms.
        QVERIFY(module->waitForLine("CMD", 300).isNull());
    }

    void failedWriteIsLogged()
    {
        const QString ip = startModule();
        query(ip);
        // The module stops answering after the query, so the write fails.
        modules.clear();
        press("pushButton_setup");
        QCOMPARE(logRows(), QStringList{"2 Zemko-62 " + ip + " 设置板卡参数失败！"});
    }

    void accessCode_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<bool>("opens");
        // Each row gives the stored code, the typed code, whether the prompt is accepted and
        // whether calibration opens. A stored code replaces the factory one.
        QTest::newRow("factory code") << "" << "8592" << true << true;
        QTest::newRow("wrong") << "" << "8593" << true << false;
        QTest::newRow("cancelled") << "" << "8592" << false << false;
        QTest::newRow("code from the setting") << "4711" << "4711" << true << true;
        QTest::newRow("factory code no longer") << "4711" << "8592" << true << false;
    }

    void accessCode()
    {
        QFETCH(QString, stored);
        QFETCH(QString, typed);
        QFETCH(bool, accept);
        QFETCH(bool, opens);
        if (!stored.isEmpty())
            QSettings(accessCodeFilePath(), QSettings::IniFormat).setValue("calibration/access_code", stored);
        int prompts = 0;
        UiHelper::setDialogRunner([&](QDialog& dialog) {
            ++prompts;
            auto& input = static_cast<QInputDialog&>(dialog);
            // QCOMPARE returns from a void function, but the runner returns int, so the checks run
            // inside a void lambda.
            [&] {
                QCOMPARE(input.windowTitle(), QString("权限提升"));
                QCOMPARE(input.labelText(), QString("请输入密码:"));
                QCOMPARE(input.textEchoMode(), QLineEdit::Password);
            }();
            input.setTextValue(typed);
            return int(accept ? QDialog::Accepted : QDialog::Rejected);
        });
        press("pushButton_correct");
        QCOMPARE(prompts, 1);
        CorrectDialog* dialog = page->findChild<CorrectDialog*>();
        QVERIFY(!dialog);
        // The unlock flag reflects whether the code opened calibration.
        QCOMPARE(g_calibrationUnlocked, opens);
        press("pushButton_correct");
        // Once calibration is unlocked, a second press does not prompt; otherwise it prompts
        // again.
        QCOMPARE(prompts, opens ? 1 : 2);
        for (const QString& line : outputLines())
            QVERIFY2(!line.contains(typed), qPrintable(line));
    }

    void sameDialogComesBack()
    {
        UiHelper::setDialogRunner([](QDialog& dialog) {
            static_cast<QInputDialog&>(dialog).setTextValue("8592");
            return int(QDialog::Accepted);
        });
        // The count of top-level widgets before the dialog is opened.
        const int before = QApplication::topLevelWidgets().size();
        press("pushButton_correct");
        QWidgetList opened;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<CorrectDialog*>(widget))
                opened.append(widget);
        }
        QCOMPARE(opened.size(), 1);
        QVERIFY(opened.first()->isVisible());
        opened.first()->hide();
        // Any further prompt would abort the run, so the second press must not ask for the code
        // again.
        UiHelper::setDialogRunner([](QDialog&) -> int { qFatal("asked again"); });
        press("pushButton_correct");
        // The hidden dialog is shown again rather than a second one created.
        QVERIFY(opened.first()->isVisible());
        // Exactly one top-level widget, the dialog, has been added across both presses.
        QCOMPARE(QApplication::topLevelWidgets().size(), before + 1);
        // The page owns the dialog and takes it along.
        QPointer<QWidget> dialog = opened.first();
        page.reset();
        // Destroying the page has destroyed the dialog, leaving the guarded pointer null.
        QVERIFY(dialog.isNull());
    }
};

// Creates the application and runs every private slot, with init and cleanup around each one.
QTEST_MAIN(TestNetSearchForm)
#include "tst_netsearchform.moc"
