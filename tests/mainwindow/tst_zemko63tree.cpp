#include "app/uihelper.h"
#include "comm/registries.h"
#include "mainwindow/frmmain.h"
#include "fakemodule.h"
#include "modbuspeer.h"
#include "panels/zemko63/zemko63.h"
#include "treetesting.h"

#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QStackedWidget>
#include <QTreeView>
#include <QtTest>

#include <memory>

using namespace TreeTesting;

// A Zemko-63 module opened from the real main window's network tree, on
// each branch that offers its panel, and deleted from there again.
class TestZemko63Tree : public QObject
{
    Q_OBJECT

    QStringList infoTexts;
    std::unique_ptr<frmMain> window;
    QTreeView* view = nullptr;
    QStackedWidget* stack = nullptr;

    static QString deviceName(QWidget* panel)
    {
        return panel->findChild<QLineEdit*>("lineEdit_device_name")->text();
    }

    void deleteSelected() { emit view->customContextMenuRequested(QPoint(1, 1)); }

private slots:
    void initTestCase()
    {
        collectInfoTexts(&infoTexts);
        UiHelper::setMenuRunner([](QMenu& menu, const QPoint&) -> QAction* {
            QAction* action = menu.actions().value(0);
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
        stack = qobject_cast<QStackedWidget*>(windowChild(*window, "stackedWidget_net"));
        QVERIFY(view && stack);
    }

    void cleanup()
    {
        window.reset();
        clearRegistries();
    }

    void cleanupTestCase() { UiHelper::setMenuRunner({}); }

    void clientBoard_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("transport");
        QTest::newRow("TCP") << "TCP Client" << "tcp";
        QTest::newRow("UDP") << "UDP Client" << "udp";
    }

    void clientBoard()
    {
        QFETCH(QString, type);
        QFETCH(QString, transport);
        ModbusPeer peer;
        QVERIFY(peer.start(transport, QJsonObject{{"1", QJsonObject{{"map", "zemko63.json"}}}}));
        const QStringList treeBefore = outline(view);
        QVERIFY(QMetaObject::invokeMethod(window.get(), "slotOnBoardCardConnect", Q_ARG(QString, "127.0.0.1"),
                                          Q_ARG(QString, "Zemko-63"), Q_ARG(int, peer.port()),
                                          Q_ARG(QString, type)));
        click(view, findText(view, "地址:127.0.0.1 (Zemko-63)"));
        const auto& boards = transport == "udp" ? g_udpClientBoardMap : g_tcpClientBoardMap;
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
        QVERIFY(QMetaObject::invokeMethod(window.get(), "slotAddServer", Q_ARG(QString, "TCP Server"),
                                          Q_ARG(QString, address), Q_ARG(int, 12345)));
        QProcess module;
        module.start("/usr/bin/python3", {QString(TEST_PEERS_DIR) + "/dialin_peer.py", "--host", address, "--port",
                                          "12345", "--map", "zemko63.json"});
        const QModelIndex server = findText(view, "服务: " + address + " (12345)");
        QTRY_COMPARE_WITH_TIMEOUT(view->model()->rowCount(server), 1, 5000);
        click(view, view->model()->index(0, 0, server));
        QPointer<Zemko63> panel = qobject_cast<Zemko63*>(stack->currentWidget());
        QVERIFY(panel);
        QTRY_COMPARE_WITH_TIMEOUT(deviceName(panel), QString("Zemko-63"), 10000);

        click(view, view->model()->index(0, 0, server));
        deleteSelected();
        QVERIFY(panel.isNull());
        QVERIFY(module.waitForFinished(5000));
    }
};

QTEST_MAIN(TestZemko63Tree)
#include "tst_zemko63tree.moc"
