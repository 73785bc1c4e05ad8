#include "app/globals.h"
#include "app/uihelper.h"
#include "comm/registries.h"
#include "mainwindow/frmmain.h"
#include "panels/zemko41x/zemko41x.h"
#include "platform/serialportenumerator.h"
#include "fakemodule.h"
#include "modbuspeer.h"
#include "treetesting.h"

#include <QAction>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QMenu>
#include <QPointer>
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
    QStringList emptyKeys;

    void connectClient(int port, const QString& type)
    {
        QVERIFY(QMetaObject::invokeMethod(window.get(), "slotOnBoardCardConnect", Q_ARG(QString, "127.0.0.1"),
                                          Q_ARG(QString, "Zemko-41"), Q_ARG(int, port), Q_ARG(QString, type)));
    }
    void deleteSelected() { emit view->customContextMenuRequested(QPoint(1, 1)); }

private slots:
    void initTestCase()
    {
        SerialPortEnumerator::setSystemPortsListed(false);
        collectInfoTexts(&infoTexts);
        UiHelper::setMenuRunner([](QMenu& menu, const QPoint&) -> QAction* {
            QAction* action = menu.actions().value(0);
            if (action)
                action->trigger();
            return action;
        });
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

    // Deleting the board while its module is silent waits for the read under
    // way only.
    void deletionWhileSilentIsBounded()
    {
        ModbusPeer peer;
        QVERIFY(peer.start("udp", {{"1", QJsonObject{{"map", "zemko41x.json"}}}},
                           {QJsonObject{{"kind", "silence"}}}));
        connectClient(peer.port(), "UDP Client");
        click(view, findText(view, "地址:127.0.0.1 (Zemko-41)"));
        QTRY_VERIFY(!peer.requests().isEmpty());
        QElapsedTimer timer;
        timer.start();
        deleteSelected();
        QVERIFY2(timer.elapsed() < 3500, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(registryKeys(), emptyKeys);
    }
};

QTEST_MAIN(TestZemko41XTree)
#include "tst_zemko41xtree.moc"
