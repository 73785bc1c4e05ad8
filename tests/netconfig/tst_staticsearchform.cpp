#include "app/globals.h"
#include "app/uihelper.h"
#include "comm/netmasteropening.h"
#include "comm/registries.h"
#include "comm/wrapperlibmodbus.h"
#include "fakemodule.h"
#include "modbuspeer.h"
#include "netconfig/netmoduleinfo.h"
#include "netconfig/searchnetboardcardthread.h"
#include "netconfig/staticsearchform.h"
#include "widgetlookup.h"

#include <QFile>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <functional>
#include <memory>

namespace {
constexpr int jsonPort = 60000;
constexpr int markerRegister = 60000;
constexpr int heldReplyWaitMs = 20000;

// "Zemko-62" in the name registers, high byte first.
QJsonObject nameUnit(const QJsonArray& name = {0x5a65, 0x6d6b, 0x6f2d, 0x3632})
{
    return QJsonObject{{"0", QJsonObject{{"holding", QJsonObject{{"2000", name}}}}}};
}

QJsonArray delayedNameRead()
{
    return {QJsonObject{{"kind", "delay"}, {"unit", 0}, {"function", 3}, {"ms", 300}}};
}

QJsonObject nameReadFault(const QString& kind)
{
    return {{"kind", kind}, {"unit", 0}, {"function", 3}, {"address", 2000}, {"times", 1}};
}

// Waits for the worker's state without handling an event of this thread, so
// that what the worker sent meanwhile stays queued.
bool waitWithoutEvents(const std::function<bool()>& reached)
{
    QDeadlineTimer deadline(heldReplyWaitMs);
    while (!reached()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(1);
    }
    return true;
}

// Lets the endpoint's connect hand its master over (an event of the
// application object), and nothing the page's threads sent meanwhile.
bool waitForConnectOnly(const QString& key)
{
    return waitWithoutEvents([&key] {
        QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
        return !netMasterOpening(key);
    });
}
}

class TestStaticSearchForm : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString host;
    std::unique_ptr<ModbusPeer> peer;
    std::unique_ptr<FakeModule> module;
    std::unique_ptr<StaticSearchForm> page;
    QStringList told;

    bool startPeers(const QString& transport, const QJsonObject& units = nameUnit(), const QJsonArray& faults = {})
    {
        peer = std::make_unique<ModbusPeer>();
        module = std::make_unique<FakeModule>(
            QStringList{"json", "--host", host, "--port", QString::number(jsonPort)});
        return peer->start(transport, units, faults, host) && module->start();
    }

    void show(const QString& category, const QString& port, const QString& localIp = QString(),
              const QString& localPort = QString())
    {
        emit page->sigConfigChanged(category, true);
        childWidget<QLineEdit>(*page, "lineEdit_remote_ip")->setText(host);
        childWidget<QLineEdit>(*page, "lineEdit_remote_port")->setText(port);
        childWidget<QLineEdit>(*page, "lineEdit_local_ip")->setText(localIp);
        childWidget<QLineEdit>(*page, "lineEdit_local_port")->setText(localPort);
    }

    void press()
    {
        childWidget<QPushButton>(*page, "pushButton_connect")->click();
    }

    QStringList logRows()
    {
        QStringList rows;
        for (const LogEntry& entry : g_logQueue.takeAll())
            rows.append(QString::number(entry.kind) + "|" + entry.cells.mid(1).join('|'));
        return rows;
    }

    int nameReads()
    {
        int reads = 0;
        for (const QJsonObject& request : peer->requests())
            reads += request.value("address").toInt() == 2000 && request.value("unit").toInt() == 0;
        return reads;
    }

private slots:
    void init()
    {
        g_config.setPath(dir.filePath("config.json"));
        QFile::remove(g_config.filePath());
        host = uniqueLoopbackAddress();
        g_settings.tcpClient = host + ":502";
        g_settings.udpClientRemote = host + ":503";
        g_settings.udpClientLocal = "";
        g_logQueue.takeAll();
        told.clear();
        UiHelper::setModalRunners([this](QMessageBox& box) {
            told.append(box.text());
            return int(QMessageBox::Yes);
        }, nullptr);
        page = std::make_unique<StaticSearchForm>();
        // The board as the main window enters it, on the endpoint's master;
        // a board listed already is not entered again.
        connect(page.get(), &StaticSearchForm::sigBoardCardConnect,
                [](QString ip, QString name, int port, QString type) {
                    NetBoardInfo& board = (type == "UDP Client" ? g_udpClientBoardMap : g_tcpClientBoardMap)[ip + "_" + name];
                    if (board.master)
                        return;
                    board.master = g_modbusMasterMap.value(endpointKey(type, ip, port)).master;
                    board.address = ip;
                    board.port = port;
                });
    }

    // What the tree's deletion and quit do with an endpoint's entry.
    void cleanup()
    {
        for (ModbusMasterEntry& entry : g_modbusMasterMap)
            delete entry.searchThread;
        g_modbusMasterMap.clear();
        g_tcpClientBoardMap.clear();
        g_udpClientBoardMap.clear();
        g_staticNetConfigMap.clear();
        g_netModuleInfoMap.clear();
        page.reset();
        peer.reset();
        module.reset();
    }

    void categoryFillsThePage_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("tcpSetting");
        QTest::addColumn<QString>("localSetting");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<bool>("localEnabled");
        QTest::newRow("TCP") << "TCP Client" << "127.9.9.9:502" << "" << QStringList{"127.9.9.9", "502", "", ""} << false;
        QTest::newRow("TCP, setting without colon") << "TCP Client" << "127.9.9.9" << ""
                                                    << QStringList{"127.6.6.6", "keep", "", ""} << false;
        QTest::newRow("UDP with local endpoint") << "UDP Client" << "" << "127.8.8.8:4000"
                                                 << QStringList{"127.7.7.7", "503", "127.8.8.8", "4000"} << true;
        QTest::newRow("UDP, local setting with two colons") << "UDP Client" << "" << "127.8.8.8:4000:1"
                                                            << QStringList{"127.7.7.7", "503", "", ""} << true;
    }

    void categoryFillsThePage()
    {
        QFETCH(QString, category);
        QFETCH(QString, tcpSetting);
        QFETCH(QString, localSetting);
        QFETCH(QStringList, shown);
        QFETCH(bool, localEnabled);
        g_settings.tcpClient = tcpSetting;
        g_settings.udpClientRemote = "127.7.7.7:503";
        g_settings.udpClientLocal = localSetting;
        // Shown when the setting does not split into address and port.
        g_staticNetConfigMap[category].remoteAddress = "127.6.6.6";
        childWidget<QLineEdit>(*page, "lineEdit_remote_port")->setText("keep");
        emit page->sigConfigChanged(category, true);
        QCOMPARE(childWidget<QGroupBox>(*page, "groupBox")->title(), category + " 连接");
        QCOMPARE((QStringList{childWidget<QLineEdit>(*page, "lineEdit_remote_ip")->text(),
                              childWidget<QLineEdit>(*page, "lineEdit_remote_port")->text(),
                              childWidget<QLineEdit>(*page, "lineEdit_local_ip")->text(),
                              childWidget<QLineEdit>(*page, "lineEdit_local_port")->text()}),
                 shown);
        QCOMPARE(childWidget<QLineEdit>(*page, "lineEdit_local_port")->isEnabled(), localEnabled);
        QCOMPARE(childWidget<QLabel>(*page, "label_note")->isEnabled(), localEnabled);
    }

    void connectsAndAnnounces_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("transport");
        QTest::addColumn<bool>("localEndpoint");
        QTest::newRow("TCP") << "TCP Client" << "tcp" << false;
        QTest::newRow("UDP with a local endpoint") << "UDP Client" << "udp" << true;
    }

    void connectsAndAnnounces()
    {
        QFETCH(QString, category);
        QFETCH(QString, transport);
        QFETCH(bool, localEndpoint);
        QVERIFY(startPeers(transport));
        const QString localPort = localEndpoint ? QString::number(ModbusPeer::freeLoopbackPort("udp", host)) : QString();
        // A leading zero names the same endpoint as the number.
        show(category, "0" + QString::number(peer->port()), localEndpoint ? host : QString(), localPort);
        QSignalSpy announced(page.get(), &StaticSearchForm::sigBoardCardConnect);
        press();
        QVERIFY(announced.wait(5000));
        QCOMPARE(announced.first(), (QList<QVariant>{host, "Zemko-62", int(peer->port()), category}));
        const QString key = endpointKey(category, host, peer->port());
        QCOMPARE(g_modbusMasterMap.keys(), QStringList{key});
        const ModbusMasterEntry entry = g_modbusMasterMap.value(key);
        QVERIFY(entry.master);
        QVERIFY(entry.searchThread);
        QCOMPARE(entry.searchThread->isRunning(), true);
        // The module information was read once, before the announcement.
        QCOMPARE(module->takeLines("CMD").size(), 1);
        QCOMPARE(g_netModuleInfoMap.value(host).userID, QString("DTU001"));
        const QString remote = host + ":" + QString::number(peer->port());
        if (category == "TCP Client") {
            QCOMPARE(g_settings.tcpClient, remote);
        } else {
            QCOMPARE(g_settings.udpClientRemote, remote);
            QCOMPARE(g_settings.udpClientLocal, host + ":" + localPort);
        }
        QFile config(g_config.filePath());
        QVERIFY(config.open(QIODevice::ReadOnly));
        QVERIFY(config.readAll().contains(remote.toUtf8()));
    }

    // A press while the name read is on the wire is answered by that read.
    void secondPressWhilePendingIsServedOnce()
    {
        QVERIFY(startPeers("tcp"));
        show("TCP Client", QString::number(peer->port()));
        QSignalSpy announced(page.get(), &StaticSearchForm::sigBoardCardConnect);
        press();
        QVERIFY(announced.wait(5000));
        QVERIFY(!module->waitForLine("CMD", 5000).isNull());
        QCOMPARE(g_modbusMasterMap.size(), 1);
        const ModbusMasterEntry& entry = g_modbusMasterMap.first();
        QTRY_VERIFY(!entry.searchThread->serving);
        // The next name read stays on the wire until another request has been
        // answered; the master waits for it far longer than the test needs.
        QVERIFY(peer->setFaults({QJsonObject{{"kind", "held"}, {"unit", 0}, {"function", 3}, {"address", 2000},
                                             {"times", 1}}}));
        QCOMPARE(entry.master->setTimeout(heldReplyWaitMs), 0);
        press();
        QTRY_COMPARE(nameReads(), 2);
        press();
        WrapperLibModbus other;
        QCOMPARE(openPeerMaster(other, *peer, "tcp"), 0);
        QVERIFY(peer->syncLog(other, 0, markerRegister));
        QTRY_COMPARE_WITH_TIMEOUT(announced.count(), 2, heldReplyWaitMs);
        QTRY_VERIFY(entry.searchThread->readNameRequest != 1 && !entry.searchThread->serving);
        QVERIFY(peer->syncLog(*entry.master, 0, markerRegister));
        QCOMPARE(nameReads(), 2);
        QCOMPARE(announced.count(), 2);
        QCOMPARE(module->takeLines("CMD"), QStringList());
    }

    // The not-found of a failed read is handled only after a second press
    // has been taken by the worker: the endpoint stays for that running read,
    // which is answered.
    void notFoundDuringTheNextReadKeepsTheEndpoint()
    {
        QVERIFY(startPeers("tcp", nameUnit(), {nameReadFault("exception"), nameReadFault("held")}));
        show("TCP Client", QString::number(peer->port()));
        QSignalSpy announced(page.get(), &StaticSearchForm::sigBoardCardConnect);
        press();
        const QString key = endpointKey("TCP Client", host, peer->port());
        QVERIFY(waitForConnectOnly(key));
        SearchNetBoardCardThread* thread = g_modbusMasterMap.value(key).searchThread;
        QVERIFY(thread);
        QVERIFY(waitWithoutEvents([thread] { return thread->readNameRequest == -1 && !thread->serving; }));
        QCOMPARE(g_modbusMasterMap.value(key).master->setTimeout(heldReplyWaitMs), 0);
        press();
        QVERIFY(waitWithoutEvents([thread] { return thread->serving.load(); }));
        QCoreApplication::processEvents();
        QCOMPARE(g_modbusMasterMap.value(key).searchThread, thread);
        QVERIFY(logRows().contains("2||" + host + "|查询板卡名称失败！"));

        WrapperLibModbus other;
        QCOMPARE(openPeerMaster(other, *peer, "tcp"), 0);
        QVERIFY(peer->syncLog(other, 0, markerRegister));
        QTRY_COMPARE_WITH_TIMEOUT(announced.count(), 1, heldReplyWaitMs);
        QCOMPARE(g_tcpClientBoardMap.value(host + "_Zemko-62").master, g_modbusMasterMap.value(key).master);
        QCOMPARE(nameReads(), 2);
    }

    void nothingListeningIsLoggedWithTheReason()
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress(host), 0));
        const QString port = QString::number(probe.serverPort());
        probe.close();
        show("TCP Client", port);
        press();
        QTRY_VERIFY(!netMasterOpening(endpointKey("TCP Client", host, port.toInt())));
        const QStringList rows = logRows();
        QCOMPARE(rows.size(), 1);
        QVERIFY(rows.first().startsWith("2|" + host + "|" + port + "|打开失败，请检查IP和端口号！ "));
        QVERIFY(rows.first().size() > QString("2|" + host + "|" + port + "|打开失败，请检查IP和端口号！ ").size());
        QVERIFY(g_modbusMasterMap.isEmpty());
    }

    // The page opens and remembers only the endpoint it names: a port the
    // master would wrap, or an address other layers read as another host,
    // opens and saves nothing.
    void endpointsThatAreNoneAreRefused_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("localPort");
        QTest::newRow("port above 65535") << "TCP Client" << "" << "70000" << "";
        QTest::newRow("port letters") << "TCP Client" << "" << "abc" << "";
        QTest::newRow("port 0") << "UDP Client" << "" << "0" << "";
        QTest::newRow("three-part address") << "TCP Client" << "127.1.258" << "502" << "";
        QTest::newRow("local port above 65535") << "UDP Client" << "" << "502" << "70000";
        QTest::newRow("local port letters") << "UDP Client" << "" << "502" << "abc";
    }

    void endpointsThatAreNoneAreRefused()
    {
        QFETCH(QString, category);
        QFETCH(QString, address);
        QFETCH(QString, port);
        QFETCH(QString, localPort);
        show(category, port, QString(), localPort);
        if (!address.isEmpty())
            childWidget<QLineEdit>(*page, "lineEdit_remote_ip")->setText(address);
        press();
        const QString shownAddress = address.isEmpty() ? host : address;
        QCOMPARE(logRows(), QStringList{"2|" + shownAddress + "|" + port + "|打开失败，请检查IP和端口号！"});
        QVERIFY(g_modbusMasterMap.isEmpty());
        QVERIFY(!QFile::exists(g_config.filePath()));
        QCOMPARE(g_settings.tcpClient, host + ":502");
        QCOMPARE(g_settings.udpClientRemote, host + ":503");
    }

    void nameThatCannotBeReadIsLogged_data()
    {
        QTest::addColumn<QJsonObject>("units");
        QTest::newRow("unit 0 silent") << QJsonObject{{"1", QJsonObject{}}};
        QTest::newRow("all-zero name") << nameUnit({0, 0});
    }

    void nameThatCannotBeReadIsLogged()
    {
        QFETCH(QJsonObject, units);
        QVERIFY(startPeers("tcp", units));
        show("TCP Client", QString::number(peer->port()));
        QSignalSpy announced(page.get(), &StaticSearchForm::sigBoardCardConnect);
        press();
        QStringList rows;
        QTRY_VERIFY_WITH_TIMEOUT((rows += logRows()).contains("2||" + host + "|查询板卡名称失败！"), 5000);
        QCOMPARE(announced.count(), 0);
        // Nothing of the attempt stays open: thread, master and socket go.
        QTRY_VERIFY(g_modbusMasterMap.isEmpty());
    }

    // The main window answers "板卡已经存在！" for a module listed under
    // another port: the attempt gave no board and keeps nothing open.
    void boardListedElsewhereKeepsNothingOpen()
    {
        QVERIFY(startPeers("tcp"));
        g_tcpClientBoardMap[host + "_Zemko-62"].master = std::make_shared<WrapperLibModbus>();
        show("TCP Client", QString::number(peer->port()));
        QSignalSpy announced(page.get(), &StaticSearchForm::sigBoardCardConnect);
        press();
        QVERIFY(announced.wait(5000));
        QVERIFY(g_modbusMasterMap.isEmpty());
    }

    // Another local endpoint is another master; while a board polls over the
    // one open, the page refuses and changes nothing.
    void otherLocalPortWhileABoardPolls()
    {
        QVERIFY(startPeers("udp"));
        const QString firstLocal = QString::number(ModbusPeer::freeLoopbackPort("udp", host));
        show("UDP Client", QString::number(peer->port()), host, firstLocal);
        QSignalSpy announced(page.get(), &StaticSearchForm::sigBoardCardConnect);
        press();
        QVERIFY(announced.wait(5000));
        const ModbusMasterEntry entry = g_modbusMasterMap.value(endpointKey("UDP Client", host, peer->port()));
        QCOMPARE(entry.master, g_udpClientBoardMap.value(host + "_Zemko-62").master);

        childWidget<QLineEdit>(*page, "lineEdit_local_port")->setText("0");
        press();
        QCOMPARE(told, QStringList{"请先删除板卡！"});
        QCOMPARE(g_settings.udpClientLocal, host + ":" + firstLocal);
        QCOMPARE(g_modbusMasterMap.value(endpointKey("UDP Client", host, peer->port())).master, entry.master);
        QCOMPARE(entry.master->localPort, firstLocal.toInt());
    }

    // The answer goes out under the category the request was made under
    // (the read is delayed within the master's 500 ms response time-out).
    void categorySwitchDuringARead()
    {
        QVERIFY(startPeers("tcp", nameUnit(), delayedNameRead()));
        show("TCP Client", QString::number(peer->port()));
        QSignalSpy announced(page.get(), &StaticSearchForm::sigBoardCardConnect);
        press();
        emit page->sigConfigChanged("UDP Client", true);
        QVERIFY(announced.wait(5000));
        QCOMPARE(announced.first().at(3).toString(), QString("TCP Client"));
    }

    // An endpoint with a fixed local port is let go (its board deleted) while
    // its name read waits on a silent module, and connected again at once:
    // the new master waits for that read to let go of the port instead of
    // failing on it (EADDRINUSE), and the retired read logs nothing.
    void aReleasedLocalPortOpensAgainAtOnce()
    {
        QVERIFY(startPeers("udp", nameUnit(), {QJsonObject{{"kind", "silence"}, {"unit", 0}}}));
        const QString localPort = QString::number(ModbusPeer::freeLoopbackPort("udp", host));
        show("UDP Client", QString::number(peer->port()), host, localPort);
        press();
        // Let go once the read is on the wire: one taken but not yet sent is
        // refused by the let-go master and never holds the port.
        QTRY_COMPARE(nameReads(), 1);
        releaseEndpoint(endpointKey("UDP Client", host, peer->port()));
        press();
        QTRY_COMPARE_WITH_TIMEOUT(nameReads(), 2, 10000);
        // The new read fails too, and its endpoint goes after it has said so.
        QTRY_VERIFY_WITH_TIMEOUT(g_modbusMasterMap.isEmpty(), 10000);
        QCOMPARE(logRows(), QStringList{"2||" + host + "|查询板卡名称失败！"});
    }

    // The tree deletes an endpoint's thread and master while a read runs.
    void deletedMidRead()
    {
        QVERIFY(startPeers("tcp", nameUnit(), delayedNameRead()));
        show("TCP Client", QString::number(peer->port()));
        QSignalSpy announced(page.get(), &StaticSearchForm::sigBoardCardConnect);
        press();
        QTRY_COMPARE(nameReads(), 1);
        ModbusMasterEntry& entry = g_modbusMasterMap.first();
        delete entry.searchThread;
        entry.searchThread = nullptr;
        entry.master.reset();
        press();
        QTRY_VERIFY(announced.count() >= 1);
        QTRY_VERIFY(g_modbusMasterMap.first().searchThread);
        QVERIFY(g_modbusMasterMap.first().master);
    }
};

QTEST_MAIN(TestStaticSearchForm)
#include "tst_staticsearchform.moc"
