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
#include "treetesting.h"
#include "widgetlookup.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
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
constexpr int modbusPort = 502;
// A connect where no host answers waits out its time-out (500 ms); quitting
// meanwhile waits for it at most. Four times that leaves room for a machine
// with every core busy.
constexpr qint64 quitBoundMs = GuiProbe::boundMs(4 * 500);

QJsonObject nameUnit()
{
    return QJsonObject{{"0", QJsonObject{{"holding", QJsonObject{{"2000", QJsonArray{0x5a65, 0x6d6b, 0x6f2d, 0x3632}}}}}}};
}
}

// Connecting to an address on a link where no host answers (a wrong address
// typed, a module unplugged): the connect waits out its time-out away from
// the window, a second press meanwhile starts nothing, the failure row comes
// with the system's reason, and a live module connects afterwards; quitting
// meanwhile ends the program cleanly.
class TestUnansweredConnect : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QStringList infoTexts;
    std::unique_ptr<frmMain> window;

    // As the search page's "连接" asks, or through the direct connection page.
    void connectModule(const QString& way, const QString& address, int port)
    {
        if (way == "board") {
            QVERIFY(QMetaObject::invokeMethod(window.get(), "slotOnBoardCardConnect", Q_ARG(QString, address),
                                              Q_ARG(QString, "Zemko-62"), Q_ARG(int, port),
                                              Q_ARG(QString, "TCP Client")));
            return;
        }
        auto* view = qobject_cast<QTreeView*>(windowChild(*window, "NET"));
        click(view, findText(view, "TCP Client"));
        netPageChild<QLineEdit>("STATIC_CONN", "lineEdit_remote_ip")->setText(address);
        netPageChild<QLineEdit>("STATIC_CONN", "lineEdit_remote_port")->setText(QString::number(port));
        netPageChild<QPushButton>("STATIC_CONN", "pushButton_connect")->click();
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
        NetNamespaces namespaces;
        if (!namespaces.made)
            QSKIP("cannot create a network namespace (needs root and iproute2); not tested");
        const QByteArray output = runInSenderNamespace(namespaces, "sceneInsideNamespace", sceneVariable,
                                                       namespaces.subnet + "|" + way + "|" + then, 90000);
        qInfo().noquote() << QString::fromUtf8(output).split('\n').filter("QINFO").join('\n');
        QVERIFY2(output.contains("PASS   : TestUnansweredConnect::sceneInsideNamespace()"), output.constData());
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
            qInfo() << way << "quit while connecting took" << quitting.elapsed() << "ms";
            QVERIFY2(quitting.elapsed() < quitBoundMs, qPrintable(QString::number(quitting.elapsed())));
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
};

QTEST_MAIN(TestUnansweredConnect)
#include "tst_unansweredconnect.moc"
