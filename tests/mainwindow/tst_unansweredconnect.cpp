#include "app/globals.h"
#include "comm/netmasteropening.h"
#include "comm/registries.h"
#include "eventloopwait.h"
#include "fakemodule.h"
#include "guiprobe.h"
#include "loadaverage.h"
#include "mainwindow/frmmain.h"
#include "modbuspeer.h"
#include "netnamespaces.h"
#include "tcpsockets.h"
#include "treetesting.h"
#include "widgetlookup.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <memory>

using namespace TreeTesting;

namespace {
// Set for the copy of this program that runs a scene inside the namespace.
const char sceneVariable[] = "ORVANE_UNANSWERED_SCENE";
const char pressesVariable[] = "ORVANE_UNANSWERED_PRESSES";
const char directVariable[] = "ORVANE_UNANSWERED_DIRECT";
const char boundElsewhere[] = "该设备正以其他本机地址或端口连接，请稍后再试！";
constexpr int modbusPort = 502;

QJsonObject nameUnit()
{
    return QJsonObject{{"0", QJsonObject{{"holding", QJsonObject{{"2000", QJsonArray{0x5a65, 0x6d6b, 0x6f2d, 0x3632}}}}}}};
}
}

// Connecting to an address on a link where no host answers (a wrong address
// typed, a module unplugged): the connect waits out its time-out away from
// the window, a second press meanwhile starts nothing, the failure row comes
// with the system's reason, and a live module connects afterwards; quitting
// meanwhile ends the program cleanly. Two boards of one endpoint pressed
// while it connects share that connect, each with its row, and so does the
// direct connection page pressed meanwhile.
class TestUnansweredConnect : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QStringList infoTexts;
    std::unique_ptr<frmMain> window;

    // As the search page's "连接" asks.
    void pressBoard(const QString& address, int port, const QString& model, const QString& category = "TCP Client")
    {
        QVERIFY(QMetaObject::invokeMethod(window.get(), "slotOnBoardCardConnect", Q_ARG(QString, address),
                                          Q_ARG(QString, model), Q_ARG(int, port), Q_ARG(QString, category)));
    }

    // "连接设备" on the direct connection page, with a local port typed when given.
    void pressDirect(const QString& category, const QString& address, int port, const QString& localPort = QString())
    {
        auto* view = qobject_cast<QTreeView*>(windowChild(*window, "NET"));
        click(view, findText(view, category));
        netPageChild<QLineEdit>("STATIC_CONN", "lineEdit_remote_ip")->setText(address);
        netPageChild<QLineEdit>("STATIC_CONN", "lineEdit_remote_port")->setText(QString::number(port));
        if (!localPort.isEmpty()) {
            netPageChild<QLineEdit>("STATIC_CONN", "lineEdit_local_ip")->setText(address);
            netPageChild<QLineEdit>("STATIC_CONN", "lineEdit_local_port")->setText(localPort);
        }
        netPageChild<QPushButton>("STATIC_CONN", "pushButton_connect")->click();
    }

    // Zemko-62 as the search page's "连接" asks for it, or through the direct
    // connection page.
    void connectModule(const QString& way, const QString& address, int port)
    {
        if (way == "board")
            pressBoard(address, port, "Zemko-62");
        else
            pressDirect("TCP Client", address, port);
    }

    // Zemko-62 and then the second model pressed back to back, before the
    // endpoint's connect is done; the endpoint's connect has ended after.
    void pressTwoBoards(const QString& address, int port, const QString& second)
    {
        window = std::make_unique<frmMain>();
        window->show();
        const QString endpoint = endpointKey("TCP Client", address, port);
        pressBoard(address, port, "Zemko-62");
        QVERIFY(netMasterOpening(endpoint));
        pressBoard(address, port, second);
        QVERIFY(waitInEventLoop([&] { return !netMasterOpening(endpoint); }, 30000));
    }

    // Runs the scene in a copy of this program inside a namespace of its own;
    // the scene finds the namespace's subnet and then details in variable.
    void runInNamespace(const char* scene, const char* variable, const QString& details)
    {
        NetNamespaces namespaces;
        if (!namespaces.made)
            QSKIP("cannot create a network namespace (needs root and iproute2); not tested");
        const QByteArray output = runInSenderNamespace(namespaces, scene, variable, namespaces.subnet + "|" + details,
                                                       90000);
        qInfo().noquote() << QString::fromUtf8(output).split('\n').filter("QINFO").join('\n');
        QVERIFY2(output.contains("PASS   : TestUnansweredConnect::" + QByteArray(scene) + "()"), output.constData());
    }

private slots:
    void init()
    {
        g_config.setPath(dir.filePath("config.json"));
        driveWindowsUndisturbed(&infoTexts);
    }

    void cleanup()
    {
        window.reset();
        clearRegistries();
        infoTexts.clear();
    }

    void unansweredAddress_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<QString>("then");
        QTest::newRow("TCP Client board, then a live module") << "board" << "live";
        QTest::newRow("direct connection, then a live module") << "direct" << "live";
        QTest::newRow("TCP Client board, quit meanwhile") << "board" << "quit";
        QTest::newRow("direct connection, quit meanwhile") << "direct" << "quit";
    }

    void unansweredAddress()
    {
        QFETCH(QString, way);
        QFETCH(QString, then);
        if (qEnvironmentVariableIsSet(sceneVariable))
            QSKIP("runs in the root namespace only");
        runInNamespace("sceneInsideNamespace", sceneVariable, way + "|" + then);
    }

    void sceneInsideNamespace()
    {
        const QStringList scene = qEnvironmentVariable(sceneVariable).split('|');
        if (scene.size() != 3)
            QSKIP("runs only inside the namespace that unansweredAddress makes");
        // On the module's link, where no host has this address.
        const QString unanswered = scene[0] + ".9";
        const QString way = scene[1];
        const QString host = uniqueLoopbackAddress();
        useLoopbackEndpoints(host);
        window = std::make_unique<frmMain>();
        window->show();
        const QString endpoint = endpointKey("TCP Client", unanswered, modbusPort);

        GuiProbe probe;
        connectModule(way, unanswered, modbusPort);
        QVERIFY(netMasterOpening(endpoint));
        connectModule(way, unanswered, modbusPort);

        if (scene[2] == "quit") {
            QElapsedTimer quitting;
            QTimer::singleShot(0, window.get(), [&] {
                quitting.start();
                qobject_cast<QToolButton*>(windowChild(*window, "btnExit"))->click();
            });
            QCOMPARE(qApp->exec(), 0);
            qInfo() << way << "quit while connecting took" << quitting.elapsed() << "ms, load" << loadAverage();
            // The quit waited for the connect, which ends by its own
            // time-out (the failure rows above carry it): no connect is left.
            QCOMPARE(TcpSockets::connectsUnderWayTo(unanswered, modbusPort), 0);
            QVERIFY(!netMasterOpening(endpoint));
            QVERIFY(!g_modbusMasterMap.value(endpoint).master);
            return;
        }

        QVERIFY(waitInEventLoop([&] { return !netMasterOpening(endpoint); }, 30000));
        const QString failure = way == "board" ? "modbus->init error" : "打开失败，请检查IP和端口号！";
        QVERIFY(waitInEventLoop([&] { return !shownLogRows(*window).isEmpty(); }, 30000));
        qInfo() << way << "to an unanswered address: GUI thread blocked at most" << probe.longestBlockedMs()
                << "ms, longest gap" << probe.longestWaitMs() << "ms, load" << loadAverage();
        QVERIFY2(probe.longestBlockedMs() < GuiProbe::boundMs(100), qPrintable(QString::number(probe.longestBlockedMs())));
        const QStringList rows = shownLogRows(*window);
        QCOMPARE(rows.size(), 1);
        qInfo().noquote() << "failure row:" << rows.first();
        const QString reason = QString::fromLocal8Bit(strerror(ETIMEDOUT));
        QVERIFY2(rows.first().startsWith(unanswered + "|" + QString::number(modbusPort) + "|" + failure + " ")
                     && rows.first().contains(reason),
                 qPrintable(rows.first()));
        QVERIFY(!g_modbusMasterMap.value(endpoint).master);
        QVERIFY(infoTexts.isEmpty());

        ModbusPeer peer;
        QVERIFY(peer.start("tcp", nameUnit(), {}, host));
        connectModule(way, host, peer.port());
        auto* view = qobject_cast<QTreeView*>(windowChild(*window, "NET"));
        QTRY_VERIFY(outline(view).contains("  地址:" + host + " (Zemko-62)"));
        QVERIFY(g_tcpClientBoardMap.value(host + "_Zemko-62").master);
    }

    // The search page lists two boards behind one module address and port;
    // "连接" on the second while the first one's connect ran used to be lost.
    // "连接" again on the same board starts no second connect.
    void pressesWhileConnecting_data()
    {
        QTest::addColumn<QString>("module");
        QTest::addColumn<QString>("second");
        QTest::newRow("two boards, live module") << "live" << "Zemko-61";
        QTest::newRow("one board twice, live module") << "live" << "Zemko-62";
        QTest::newRow("two boards, unanswered address") << "unanswered" << "Zemko-61";
        QTest::newRow("one board twice, unanswered address") << "unanswered" << "Zemko-62";
    }

    void pressesWhileConnecting()
    {
        QFETCH(QString, module);
        QFETCH(QString, second);
        if (qEnvironmentVariableIsSet(pressesVariable))
            QSKIP("runs in the root namespace only");
        if (module == "unanswered") {
            runInNamespace("pressesInsideNamespace", pressesVariable, second);
            return;
        }

        // A module that takes connections but never accepts them: each
        // connect made stays in its backlog.
        const QString host = uniqueLoopbackAddress();
        useLoopbackEndpoints(host);
        QTcpServer backlog;
        QVERIFY(backlog.listen(QHostAddress(host), 0));
        backlog.pauseAccepting();
        pressTwoBoards(host, backlog.serverPort(), second);
        if (QTest::currentTestFailed())
            return;
        auto* view = qobject_cast<QTreeView*>(windowChild(*window, "NET"));
        QStringList expected{"  地址:" + host + " (Zemko-62)"};
        if (second != "Zemko-62")
            expected << "  地址:" + host + " (" + second + ")";
        const QStringList rows = outline(view).filter("地址:");
        QCOMPARE(rows, expected);
        QCOMPARE(TcpSockets::connectionsAt(host, backlog.serverPort()), 1);
        QCOMPARE(g_tcpClientBoardMap.value(host + "_" + second).master,
                 g_tcpClientBoardMap.value(host + "_Zemko-62").master);
        QVERIFY2(infoTexts.isEmpty(), qPrintable(infoTexts.join('\n')));
    }

    void pressesInsideNamespace()
    {
        const QStringList scene = qEnvironmentVariable(pressesVariable).split('|');
        if (scene.size() != 2)
            QSKIP("runs only inside the namespace that pressesWhileConnecting makes");
        const QString unanswered = scene[0] + ".9";
        const QString second = scene[1];
        useLoopbackEndpoints(uniqueLoopbackAddress());
        const qint64 connectsBefore = TcpSockets::connectsBegun();
        QVERIFY(connectsBefore >= 0);
        pressTwoBoards(unanswered, modbusPort, second);
        if (QTest::currentTestFailed())
            return;
        const int boards = second == "Zemko-62" ? 1 : 2;
        QVERIFY(waitInEventLoop([&] { return shownLogRows(*window).size() >= boards; }, 30000));
        const QStringList rows = shownLogRows(*window);
        qInfo().noquote() << "failure rows:" << rows.join(", ");
        QCOMPARE(rows.size(), boards);
        const QString reason = QString::fromLocal8Bit(strerror(ETIMEDOUT));
        for (const QString& row : rows)
            QVERIFY2(row.startsWith(unanswered + "|" + QString::number(modbusPort) + "|modbus->init error ")
                         && row.contains(reason),
                     qPrintable(row));
        QCOMPARE(TcpSockets::connectsBegun() - connectsBefore, 1);
        QVERIFY(outline(qobject_cast<QTreeView*>(windowChild(*window, "NET"))).filter("地址:").isEmpty());
        QVERIFY(infoTexts.isEmpty());
    }

    // A board's "连接" on the search page and at once "连接设备" on the direct
    // connection page for the same endpoint: the direct page's press used to
    // be lost without a word while the search page's connect ran. Pressed
    // twice meanwhile, the direct page answers once; a UDP press that binds
    // another local port than the connect under way is refused.
    void directPageWhileConnecting_data()
    {
        QTest::addColumn<QString>("module");
        QTest::addColumn<QString>("category");
        QTest::addColumn<int>("presses");
        QTest::addColumn<bool>("localPortTyped");
        QTest::newRow("TCP, live module") << "live" << "TCP Client" << 1 << false;
        QTest::newRow("TCP, live module, direct page twice") << "live" << "TCP Client" << 2 << false;
        QTest::newRow("UDP, live module, direct page twice") << "live" << "UDP Client" << 2 << false;
        QTest::newRow("UDP, direct page on another local port") << "live" << "UDP Client" << 1 << true;
        QTest::newRow("TCP, unanswered address") << "unanswered" << "TCP Client" << 1 << false;
        QTest::newRow("TCP, unanswered address, direct page twice") << "unanswered" << "TCP Client" << 2 << false;
    }

    void directPageWhileConnecting()
    {
        QFETCH(QString, module);
        QFETCH(QString, category);
        QFETCH(int, presses);
        QFETCH(bool, localPortTyped);
        if (qEnvironmentVariableIsSet(directVariable))
            QSKIP("runs in the root namespace only");
        if (module == "unanswered") {
            runInNamespace("directInsideNamespace", directVariable, QString::number(presses));
            return;
        }

        const QString host = uniqueLoopbackAddress();
        useLoopbackEndpoints(host);
        ModbusPeer peer;
        QVERIFY(peer.start(category == "UDP Client" ? "udp" : "tcp", nameUnit(), {}, host));
        const QString localPort = localPortTyped ? QString::number(ModbusPeer::freeLoopbackPort("udp", host)) : QString();
        window = std::make_unique<frmMain>();
        window->show();
        pressBoard(host, peer.port(), "Zemko-61", category);
        QVERIFY(netMasterOpening(endpointKey(category, host, peer.port())));
        for (int press = 0; press < presses; ++press)
            pressDirect(category, host, peer.port(), localPort);

        auto* view = qobject_cast<QTreeView*>(windowChild(*window, "NET"));
        QStringList expected{"  地址:" + host + " (Zemko-61)"};
        if (!localPortTyped)
            expected << "  地址:" + host + " (Zemko-62)";
        QTRY_COMPARE_WITH_TIMEOUT(outline(view).filter("地址:"), expected, 30000);
        if (localPortTyped) {
            QCOMPARE(infoTexts, QStringList{boundElsewhere});
            return;
        }
        QVERIFY2(infoTexts.isEmpty(), qPrintable(infoTexts.join('\n')));
        const QMap<QString, NetBoardInfo>& boards = category == "UDP Client" ? g_udpClientBoardMap : g_tcpClientBoardMap;
        QCOMPARE(boards.value(host + "_Zemko-62").master, boards.value(host + "_Zemko-61").master);
        // One master: a reply late on a loaded machine may have the link
        // connected again meanwhile, never a second one kept.
        if (category == "TCP Client")
            QTRY_COMPARE_WITH_TIMEOUT(TcpSockets::connectionsAt(host, peer.port()), 1, 30000);
    }

    void directInsideNamespace()
    {
        const QStringList scene = qEnvironmentVariable(directVariable).split('|');
        if (scene.size() != 2)
            QSKIP("runs only inside the namespace that directPageWhileConnecting makes");
        const QString unanswered = scene[0] + ".9";
        const int presses = scene[1].toInt();
        useLoopbackEndpoints(uniqueLoopbackAddress());
        const qint64 connectsBefore = TcpSockets::connectsBegun();
        QVERIFY(connectsBefore >= 0);
        window = std::make_unique<frmMain>();
        window->show();
        const QString endpoint = endpointKey("TCP Client", unanswered, modbusPort);
        pressBoard(unanswered, modbusPort, "Zemko-61");
        QVERIFY(netMasterOpening(endpoint));
        for (int press = 0; press < presses; ++press)
            pressDirect("TCP Client", unanswered, modbusPort);
        QVERIFY(waitInEventLoop([&] { return !netMasterOpening(endpoint); }, 30000));
        QVERIFY(waitInEventLoop([&] { return shownLogRows(*window).size() >= 2; }, 30000));
        const QStringList rows = shownLogRows(*window);
        qInfo().noquote() << "failure rows:" << rows.join(", ");
        const QString reason = QString::fromLocal8Bit(strerror(ETIMEDOUT));
        const QString row = unanswered + "|" + QString::number(modbusPort) + "|";
        QCOMPARE(rows.size(), 2);
        QVERIFY2(rows[0].startsWith(row + "modbus->init error ") && rows[0].contains(reason), qPrintable(rows[0]));
        QVERIFY2(rows[1].startsWith(row + "打开失败，请检查IP和端口号！ ") && rows[1].contains(reason), qPrintable(rows[1]));
        QCOMPARE(TcpSockets::connectsBegun() - connectsBefore, 1);
        QVERIFY(outline(qobject_cast<QTreeView*>(windowChild(*window, "NET"))).filter("地址:").isEmpty());
        QVERIFY(infoTexts.isEmpty());
    }
};

QTEST_MAIN(TestUnansweredConnect)
#include "tst_unansweredconnect.moc"
