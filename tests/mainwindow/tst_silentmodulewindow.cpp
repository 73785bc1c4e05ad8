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

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <QTreeView>
#include <QtTest>

#include <memory>

using namespace TreeTesting;

// TCP Client boards gathering from a module that has gone silent, in the
// real window: deleting one through the tree's menu, or opening another
// board's panel on the same endpoint, never waits for a worker's
// transaction, which ends by itself within its response time-out.
class TestSilentModuleWindow : public QObject
{
    Q_OBJECT

    QStringList infoTexts;
    ModbusPeer peer;
    std::unique_ptr<frmMain> window;
    QTreeView* view = nullptr;

    void connectBoard(const QString& model)
    {
        QVERIFY(connectClientBoard(window.get(), peer.host(), peer.port(), model));
    }
    QModelIndex board(const QString& model) const
    {
        return clientBoard(view, peer.host(), model);
    }
    QWidget* openAndGather(const QString& model)
    {
        return TreeTesting::openAndGather(view, peer.host(), model);
    }
    int responseTimeoutMs(const QString& model) const
    {
        uint32_t sec = 0;
        uint32_t usec = 0;
        modbus_get_response_timeout(record(model).master->ctx.get(), &sec, &usec);
        return int(sec * 1000 + usec / 1000);
    }
    NetBoardInfo record(const QString& model) const
    {
        return g_tcpClientBoardMap.value(peer.host() + "_" + model);
    }
    bool openWindow(const QString& map)
    {
        if (!peer.start("tcp", {{"1", QJsonObject{{"map", map}}}}, {}, uniqueLoopbackAddress()))
            return false;
        window = std::make_unique<frmMain>();
        window->show();
        view = qobject_cast<QTreeView*>(windowChild(*window, "NET"));
        return view;
    }
    // Whether a request logged from index `from` on was answered and matches.
    bool servedSince(int from, int function, int address)
    {
        const QList<QJsonObject> requests = peer.requests();
        for (int i = from; i < requests.size(); ++i) {
            const QJsonObject& r = requests[i];
            if (!r.value("served").isNull() && r.value("function").toInt() == function
                && r.value("address").toInt() == address)
                return true;
        }
        return false;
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
        driveWindowsUndisturbed(&infoTexts);
    }

    void cleanup()
    {
        window.reset();
        peer.stop();
        clearRegistries();
    }

    void deletedAtOnceWhileTheModuleIsSilent_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("map");
        QTest::addColumn<QString>("then");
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
        QVERIFY(openWindow(map));
        connectBoard(model);
        QVERIFY(board(model).isValid());
        const int threadsBefore = threadCount();

        QPointer<QWidget> panel = openAndGather(model);
        QVERIFY(panel);
        QTRY_VERIFY_WITH_TIMEOUT(servedRequests() >= 2, 10000);
        const int timeoutMs = responseTimeoutMs(model);
        QVERIFY(timeoutMs > 0);
        QVERIFY(peer.setFaults({QJsonObject{{"kind", "silence"}}}));
        // The worker now waits for an answer that never comes.
        const int asked = peer.requests().size();
        QTRY_VERIFY_WITH_TIMEOUT(peer.requests().size() > asked, 10000);

        GuiProbe probe;
        qint64 deletionMs = -1;
        bool goneAtOnce = false;
        QElapsedTimer sinceDeletion;
        QTimer::singleShot(0, this, [&] {
            sinceDeletion.start();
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
            QVERIFY2(waitInEventLoop([&] { return threadCount() <= threadsBefore + 1; },
                                     int(2 * timeoutMs - sinceDeletion.elapsed())),
                     qPrintable(QString::number(threadCount() - threadsBefore)));
            click(view, board(model));
            emit view->customContextMenuRequested(QPoint(1, 1));
            QVERIFY(!again);
            QVERIFY(waitInEventLoop([&] { return threadCount() <= threadsBefore; }, 2 * timeoutMs));
        } else if (then == "quit") {
            int threadsAtQuit = -1;
            const auto connection = connect(qApp, &QCoreApplication::aboutToQuit, [&] { threadsAtQuit = threadCount(); });
            QTimer::singleShot(0, qobject_cast<QAbstractButton*>(windowChild(*window, "btnExit")),
                               &QAbstractButton::click);
            QCOMPARE(qApp->exec(), 0);
            disconnect(connection);
            QVERIFY2(threadsAtQuit >= 0 && threadsAtQuit <= threadsBefore,
                     qPrintable(QString::number(threadsAtQuit - threadsBefore)));
        } else {
            QVERIFY2(waitInEventLoop([&] { return threadCount() <= threadsBefore; },
                                     int(2 * timeoutMs - sinceDeletion.elapsed())),
                     qPrintable(QString::number(threadCount() - threadsBefore)));
        }
    }

    // Two boards of different models on one address and port share one
    // master. address: a holding register the second panel reads and the Zemko-62
    // never does; the Zemko-62 alone reads discrete inputs.
    void openedWhileTheFirstBoardWaits_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("address");
        QTest::newRow("register-map panel (Zemko-61)") << "Zemko-61" << 8;
        QTest::newRow("Zemko-41X panel") << "Zemko-41" << 200;
    }

    void openedWhileTheFirstBoardWaits()
    {
        QFETCH(QString, model);
        QFETCH(int, address);
        QVERIFY(openWindow("zemko62.json"));
        connectBoard("Zemko-62");
        connectBoard(model);
        QVERIFY(record("Zemko-62").master);
        QCOMPARE(record(model).master, record("Zemko-62").master);

        QVERIFY(openAndGather("Zemko-62"));
        QTRY_VERIFY_WITH_TIMEOUT(servedSince(0, 2, 0), 10000);
        QVERIFY(peer.setFaults({QJsonObject{{"kind", "silence"}}}));
        // The first board's worker now waits for an answer that never comes.
        const int asked = peer.requests().size();
        QTRY_VERIFY_WITH_TIMEOUT(peer.requests().size() > asked, 10000);

        GuiProbe probe;
        QPointer<QWidget> second;
        bool opened = false;
        QTimer::singleShot(0, this, [&] {
            second = openAndGather(model);
            opened = true;
        });
        QVERIFY(waitInEventLoop([&] { return opened; }, 30000));
        qInfo() << model << "panel opened, GUI thread blocked at most" << probe.longestBlockedMs() << "ms, load"
                << loadAverage();
        QVERIFY(second);
        QVERIFY2(probe.longestBlockedMs() < GuiProbe::boundMs(100),
                 qPrintable(QString::number(probe.longestBlockedMs())));

        const int answeredFrom = peer.requests().size();
        QVERIFY(peer.setFaults({}));
        QVERIFY(waitInEventLoop([&] { return servedSince(answeredFrom, 2, 0); }, 30000));
        QVERIFY(waitInEventLoop([&] { return servedSince(answeredFrom, 3, address); }, 30000));
        QVERIFY(infoTexts.isEmpty());
    }
};

QTEST_MAIN(TestSilentModuleWindow)
#include "tst_silentmodulewindow.moc"
