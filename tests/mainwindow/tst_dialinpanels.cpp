#include "app/globals.h"
#include "app/logqueue.h"
#include "comm/registries.h"
#include "comm/tcpserver.h"
#include "mainwindow/frmmain.h"
#include "platform/serialportenumerator.h"
#include "dialinmodule.h"
#include "eventloopwait.h"
#include "fakemodule.h"
#include "guiprobe.h"
#include "mappedmodule.h"
#include "treetesting.h"
#include "widgetlookup.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QJsonObject>
#include <QStandardItemModel>
#include <QTreeView>
#include <QtTest>

#include <memory>

using namespace TreeTesting;

namespace {
constexpr int serverPort = 12345;
// Transactions a panel makes before the window's waits are judged.
constexpr int judgedTransactions = 6;
}

// Modules that dialled in to a server of the real main window, their
// panels opened from the network tree.
class TestDialInPanels : public QObject
{
    Q_OBJECT

    std::unique_ptr<frmMain> window;
    QTreeView* view = nullptr;
    QString serverAddress;

    QString serverKey() const { return serverAddress + "_" + QString::number(serverPort); }
    QModelIndex serverIndex() const { return findText(view, "服务: " + serverAddress + " (12345)"); }
    QStringList moduleTexts() const
    {
        QStringList texts;
        for (int row = 0; row < view->model()->rowCount(serverIndex()); ++row)
            texts << view->model()->index(row, 0, serverIndex()).data().toString();
        return texts;
    }

    // Starts the module and waits for its row under the server; its text.
    QString dialIn(DialInModule& module, const QStringList& options)
    {
        const int rows = view->model()->rowCount(serverIndex());
        if (!module.start(serverAddress, serverPort, options)
            || !QTest::qWaitFor([&] { return view->model()->rowCount(serverIndex()) > rows; }, 10000))
            return QString();
        return moduleTexts().last();
    }

    // Requests the module's panel has handed to its relay so far.
    quint32 requestsOf(const QString& clientKey) const
    {
        RelayHandOver& handOver = g_tcpServerBoardMap.value(serverKey()).value(clientKey).relay->handOver;
        QMutexLocker locker(&handOver.lock);
        return handOver.lastId;
    }

    // The panel its row opens, gathering.
    QWidget* openAndGather(const QString& rowText)
    {
        const QModelIndex row = findText(view, rowText);
        click(view, row);
        const QString clientKey = rowText.section(' ', 1, 1);
        QWidget* panel = g_tcpServerBoardMap.value(serverKey()).value(clientKey).panel;
        if (panel)
            childWidget<QAbstractButton>(*panel, "pushButton_start_gather")->click();
        return panel;
    }

private slots:
    void initTestCase()
    {
        SerialPortEnumerator::setSystemPortsListed(false);
    }

    void init()
    {
        window = std::make_unique<frmMain>();
        window->show();
        view = qobject_cast<QTreeView*>(windowChild(*window, "NET"));
        QVERIFY(view);
        serverAddress = uniqueLoopbackAddress();
        QVERIFY(QMetaObject::invokeMethod(window.get(), "slotAddServer", Q_ARG(QString, "TCP Server"),
                                          Q_ARG(QString, serverAddress), Q_ARG(int, serverPort)));
        QVERIFY(serverIndex().isValid());
    }

    void cleanup()
    {
        window.reset();
        clearRegistries();
        g_logQueue.takeAll();
    }

    void relayNeverHoldsTheWindow_data()
    {
        QTest::addColumn<QString>("map");
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<QString>("shown");
        const QJsonObject silent{{"kind", "silence"}};
        const QJsonObject late{{"kind", "delay"}, {"ms", 300}};
        QTest::newRow("Zemko-41X, silent") << "zemko41x.json" << "edit_value_0" << silent << "";
        QTest::newRow("Zemko-41X, 300 ms late") << "zemko41x.json" << "edit_value_0" << late << "12.3";
        QTest::newRow("Zemko-62, silent") << "zemko62.json" << "edit_value_ai_2" << silent << "";
        QTest::newRow("Zemko-62, 300 ms late") << "zemko62.json" << "edit_value_ai_2" << late << "8888.8";
    }

    // Every transaction of a dialled-in panel goes over the connection the
    // server accepted; a module that answers late or not at all must not
    // hold the window, and a late answer within the response time-out counts.
    void relayNeverHoldsTheWindow()
    {
        QFETCH(QString, map);
        QFETCH(QString, edit);
        QFETCH(QJsonObject, fault);
        QFETCH(QString, shown);
        DialInModule module;
        const QString row = dialIn(module, QStringList{"--map", map, "--holding", "0=123"} + userIdHolding("DTU001"));
        QVERIFY(!row.isEmpty());
        QVERIFY(module.setFaults({fault}));
        const int identified = module.requests().size();

        QWidget* panel = openAndGather(row);
        QVERIFY(panel);
        // Judged from the second transaction on: building the panel and the
        // first use of its code (pages read from a busy disk) are not the relay.
        QTRY_VERIFY_WITH_TIMEOUT(module.requests().size() >= identified + 2, 10000);
        const int judgedFrom = module.requests().size();
        // QTest's waits sleep outside the event loop, which the probe counts.
        GuiProbe probe;
        QVERIFY(waitInEventLoop([&] { return module.requests().size() >= judgedFrom + judgedTransactions; }, 30000));
        if (!shown.isEmpty()) {
            waitInEventLoop([&] { return editText(panel, edit) == shown; }, 10000);
            QCOMPARE(editText(panel, edit), shown);
        } else {
            QCOMPARE(editText(panel, edit), QString());
        }
        qInfo() << "blocked at most" << probe.longestBlockedMs() << "ms, longest gap" << probe.longestWaitMs() << "ms";
        QVERIFY2(probe.longestBlockedMs() < GuiProbe::boundMs(100),
                 qPrintable(QString::number(probe.longestBlockedMs())));
    }

    // Modules of one model behind one site router dial in from one address
    // with one board name; their user ids keep them apart.
    void secondModuleFromOneAddressGetsAnEntryOfItsOwn()
    {
        const QStringList zemko62{"--map", "zemko62.json"};
        DialInModule moduleA;
        const QString rowA = dialIn(moduleA, zemko62 + userIdHolding("SITE-A") + QStringList{"--holding", "0=65535"});
        QVERIFY(rowA.endsWith("(Zemko-62)-SITE-A"));
        QWidget* panelA = openAndGather(rowA);
        QVERIFY(panelA);
        QTRY_COMPARE(editText(panelA, "edit_value_ai_0"), QString("1300.0"));
        const QString keyA = rowA.section(' ', 1, 1);
        moduleA.stop();
        QTRY_VERIFY(!g_tcpServerBoardMap.value(serverKey()).value(keyA).tcpSocket);

        DialInModule moduleB;
        const QString rowB = dialIn(moduleB, zemko62 + userIdHolding("SITE-B"));
        QVERIFY(rowB.endsWith("(Zemko-62)-SITE-B"));
        QCOMPARE(moduleTexts(), (QStringList{rowA, rowB}));
        QVERIFY(!g_tcpServerBoardMap.value(serverKey()).value(keyA).tcpSocket);
        QWidget* panelB = openAndGather(rowB);
        QVERIFY(panelB && panelB != panelA);
        QTRY_COMPARE(editText(panelB, "edit_value_ai_0"), QString("-40.0"));
        // A's panel goes on polling, and never shows B's values.
        const quint32 asked = requestsOf(keyA);
        QTRY_VERIFY(requestsOf(keyA) >= asked + 2);
        QCOMPARE(editText(panelA, "edit_value_ai_0"), QString("1300.0"));

        // A back: its panel resumes on the new connection, B's stays on B.
        QVERIFY(moduleA.start(serverAddress, serverPort,
                              zemko62 + userIdHolding("SITE-A") + QStringList{"--holding", "0=32768"}));
        QTRY_COMPARE_WITH_TIMEOUT(editText(panelA, "edit_value_ai_0"), QString("630.0"), 10000);
        QCOMPARE(moduleTexts(), (QStringList{rowA, rowB}));
        QCOMPARE(editText(panelB, "edit_value_ai_0"), QString("-40.0"));
        QCOMPARE(g_tcpServerBoardMap.value(serverKey()).size(), 2);
    }
};

QTEST_MAIN(TestDialInPanels)
#include "tst_dialinpanels.moc"
