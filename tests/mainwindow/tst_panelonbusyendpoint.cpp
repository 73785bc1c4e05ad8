#include "comm/registries.h"
#include "comm/wrapperlibmodbus.h"
#include "mainwindow/frmmain.h"
#include "eventloopwait.h"
#include "fakemodule.h"
#include "guiprobe.h"
#include "loadaverage.h"
#include "modbuspeer.h"
#include "treetesting.h"
#include "widgetlookup.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <QTreeView>
#include <QtTest>

#include <memory>

using namespace TreeTesting;

// Two TCP Client boards of different models on one address and port share
// one master. While the first board's worker waits on a silent module, the
// second board's panel opens in the real window without waiting for that
// worker, and both gather once the module answers again.
class TestPanelOnBusyEndpoint : public QObject
{
    Q_OBJECT

    QStringList infoTexts;
    ModbusPeer peer;
    std::unique_ptr<frmMain> window;
    QTreeView* view = nullptr;

    void connectBoard(const QString& model)
    {
        QMetaObject::invokeMethod(window.get(), "slotOnBoardCardConnect", Q_ARG(QString, peer.host()),
                                  Q_ARG(QString, model), Q_ARG(int, peer.port()), Q_ARG(QString, "TCP Client"));
    }
    NetBoardInfo record(const QString& model) const
    {
        return g_tcpClientBoardMap.value(peer.host() + "_" + model);
    }
    // The board's panel, opened and gathering.
    QWidget* openAndGather(const QString& model)
    {
        click(view, findText(view, "地址:" + peer.host() + " (" + model + ")"));
        QWidget* panel = record(model).panel;
        if (panel)
            childWidget<QAbstractButton>(*panel, "pushButton_start_gather")->click();
        return panel;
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

    // address: a holding register the second panel reads and the Zemko-62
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
        QVERIFY(peer.start("tcp", {{"1", QJsonObject{{"map", "zemko62.json"}}}}, {}, uniqueLoopbackAddress()));
        window = std::make_unique<frmMain>();
        window->show();
        view = qobject_cast<QTreeView*>(windowChild(*window, "NET"));
        QVERIFY(view);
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

QTEST_MAIN(TestPanelOnBusyEndpoint)
#include "tst_panelonbusyendpoint.moc"
