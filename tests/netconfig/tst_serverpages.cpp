/*
 * Exercises the page that adds a TCP or UDP server and the page that stops and restarts an
 * existing TCP server. Before each test, init points the config at a temporary file, makes two
 * fresh loopback addresses the only local IPv4 addresses, and records every message box as
 * answered Yes instead of showing it; cleanup then deletes the servers the test registered.
 * Add-page tests emit sigConfigChanged with a server kind, fill the address combo and port, and
 * click add, then check sigAddServer, g_settings.tcpServer and the recorded messages. Start/stop
 * tests register a real TcpServer under "address_port" and let a FakeModule dial in.
 */
#include "app/globals.h"
#include "app/uihelper.h"
#include "comm/registries.h"
#include "comm/tcpserver.h"
#include "fakemodule.h"
#include "widgetlookup.h"
#include "netconfig/tcpformconfig.h"
#include "netconfig/tcpserverlistenform.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {
// Serves both as the port the add page shows when no usable port is stored and as the port the
// start/stop tests listen on.
constexpr int serverPort = 12345;
}

class TestServerPages : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // The lambda set in init reads this list each time it is called, so clearing it before a page
    // is built leaves that page with no local address.
    QStringList localAddresses;
    // Texts of the message boxes raised during one test, in order.
    QStringList told;

private slots:
    void init()
    {
        g_config.setPath(dir.filePath("config.json"));
        localAddresses = QStringList{uniqueLoopbackAddress(), uniqueLoopbackAddress()};
        UiHelper::setLocalIpv4Source([this] { return localAddresses; });
        told.clear();
        // The box is never shown: its text is recorded and Yes is returned, so a test can assert
        // exactly which messages appeared.
        UiHelper::setModalRunners([this](QMessageBox& box) {
            told.append(box.text());
            return int(QMessageBox::Yes);
        }, nullptr);
        // Without this, an endpoint stored by an earlier test would preselect the combo and port.
        g_settings.tcpServer.clear();
    }

    void cleanup()
    {
        // The map holds raw pointers, so each server must be deleted here before the entries are
        // dropped.
        for (const ServerInfo& info : qAsConst(g_tcpServerMap))
            delete info.tcpServer;
        g_tcpServerMap.clear();
        g_tcpServerBoardMap.clear();
    }

    void addPageShowsTheStoredEndpoint_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("port");
        // "@1" stands for the second local address. "@1:2:3" does not split into one address and
        // one port, so both fields fall back to their defaults. An address that is no longer local
        // still keeps its port, 2000.
        QTest::newRow("nothing stored") << "" << 0 << "12345";
        QTest::newRow("second address and port") << "@1:2000" << 1 << "2000";
        QTest::newRow("two colons") << "@1:2:3" << 0 << "12345";
        QTest::newRow("address no longer local") << "127.250.250.250:2000" << 0 << "2000";
    }

    void addPageShowsTheStoredEndpoint()
    {
        QFETCH(QString, stored);
        QFETCH(int, index);
        QFETCH(QString, port);
        // The QString copy is needed because replace changes the string in place.
        g_settings.tcpServer = QString(stored).replace("@1", localAddresses[1]);
        TcpServerListenForm page;
        QCOMPARE(childWidget<QComboBox>(page, "comboBox_ip")->currentIndex(), index);
        QCOMPARE(childWidget<QLineEdit>(page, "lineEdit_port")->text(), port);
    }

    void addAsksForTheServer_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("remembered");
        QTest::newRow("TCP") << "TCP Server" << true;
        QTest::newRow("UDP") << "UDP Server" << false;
    }

    void addAsksForTheServer()
    {
        QFETCH(QString, kind);
        QFETCH(bool, remembered);
        TcpServerListenForm page;
        // Selecting a kind sets the group title; add stays inert until a kind is selected.
        emit page.sigConfigChanged(kind, true);
        QCOMPARE(childWidget<QGroupBox>(page, "groupBox")->title(), kind + " 服务连接");
        childWidget<QComboBox>(page, "comboBox_ip")->setCurrentIndex(1);
        childWidget<QLineEdit>(page, "lineEdit_port")->setText("3000");
        QString storedWhenAsked = "unset";
        // Connected before the spy, so it reads the setting while the signal is being delivered.
        // The setting is still empty then, which shows the page saves only after the emit returns.
        connect(&page, &TcpServerListenForm::sigAddServer, this,
                [&] { storedWhenAsked = g_settings.tcpServer; });
        QSignalSpy asked(&page, &TcpServerListenForm::sigAddServer);
        childWidget<QPushButton>(page, "pushButton_add")->click();
        QCOMPARE(asked.count(), 1);
        QCOMPARE(asked.first(), (QList<QVariant>{kind, localAddresses[1], 3000}));
        // The endpoint is remembered after the main window handled the request.
        QCOMPARE(storedWhenAsked, QString());
        // Only the TCP kind stores the endpoint, as "address:port".
        QCOMPARE(g_settings.tcpServer, remembered ? localAddresses[1] + ":3000" : QString());
        QVERIFY(told.isEmpty());
    }

    // A port that is no port, or no address at all, would listen somewhere
    // else than the page shows.
    void addRefusesWhatWouldListenElsewhere_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("port");
        QTest::addColumn<bool>("noAddress");
        // Each row is refused with one "<kind>服务启动失败！" message, with no signal and nothing stored.
        QTest::newRow("letters") << "TCP Server" << "abc" << false;
        QTest::newRow("above 65535") << "TCP Server" << "70000" << false;
        QTest::newRow("zero") << "UDP Server" << "0" << false;
        QTest::newRow("no local address") << "TCP Server" << "2000" << true;
    }

    void addRefusesWhatWouldListenElsewhere()
    {
        QFETCH(QString, kind);
        QFETCH(QString, port);
        QFETCH(bool, noAddress);
        if (noAddress)
            localAddresses.clear();
        TcpServerListenForm page;
        emit page.sigConfigChanged(kind, true);
        childWidget<QLineEdit>(page, "lineEdit_port")->setText(port);
        QSignalSpy asked(&page, &TcpServerListenForm::sigAddServer);
        childWidget<QPushButton>(page, "pushButton_add")->click();
        QCOMPARE(asked.count(), 0);
        QCOMPARE(told, QStringList{kind + "服务启动失败！"});
        QCOMPARE(g_settings.tcpServer, QString());
    }

    void addDoesNothingBeforeACategoryWasClicked()
    {
        // No sigConfigChanged is emitted here, so the click has no kind to act on.
        TcpServerListenForm page;
        QSignalSpy asked(&page, &TcpServerListenForm::sigAddServer);
        childWidget<QPushButton>(page, "pushButton_add")->click();
        QCOMPARE(asked.count(), 0);
        QVERIFY(told.isEmpty());
    }

    void stopClosesModulesAndStartListensAgain()
    {
        const QString address = localAddresses[0];
        auto* server = new TcpServer;
        QCOMPARE(server->startServer(address, serverPort), 0);
        const QString key = address + "_" + QString::number(serverPort);
        g_tcpServerMap[key].tcpServer = server;
        g_tcpServerMap[key].address = address;
        g_tcpServerMap[key].port = serverPort;
        QSignalSpy found(server, &TcpServer::sigTCPServerBoardFind);
        // The module dials in once, which fires sigTCPServerBoardFind exactly once (checked on the
        // next line).
        FakeModule module({"dialin", "--connect", address + ":" + QString::number(serverPort)});
        QVERIFY(module.start());
        QTRY_COMPARE(found.count(), 1);

        TcpFormConfig page;
        // The server is already listening, so the button offers stop and the port field is
        // read-only.
        emit page.sigConfigChanged("TCP配置", address, QString::number(serverPort), true);
        QCOMPARE(childWidget<QGroupBox>(page, "groupBox")->title(), QString("TCP配置"));
        QCOMPARE(childWidget<QLineEdit>(page, "lineEdit")->text(), address);
        QVERIFY(childWidget<QLineEdit>(page, "lineEdit_port")->isReadOnly());
        QPushButton* button = childWidget<QPushButton>(page, "pushButton_start_stop");
        QCOMPARE(button->text(), QString("停止"));

        button->click();
        QVERIFY(!module.waitForLine("CLOSED").isNull());
        QVERIFY(!server->isListening());
        QCOMPARE(button->text(), QString("启动"));

        button->click();
        QVERIFY(server->isListening());
        QCOMPARE(button->text(), QString("停止"));
        // The module dials in again and takes its entry back, which follows
        // its new port.
        const QString clientKey = found.first()[2].toString() + "_" + found.first()[3].toString();
        QTRY_VERIFY(!g_tcpServerBoardMap[key][clientKey].connection);
        FakeModule again({"dialin", "--connect", address + ":" + QString::number(serverPort)});
        QVERIFY(again.start());
        // The reconnecting module keeps argument 2 but has a new port, so its key differs. The
        // size check below shows the old entry was replaced rather than kept, and the count of one
        // shows the reconnect emits no new find.
        const QString againKey = found.first()[2].toString() + "_" + QString::number(again.readyPort());
        QTRY_VERIFY(g_tcpServerBoardMap.value(key).value(againKey).connection);
        QCOMPARE(g_tcpServerBoardMap.value(key).size(), 1);
        QCOMPARE(found.size(), 1);
    }

    void startThatFailsIsTold()
    {
        const QString address = localAddresses[0];
        const QString key = address + "_" + QString::number(serverPort);
        g_tcpServerMap[key].tcpServer = new TcpServer;
        QTcpServer squatter;
        // Holding the port makes the page's start fail, so it must report once and keep offering
        // start.
        QVERIFY(squatter.listen(QHostAddress(address), serverPort));
        TcpFormConfig page;
        emit page.sigConfigChanged("TCP配置", address, QString::number(serverPort), true);
        QPushButton* button = childWidget<QPushButton>(page, "pushButton_start_stop");
        QCOMPARE(button->text(), QString("启动"));
        button->click();
        QCOMPARE(told.size(), 1);
        QVERIFY(told.first().startsWith("TCP Server服务启动失败！"));
        QCOMPARE(button->text(), QString("启动"));
    }

    void serverThatIsGoneIsNeitherEnteredNorStarted()
    {
        TcpFormConfig page;
        // No server is registered for port 4000, so the click must neither start anything nor add
        // an entry to g_tcpServerMap.
        emit page.sigConfigChanged("TCP配置", localAddresses[0], "4000", true);
        QPushButton* button = childWidget<QPushButton>(page, "pushButton_start_stop");
        QCOMPARE(button->text(), QString("启动"));
        button->click();
        QCOMPARE(button->text(), QString("启动"));
        QVERIFY(told.isEmpty());
        QVERIFY(g_tcpServerMap.isEmpty());
    }
};

QTEST_MAIN(TestServerPages)
#include "tst_serverpages.moc"
