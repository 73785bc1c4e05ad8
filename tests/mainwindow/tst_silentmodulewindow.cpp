#include "comm/registries.h"
#include "comm/searchboardcardthread.h"
#include "comm/wrapperlibmodbus.h"
#include "mainwindow/frmmain.h"
#include "netconfig/searchnetboardcardthread.h"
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
#include <QStandardItem>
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
    // A serial board in the serial tree, its port's search thread reading
    // the module's identification as the port page's sweep asks it.
    ModbusThreadBase* searchSerialLine()
    {
        QStandardItem* item = openSerialBoard(*window, peer.masterDevice(), "0021", true);
        if (!item)
            return nullptr;
        view = qobject_cast<QTreeView*>(windowChild(*window, "COM"));
        view->setCurrentIndex(item->index());
        SerialPortConfig& port = g_comPortMap[peer.masterDevice()];
        modbus_set_response_timeout(port.master->ctx.get(), silentTimeoutMs / 1000, 0);
        auto* thread = new SearchBoardCardThread;
        thread->setup(port.master->ctx, peer.masterDevice(), 1, port.master->mutex);
        thread->start();
        port.searchThread = thread;
        emit thread->sigQuerySetup(peer.masterDevice(), 1, "", 1);
        return thread;
    }
    // A TCP Client board whose endpoint's name thread reads the module's
    // name, as the direct connection page asks it.
    ModbusThreadBase* searchEndpoint()
    {
        connectBoard("Zemko-62");
        view->setCurrentIndex(board("Zemko-62"));
        ModbusMasterEntry& entry = g_modbusMasterMap[endpointKey("TCP Client", peer.host(), peer.port())];
        if (!entry.master)
            return nullptr;
        modbus_set_response_timeout(entry.master->ctx.get(), silentTimeoutMs / 1000, 0);
        auto* thread = new SearchNetBoardCardThread;
        thread->setup(entry.master->ctx, peer.host(), peer.port(), entry.master->mutex);
        thread->start();
        entry.searchThread = thread;
        emit thread->sigQuerySetup(peer.host(), peer.port(), "", 1);
        return thread;
    }
    static constexpr int silentTimeoutMs = 3000;

    static void deletionRows(const char* then)
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("map");
        QTest::addColumn<QString>("then");
        QTest::newRow("register-map panel (Zemko-62)") << "Zemko-62" << "zemko62.json" << then;
        QTest::newRow("Zemko-41X panel") << "Zemko-41" << "zemko41x.json" << then;
    }

    // Deleted through the tree's menu while its worker waits, then what the
    // row's "then" says.
    void deleteWhileSilent()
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
            QTimer::singleShot(0, qobject_cast<QAbstractButton*>(windowChild(*window, "btnExit")),
                               &QAbstractButton::click);
            QCOMPARE(qApp->exec(), 0);
            // The quit has waited for every thread it ended, but Qt's threads
            // are detached: the kernel may list one for a while after its
            // wait returned, until the thread has let go of its stack.
            QVERIFY2(waitInEventLoop([&] { return threadCount() <= threadsBefore; }, timeoutMs),
                     qPrintable(threadNames().join(", ")));
        } else {
            QVERIFY2(waitInEventLoop([&] { return threadCount() <= threadsBefore; },
                                     int(2 * timeoutMs - sinceDeletion.elapsed())),
                     qPrintable(QString::number(threadCount() - threadsBefore)));
        }
    }

    // Deleting the last board ends its line or endpoint, and with it the
    // search thread that waits in a read of a silent module: the window goes
    // on at once, the thread ends by its time-out, or with the quit.
    static void searchRows(bool quit)
    {
        QTest::addColumn<bool>("serial");
        QTest::addColumn<bool>("quit");
        QTest::newRow("serial line") << true << quit;
        QTest::newRow("network endpoint") << false << quit;
    }

    void retireSearchWhileSilent()
    {
        QFETCH(bool, serial);
        QFETCH(bool, quit);
        // The name thread asks unit 0.
        const QJsonObject module{{"map", "zemko62.json"}};
        QVERIFY(peer.start(serial ? "rtu" : "tcp", {{"0", module}, {"1", module}},
                           {QJsonObject{{"kind", "silence"}}}, serial ? QString() : uniqueLoopbackAddress()));
        window = std::make_unique<frmMain>();
        window->show();
        view = qobject_cast<QTreeView*>(windowChild(*window, "NET"));
        const int threadsBefore = threadCount();
        QPointer<ModbusThreadBase> thread = serial ? searchSerialLine() : searchEndpoint();
        QVERIFY(thread);
        // The thread now waits for an answer that never comes.
        QTRY_VERIFY_WITH_TIMEOUT(!peer.requests().isEmpty(), 10000);

        GuiProbe probe;
        bool deleted = false;
        QElapsedTimer sinceDeletion;
        QTimer::singleShot(0, this, [&] {
            sinceDeletion.start();
            emit view->customContextMenuRequested(QPoint(1, 1));
            deleted = true;
        });
        QVERIFY(waitInEventLoop([&] { return deleted; }, 10000));
        qInfo() << "GUI thread blocked at most" << probe.longestBlockedMs() << "ms, load" << loadAverage();
        QVERIFY2(probe.longestBlockedMs() < GuiProbe::boundMs(100),
                 qPrintable(QString::number(probe.longestBlockedMs())));
        QVERIFY(serial ? !g_comPortMap.value(peer.masterDevice()).master : g_modbusMasterMap.isEmpty());
        QVERIFY(infoTexts.isEmpty());

        if (quit) {
            bool ended = false;
            const auto connection = connect(qApp, &QCoreApplication::aboutToQuit, [&] { ended = thread.isNull(); });
            QTimer::singleShot(0, qobject_cast<QAbstractButton*>(windowChild(*window, "btnExit")),
                               &QAbstractButton::click);
            QCOMPARE(qApp->exec(), 0);
            disconnect(connection);
            QVERIFY(ended);
        } else {
            QVERIFY(waitInEventLoop([&] { return thread.isNull(); }, 30000));
            qInfo() << "the search thread ended" << sinceDeletion.elapsed() << "ms after the deletion";
        }
        QVERIFY(waitInEventLoop([&] { return threadCount() <= threadsBefore; }, 30000));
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

    // Rows split over functions: QtTest's time limit holds for a
    // function's rows together.
    void deletedAtOnceWhileTheModuleIsSilent_data() { deletionRows("nothing"); }
    void deletedAtOnceWhileTheModuleIsSilent() { deleteWhileSilent(); }
    void deletedAtOnceThenConnectedAgain_data() { deletionRows("connected again at once"); }
    void deletedAtOnceThenConnectedAgain() { deleteWhileSilent(); }
    void deletedAtOnceThenQuit_data() { deletionRows("quit"); }
    void deletedAtOnceThenQuit() { deleteWhileSilent(); }

    void searchThreadRetiredWhileTheModuleIsSilent_data() { searchRows(false); }
    void searchThreadRetiredWhileTheModuleIsSilent() { retireSearchWhileSilent(); }
    void searchThreadRetiredThenQuit_data() { searchRows(true); }
    void searchThreadRetiredThenQuit() { retireSearchWhileSilent(); }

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
