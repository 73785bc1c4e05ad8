/*
 * Starts a fake Modbus TCP module, opens the main window, connects a TCP Client board and starts
 * gathering on its panel, then makes the module silent and deletes the board through the tree's
 * context menu while the worker waits for an answer. The deletion must remove the panel and tree
 * row inside the same event-loop callback, block the GUI thread under 100 ms and raise no info
 * text. Each row then does nothing, connects the board again or quits, and checks that the extra
 * threads end within twice the response time-out. cleanup tears down the window, the peer and the
 * global registries between rows.
 */
#include "comm/registries.h"
#include "comm/wrapperlibmodbus.h"
#include "mainwindow/frmmain.h"
#include "eventloopwait.h"
#include "fakemodule.h"
#include "guiprobe.h"
#include "loadaverage.h"
#include "modbuspeer.h"
#include "processthreads.h"
#include "treetesting.h"
#include "widgetlookup.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeView>
#include <QtTest>

#include <memory>

using namespace TreeTesting;

// A TCP Client board gathering from a module that has gone silent, deleted
// through the tree's menu in the real window: the window never waits for the
// worker's transaction, which ends by itself within its response time-out.
class TestSilentBoardDeletion : public QObject
{
    Q_OBJECT

    QStringList infoTexts;
    ModbusPeer peer;
    // cleanup resets the window before stopping the peer, so the window's boards go down before
    // their module does.
    std::unique_ptr<frmMain> window;
    // The view is found by object name for each row.
    QTreeView* view = nullptr;
    QStackedWidget* stack = nullptr;

    void connectBoard(const QString& model)
    {
        QVERIFY(connectClientBoard(*window, peer.host(), model, peer.port(), "TCP Client"));
    }
    QModelIndex board(const QString& model) const
    {
        return findText(view, "地址:" + peer.host() + " (" + model + ")");
    }
    // The board's panel, opened and gathering.
    QWidget* openAndGather(const QString& model)
    {
        click(view, board(model));
        // The panel comes from the global registry under host + "_" + model, so this relies on the
        // click having opened and registered it.
        QWidget* panel = g_tcpClientBoardMap.value(peer.host() + "_" + model).panel;
        if (panel)
            childWidget<QAbstractButton>(*panel, "pushButton_start_gather")->click();
        return panel;
    }
    int responseTimeoutMs(const QString& model) const
    {
        uint32_t sec = 0;
        uint32_t usec = 0;
        modbus_get_response_timeout(g_tcpClientBoardMap.value(peer.host() + "_" + model).master->ctx.get(), &sec,
                                    &usec);
        // For example, 0 s and 500000 µs give 500 ms; 2 s and 0 µs give 2000 ms.
        return int(sec * 1000 + usec / 1000);
    }
    int servedRequests()
    {
        int served = 0;
        for (const QJsonObject& request : peer.requests())
            served += request.contains("served") ? 1 : 0;
        return served;
    }

private slots:
    void initTestCase()
    {
        // Collects info texts into infoTexts; each row requires it to stay empty.
        driveWindowsUndisturbed(&infoTexts);
    }

    void cleanup()
    {
        window.reset();
        peer.stop();
        // Clears the global board maps, so the next row starts with no boards.
        clearRegistries();
    }

    void deletedAtOnceWhileTheModuleIsSilent_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("map");
        QTest::addColumn<QString>("then");
        // Each "then" is paired with both models, giving six rows.
        for (const char* then : {"nothing", "connected again at once", "quit"}) {
            QTest::addRow("register-map panel (Zemko-62), then %s", then) << "Zemko-62" << "zemko62.json" << then;
            QTest::addRow("Zemko-41X panel, then %s", then) << "Zemko-41" << "zemko41x.json" << then;
        }
    }

    void deletedAtOnceWhileTheModuleIsSilent()
    {
        QFETCH(QString, model);
        QFETCH(QString, map);
        QFETCH(QString, then);
        QVERIFY(peer.start("tcp", {{"1", QJsonObject{{"map", map}}}}, {}, uniqueLoopbackAddress()));
        window = std::make_unique<frmMain>();
        window->show();
        view = qobject_cast<QTreeView*>(windowChild(*window, "NET"));
        stack = qobject_cast<QStackedWidget*>(windowChild(*window, "stackedWidget_net"));
        QVERIFY(view && stack);
        connectBoard(model);
        QVERIFY(board(model).isValid());
        // This baseline is taken before gathering starts, so it excludes the gathering worker.
        const int threadsBefore = threadCount();

        QPointer<QWidget> panel = openAndGather(model);
        QVERIFY(panel);
        // Two answered requests show that the worker is polling before the module goes silent.
        QTRY_VERIFY_WITH_TIMEOUT(servedRequests() >= 2, 10000);
        // The time-out is read now because the board's registry record goes away with the
        // deletion.
        const int timeoutMs = responseTimeoutMs(model);
        QVERIFY(timeoutMs > 0);
        QVERIFY(peer.setFaults({QJsonObject{{"kind", "silence"}}}));
        // The worker now waits for an answer that never comes.
        const int asked = peer.requests().size();
        // A request logged after silence began means the worker is now blocked waiting for it.
        QTRY_VERIFY_WITH_TIMEOUT(peer.requests().size() > asked, 10000);

        GuiProbe probe;
        qint64 deletionMs = -1;
        bool goneAtOnce = false;
        QElapsedTimer sinceDeletion;
        // A zero-delay timer runs the deletion inside the event loop while the probe watches.
        // goneAtOnce is taken inside the same callback, so no later event can have finished the
        // deletion.
        QTimer::singleShot(0, this, [&] {
            sinceDeletion.start();
            // Emitting the signal drives the tree's menu handler on the row made current by the
            // click in openAndGather.
            emit view->customContextMenuRequested(QPoint(1, 1));
            deletionMs = sinceDeletion.elapsed();
            goneAtOnce = !panel && !board(model).isValid();
        });
        QVERIFY(waitInEventLoop([&] { return deletionMs >= 0; }, 10000));
        qInfo() << "deletion took" << deletionMs << "ms, GUI thread blocked at most" << probe.longestBlockedMs()
                << "ms, load" << loadAverage();
        QVERIFY(goneAtOnce);
        QVERIFY2(probe.longestBlockedMs() < 100, qPrintable(QString::number(probe.longestBlockedMs())));
        QVERIFY(infoTexts.isEmpty());

        if (then == "connected again at once") {
            connectBoard(model);
            QPointer<QWidget> again = openAndGather(model);
            QVERIFY(again);
            QVERIFY(peer.setFaults({}));
            const int servedBefore = servedRequests();
            // Only the new panel's worker asks the module now.
            QVERIFY(waitInEventLoop([&] { return servedRequests() > servedBefore; }, 20000));
            // One extra thread is allowed for the new panel's worker, but the old one must end
            // within 2 × time-out since deletion. With 1000 ms and 300 ms gone, that leaves 1700
            // ms.
            QVERIFY2(waitInEventLoop([&] { return threadCount() <= threadsBefore + 1; },
                                     int(2 * timeoutMs - sinceDeletion.elapsed())),
                     qPrintable(QString::number(threadCount() - threadsBefore)));
            click(view, board(model));
            emit view->customContextMenuRequested(QPoint(1, 1));
            // A null QPointer shows that the panel was destroyed during the emit itself.
            QVERIFY(!again);
            QVERIFY(waitInEventLoop([&] { return threadCount() <= threadsBefore; }, 2 * timeoutMs));
        } else if (then == "quit") {
            int threadsAtQuit = -1;
            // Threads are counted in aboutToQuit, before exec returns.
            const auto connection = connect(qApp, &QCoreApplication::aboutToQuit, [&] { threadsAtQuit = threadCount(); });
            QTimer::singleShot(0, qobject_cast<QAbstractButton*>(windowChild(*window, "btnExit")),
                               &QAbstractButton::click);
            QCOMPARE(qApp->exec(), 0);
            // The lambda captures locals by reference, so it is disconnected before they go out of
            // scope.
            disconnect(connection);
            QVERIFY2(threadsAtQuit >= 0 && threadsAtQuit <= threadsBefore,
                     qPrintable(QString::number(threadsAtQuit - threadsBefore)));
        } else {
            QVERIFY2(waitInEventLoop([&] { return threadCount() <= threadsBefore; },
                                     int(2 * timeoutMs - sinceDeletion.elapsed())),
                     qPrintable(QString::number(threadCount() - threadsBefore)));
        }
    }
};

QTEST_MAIN(TestSilentBoardDeletion)
#include "tst_silentboarddeletion.moc"
