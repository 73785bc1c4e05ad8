#include "app/globals.h"
#include "app/logqueue.h"
#include "charts/qcustomplotform.h"
#include "comm/registries.h"
#include "comm/tcpserver.h"
#include "comm/unidentifiedconnections.h"
#include "mainwindow/treeitemdata.h"
#include "mainwindow/frmmain.h"
#include "platform/serialportenumerator.h"
#include "childtest.h"
#include "csvtestfiles.h"
#include "dialinmodule.h"
#include "eventloopwait.h"
#include "fakemodule.h"
#include "guiprobe.h"
#include "mappedmodule.h"
#include "processcpu.h"
#include "processthreads.h"
#include "threadsleeps.h"
#include "treetesting.h"
#include "visitkeys.h"
#include "widgetlookup.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QJsonArray>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QJsonObject>
#include <QStandardItemModel>
#include <QTreeView>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace TreeTesting;

namespace {
constexpr int serverPort = 12345;
// Transactions a panel makes before the window's waits are judged.
constexpr int judgedTransactions = 6;
// Set in the program descriptorShortage starts, which runs short of descriptors.
const char shortageVariable[] = "ORVANE_DIALIN_SHORTAGE";
// Set in the program silentClientsMakeRoomForAModule starts.
const char roomVariable[] = "ORVANE_DIALIN_ROOM";
// Set in the program silentClientsOfAnotherServerMakeRoom starts.
const char otherServerVariable[] = "ORVANE_DIALIN_OTHER_SERVER";
// The port of that program's second server, and the silent clients it takes.
constexpr int otherServerPort = 12346;
constexpr int otherServerClients = 10;
const QStringList zemko62{"--map", "zemko62.json"};

QStringList debugLines;
void collectDebugLines(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtDebugMsg)
        debugLines << text;
}

bool acceptFailureTold = false;
QtMessageHandler defaultHandler = nullptr;
void watchForAcceptFailure(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    acceptFailureTold = acceptFailureTold || text.contains("could not accept");
    defaultHandler(type, context, text);
}

// A connect the server does not take within patienceS (its listener paused,
// out of descriptors) ends the opening.
std::unique_ptr<FakeModule> silentClients(const QString& address, int count, int port = serverPort, int patienceS = 5)
{
    return std::make_unique<FakeModule>(QStringList{"dialin", "--connect", address + ":" + QString::number(port),
                                                    "--mute", "--connections", QString::number(count),
                                                    "--patience", QString::number(patienceS)});
}

// The copy of its name a CSV file is: 1 for the name itself, n for "…_period_n.csv".
int copyOfCsvName(const QString& name)
{
    const QString copy = QRegularExpression("_\\d*(_(\\d+))?\\.csv$").match(name).captured(2);
    return copy.isEmpty() ? 1 : copy.toInt();
}
}

// What became of module A while B, on A's first address and port, logs.
enum class AWhileBLogs { BackFromAnotherPort, GoneWithPanelGathering, PanelClosed };
Q_DECLARE_METATYPE(AWhileBLogs)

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
    // The client keys the rows under the server stand for.
    QStringList moduleKeys() const
    {
        QStringList keys;
        for (int row = 0; row < view->model()->rowCount(serverIndex()); ++row)
            keys << view->model()->index(row, 0, serverIndex()).data(TreeKeyRole).toString();
        return keys;
    }

    // Starts the module and waits for its row under the server; its text.
    // The wait takes in the peer's start, seconds with every core busy.
    QString dialIn(DialInModule& module, const QStringList& options, const QJsonArray& faults = {})
    {
        const int rows = view->model()->rowCount(serverIndex());
        if (!module.start(serverAddress, serverPort, options, faults)
            || !QTest::qWaitFor([&] { return view->model()->rowCount(serverIndex()) > rows; },
                                PeerProcess::StartTimeoutMs))
            return QString();
        return moduleTexts().last();
    }

    // Ports free on the server's address, for modules to dial from.
    QStringList freePorts(int count) const
    {
        std::vector<std::unique_ptr<QTcpServer>> finders;
        QStringList ports;
        while (ports.size() < count) {
            finders.push_back(std::make_unique<QTcpServer>());
            if (!finders.back()->listen(QHostAddress(serverAddress)))
                return {};
            ports << QString::number(finders.back()->serverPort());
        }
        return ports;
    }

    // The row of a module dialling from `sourcePort` on the server's address.
    QString rowOf(const QString& sourcePort, const QString& model, const QString& userId) const
    {
        return "地址: " + serverAddress + "_" + sourcePort + " (" + model + ")" + (userId.isEmpty() ? "" : "-" + userId);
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

    // The panel its row opens, gathering into CSV files under folder once
    // readyEdit (if any) shows what the values' texts depend on, so that every
    // row of a module holds the same text.
    QWidget* gatherIntoCsv(const QString& rowText, const QString& folder, const QString& readyEdit)
    {
        click(view, findText(view, rowText));
        QWidget* panel = g_tcpServerBoardMap.value(serverKey()).value(rowText.section(' ', 1, 1)).panel;
        if (!panel
            || (!readyEdit.isEmpty()
                && !waitInEventLoop([&] { return !editText(panel, readyEdit).isEmpty(); }, 30000)))
            return nullptr;
        childWidget<QLineEdit>(*panel, "lineEdit_csv_path")->setText(folder);
        childWidget<QCheckBox>(*panel, "checkBox_save_csv")->setChecked(true);
        childWidget<QAbstractButton>(*panel, "pushButton_start_gather")->click();
        return panel;
    }

    // Deletes a module's row through the tree's menu, which closes its panel.
    void deleteRow(const QString& rowText)
    {
        click(view, findText(view, rowText));
        emit view->customContextMenuRequested(view->visualRect(findText(view, rowText)).center());
    }

private slots:
    // Requests of function 3 at `address` the module has served.
    static int readsAt(DialInModule& module, int address)
    {
        int reads = 0;
        for (const QJsonObject& request : module.requests())
            reads += request["function"].toInt() == 3 && request["address"].toInt() == address;
        return reads;
    }

    void initTestCase()
    {
        SerialPortEnumerator::setSystemPortsListed(false);
        chooseFirstMenuItem();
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
        QTRY_VERIFY(!g_tcpServerBoardMap.value(serverKey()).value(keyA).connection);

        DialInModule moduleB;
        const QString rowB = dialIn(moduleB, zemko62 + userIdHolding("SITE-B"));
        QVERIFY(rowB.endsWith("(Zemko-62)-SITE-B"));
        QCOMPARE(moduleTexts(), (QStringList{rowA, rowB}));
        QVERIFY(!g_tcpServerBoardMap.value(serverKey()).value(keyA).connection);
        QWidget* panelB = openAndGather(rowB);
        QVERIFY(panelB && panelB != panelA);
        QTRY_COMPARE(editText(panelB, "edit_value_ai_0"), QString("-40.0"));
        // A's panel goes on polling meanwhile, and never shows B's values.
        const int servedB = moduleB.requests().size();
        QTRY_VERIFY(moduleB.requests().size() >= servedB + 4);
        QCOMPARE(editText(panelA, "edit_value_ai_0"), QString("1300.0"));

        // A back: its panel resumes on the new connection, B's stays on B.
        QVERIFY(moduleA.start(serverAddress, serverPort,
                              zemko62 + userIdHolding("SITE-A") + QStringList{"--holding", "0=32768"}));
        QTRY_COMPARE_WITH_TIMEOUT(editText(panelA, "edit_value_ai_0"), QString("630.0"), 10000);
        QCOMPARE(moduleTexts().size(), 2);
        QVERIFY(moduleTexts().constFirst().endsWith("(Zemko-62)-SITE-A"));
        QCOMPARE(moduleTexts().constLast(), rowB);
        QCOMPARE(editText(panelB, "edit_value_ai_0"), QString("-40.0"));
        QCOMPARE(g_tcpServerBoardMap.value(serverKey()).size(), 2);
    }
    void eachModuleLogsToAFileOfItsOwn_data()
    {
        QTest::addColumn<QString>("map");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("readyEdit");
        QTest::addColumn<QString>("holdingA"); // AI0 of A; B keeps the map's
        QTest::addColumn<QString>("valueA"); // AI0 as A's and B's rows hold it
        QTest::addColumn<QString>("valueB");
        QTest::addColumn<AWhileBLogs>("aWhileBLogs");
        QTest::addColumn<QString>("userIdA");
        QTest::addColumn<QString>("userIdB");
        QTest::addColumn<bool>("linkB"); // B logs into A's folder through a link to it
        const auto zemko62Row = [](const char* name) -> QTestData& {
            return QTest::newRow(name) << "zemko62.json" << "Zemko-62" << "edit_ai_range0" << "0=65535" << "1300.0"
                                       << "-40.0";
        };
        const auto zemko41xRow = [](const char* name) -> QTestData& {
            return QTest::newRow(name) << "zemko41x.json" << "Zemko-41" << "" << "0=1000" << "100.0" << "23.5";
        };
        using A = AWhileBLogs;
        zemko62Row("A back from another port, B from A's first port")
            << A::BackFromAnotherPort << "SITE-A" << "SITE-B" << false;
        zemko62Row("A back from another port, B without a user id from A's first port")
            << A::BackFromAnotherPort << "SITE-A" << "" << false;
        zemko62Row("A back from another port, B from A's first port into A's folder through a link")
            << A::BackFromAnotherPort << "SITE-A" << "SITE-B" << true;
        zemko62Row("A gone with its panel gathering, B from A's port")
            << A::GoneWithPanelGathering << "SITE-A" << "SITE-B" << false;
        zemko62Row("A's panel closed, B from A's port, then A back there")
            << A::PanelClosed << "SITE-A" << "SITE-B" << false;
        zemko62Row("A's panel closed, B from A's port, neither with a user id")
            << A::PanelClosed << "" << "" << false;
        zemko41xRow("Zemko-41X, A back from another port, B from A's first port")
            << A::BackFromAnotherPort << "SITE-A" << "SITE-B" << false;
        zemko41xRow("Zemko-41X, A's panel closed, B from A's port, then A back there")
            << A::PanelClosed << "SITE-A" << "SITE-B" << false;
    }

    // A's panel names its CSV files from the port A first dialled from; B,
    // dialling from that port later, gets the same name parts. Each module's
    // rows go to files of their own, A's under the name and B's under its
    // copy 2, whether A still logs, B reaches the folder through a link, or
    // A's panel closed before B logged; A back there after B logs again to
    // its own files (a module without a user id is never taken for one that
    // came back). Every row a panel queued is on disk once the panels are
    // closed.
    void eachModuleLogsToAFileOfItsOwn()
    {
        QFETCH(QString, map);
        QFETCH(QString, model);
        QFETCH(QString, readyEdit);
        QFETCH(QString, holdingA);
        QFETCH(QString, valueA);
        QFETCH(QString, valueB);
        QFETCH(AWhileBLogs, aWhileBLogs);
        QFETCH(QString, userIdA);
        QFETCH(QString, userIdB);
        QFETCH(bool, linkB);
        const bool aComesBack = aWhileBLogs == AWhileBLogs::BackFromAnotherPort;
        const bool aLogsAgain = aWhileBLogs == AWhileBLogs::PanelClosed && !userIdA.isEmpty();
        const QStringList ports = freePorts(2);
        QCOMPARE(ports.size(), 2);
        QTemporaryDir csvFolder;
        QVERIFY(csvFolder.isValid());
        QTemporaryDir linkFolder;
        QVERIFY(linkFolder.isValid());
        const QString folderOfB = linkB ? linkFolder.filePath("csv") : csvFolder.path();
        QVERIFY(!linkB || QFile::link(csvFolder.path(), folderOfB));
        const QStringList moduleA = QStringList{"--map", map, "--holding", holdingA} + userIdHolding(userIdA);
        DialInModule a;
        const QString rowA = rowOf(ports[0], model, userIdA);
        QCOMPARE(dialIn(a, moduleA + QStringList{"--source-port", ports[0]}), rowA);
        QPointer<QWidget> panelA = gatherIntoCsv(rowA, csvFolder.path(), readyEdit);
        QVERIFY(panelA);
        QSignalSpy rowsOfA(panelA->findChild<QCustomPlotForm*>(), &QCustomPlotForm::sigOnDataCome);
        QVERIFY(rowsOfA.isValid());
        QVERIFY(waitInEventLoop([&] { return rowsOfA.count() >= 3; }, 30000));
        a.stop();
        QVERIFY(waitInEventLoop([&] { return !g_tcpServerBoardMap.value(serverKey()).first().connection; }, 30000));
        if (aComesBack) {
            // A Python peer starting on a busy host takes seconds before it dials.
            QVERIFY(a.start(serverAddress, serverPort, moduleA + QStringList{"--source-port", ports[1]}));
            QVERIFY(a.waitForConnected(60000));
            QVERIFY2(waitInEventLoop([&] { return moduleTexts() == QStringList{rowOf(ports[1], model, userIdA)}; },
                                     60000),
                     qPrintable(moduleTexts().join('\n')));
        } else if (aWhileBLogs == AWhileBLogs::PanelClosed) {
            deleteRow(rowA);
            QVERIFY(waitInEventLoop([&] { return panelA.isNull(); }, 30000));
        }

        DialInModule b;
        QVERIFY(b.start(serverAddress, serverPort, QStringList{"--map", map, "--source-port", ports[0]} + userIdHolding(userIdB)));
        QVERIFY(b.waitForConnected(60000));
        const QString rowB = rowOf(ports[0], model, userIdB);
        QVERIFY2(waitInEventLoop([&] { return moduleTexts().contains(rowB); }, 60000),
                 qPrintable(moduleTexts().join('\n')));
        QWidget* panelB = gatherIntoCsv(rowB, folderOfB, readyEdit);
        QVERIFY(panelB && panelB != panelA);
        QSignalSpy rowsOfB(panelB->findChild<QCustomPlotForm*>(), &QCustomPlotForm::sigOnDataCome);
        QVERIFY(rowsOfB.isValid());
        // Both write meanwhile when A is back.
        const int rowsOfABefore = rowsOfA.count();
        QVERIFY(waitInEventLoop(
            [&] { return rowsOfB.count() >= 3 && (!aComesBack || rowsOfA.count() >= rowsOfABefore + 3); }, 30000));

        // B gone, A dials from its first port again and logs with a new panel.
        std::unique_ptr<QSignalSpy> rowsOfAAgain;
        if (aLogsAgain) {
            b.stop();
            QVERIFY(waitInEventLoop(
                [&] { return !g_tcpServerBoardMap.value(serverKey()).value(rowB.section(' ', 1, 1)).connection; }, 30000));
            QVERIFY(a.start(serverAddress, serverPort, moduleA + QStringList{"--source-port", ports[0]}));
            QVERIFY(a.waitForConnected(60000));
            QVERIFY2(waitInEventLoop([&] { return moduleTexts().contains(rowA); }, 60000),
                     qPrintable(moduleTexts().join('\n')));
            QWidget* panelAAgain = gatherIntoCsv(rowA, csvFolder.path(), readyEdit);
            QVERIFY(panelAAgain && panelAAgain != panelB);
            rowsOfAAgain = std::make_unique<QSignalSpy>(panelAAgain->findChild<QCustomPlotForm*>(),
                                                        &QCustomPlotForm::sigOnDataCome);
            QVERIFY(rowsOfAAgain->isValid());
            QVERIFY(waitInEventLoop([&] { return rowsOfAAgain->count() >= 3; }, 30000));
        }

        // Closing the panels writes what their writers hold.
        window.reset();
        QMap<QString, int> rowsByValue;
        QMap<QString, QSet<int>> copiesByValue;
        const QStringList files = QDir(csvFolder.path()).entryList({"*.csv"}, QDir::Files);
        for (const QString& name : files) {
            const QStringList lines =
                QString::fromUtf8(readTestFile(csvFolder.filePath(name))).split('\n', Qt::SkipEmptyParts);
            QVERIFY2(!lines.isEmpty() && lines.first().startsWith("Time,"), qPrintable(name));
            QSet<QString> values;
            int headers = 0;
            for (const QString& line : lines) {
                if (line.startsWith("Time,"))
                    ++headers;
                else
                    values << csvFields(line).value(1);
            }
            QVERIFY2(values.size() == 1, qPrintable(name + ": " + QStringList(values.values()).join(' ')));
            const QString value = *values.constBegin();
            // A header for each start of logging.
            QVERIFY2(headers <= (value == valueA && aLogsAgain ? 2 : 1), qPrintable(name));
            rowsByValue[value] += lines.size() - headers;
            copiesByValue[value] << copyOfCsvName(name);
        }
        const int rowsQueuedByA = rowsOfA.count() + (rowsOfAAgain ? rowsOfAAgain->count() : 0);
        qInfo() << files << "rows queued by A" << rowsQueuedByA << ", by B" << rowsOfB.count();
        QCOMPARE(rowsByValue.value(valueA), rowsQueuedByA);
        QCOMPARE(rowsByValue.value(valueB), rowsOfB.count());
        QCOMPARE(rowsByValue.size(), 2);
        const auto copiesOf = [&copiesByValue](const QString& value) {
            QList<int> copies = copiesByValue.value(value).values();
            std::sort(copies.begin(), copies.end());
            QStringList texts;
            for (const int copy : copies)
                texts << QString::number(copy);
            return texts.join(' ');
        };
        QCOMPARE(copiesOf(valueA), QString("1"));
        QCOMPARE(copiesOf(valueB), QString("2"));
    }

    // Connections that never send a byte (port scanners, a device stuck in
    // a reconnect loop) cost neither a thread each nor the window's time,
    // and leave nothing behind.
    void silentClientsCostNoThreadEach()
    {
        const int threadsBefore = threadCount();
        const int descriptorsBefore = descriptorCount();
        GuiProbe probe;
        // Beyond its backlog of 50 a listener drops connects until it accepts:
        // on a loaded machine the GUI thread may get no core for seconds.
        auto clients = silentClients(serverAddress, 200, serverPort, 60);
        QVERIFY(clients->start(120000));
        QCOMPARE(clients->readyPort(), 200);
        int mostThreads = 0;
        QVERIFY2(waitInEventLoop(
            [&] {
                mostThreads = qMax(mostThreads, threadCount());
                return descriptorCount() >= descriptorsBefore + 200;
            },
            60000), qPrintable(QString::number(descriptorCount() - descriptorsBefore)));
        qInfo() << "threads" << threadsBefore << "->" << mostThreads << ", blocked at most" << probe.longestBlockedMs()
                << "ms";
        QVERIFY2(mostThreads <= threadsBefore + 3, qPrintable(QString::number(mostThreads)));
        QVERIFY2(probe.longestBlockedMs() < GuiProbe::boundMs(100), qPrintable(QString::number(probe.longestBlockedMs())));
        QVERIFY(moduleTexts().isEmpty());

        clients.reset();
        QVERIFY(waitInEventLoop([&] { return descriptorCount() == descriptorsBefore; }, 60000));
        QVERIFY(waitInEventLoop([&] { return threadCount() == threadsBefore; }, 60000));
        QVERIFY(moduleTexts().isEmpty());
    }

    void visitsLeaveBoundedRows_data()
    {
        QTest::addColumn<int>("visits");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("panelOpen");
        QTest::addColumn<int>("kept");
        QTest::newRow("hang up at the user-id request")
            << 50 << QStringList{"--silent-requests", "1", "--close-after", "2"} << false << 0;
        // Without a user id no visit is the module of an earlier one; only
        // one from an earlier one's address and port takes its row's place.
        const QStringList leave{"--userid", "", "--close-after", "2"};
        QTest::newRow("identify and leave") << 300 << leave << false << TcpServer::maxEndedModules;
        QTest::newRow("identify and leave, a panel open")
            << 300 << leave << true << TcpServer::maxEndedModules;
    }

    // Visits one after the other must not pile rows up: a connection gone
    // before its identification finished leaves none, of the modules that
    // came and left only the latest stay listed (the newest `kept` distinct
    // client keys), and a module whose panel is open keeps its row and panel
    // however many come after it, even when one of them comes from its
    // address and port.
    void visitsLeaveBoundedRows()
    {
        QFETCH(int, visits);
        QFETCH(QStringList, options);
        QFETCH(bool, panelOpen);
        QFETCH(int, kept);
        DialInModule opened;
        QString panelRow;
        QWidget* panel = nullptr;
        if (panelOpen) {
            panelRow = dialIn(opened, zemko62 + userIdHolding("SITE-A"));
            panel = openAndGather(panelRow);
            QVERIFY(panel);
            opened.stop();
            QTRY_VERIFY(!g_tcpServerBoardMap.value(serverKey()).value(panelRow.section(' ', 1, 1)).connection);
        }
        QSignalSpy found(g_tcpServerMap.value(serverKey()).tcpServer, &TcpServer::sigTCPServerBoardFind);
        FakeModule visitor(QStringList{"dialin", "--connect", serverAddress + ":" + QString::number(serverPort),
                                       "--visits", QString::number(visits)}
                           + options);
        QVERIFY(visitor.start());
        QCOMPARE(visitor.waitForLine("VISITED", 120000), QString::number(visits));
        // The server sees each visit's end before it can finish a later
        // identification: once this module is listed, every visit is dealt with.
        // It dials from an address of its own, so that it never takes a
        // visit's address and port over.
        DialInModule stayer;
        QVERIFY(stayer.start(serverAddress, serverPort,
                             zemko62 + userIdHolding("STAYER") + QStringList{"--source-address", uniqueLoopbackAddress()}));
        QVERIFY(waitInEventLoop([&] { return moduleTexts().join('\n').endsWith("-STAYER"); }, 30000));

        QStringList registered = clientKeysFound(found);
        QCOMPARE(found.last()[5].toString(), QString("STAYER"));
        const QString stayerKey = registered.takeLast();
        QStringList keys = moduleKeys();
        qInfo() << visits << "visits leave" << keys.size() - 1 - int(panelOpen) << "rows," << registered.size()
                << "registrations under" << QSet<QString>(registered.begin(), registered.end()).size() << "keys";
        QVERIFY(keys.removeOne(stayerKey));
        if (panelOpen) {
            // Its key moves aside when a visit comes from its address and port.
            const QString panelKey = findText(view, panelRow).data(TreeKeyRole).toString();
            QVERIFY(keys.removeOne(panelKey));
            QCOMPARE(g_tcpServerBoardMap.value(serverKey()).value(panelKey).panel, panel);
        }
        QStringList latest = newestDistinctKeys(registered, kept);
        std::sort(keys.begin(), keys.end());
        std::sort(latest.begin(), latest.end());
        QCOMPARE(keys, latest);
        QCOMPARE(g_tcpServerBoardMap.value(serverKey()).size(), latest.size() + 1 + int(panelOpen));
    }

    // A module that dials in from the address and port of one that has left
    // gets a row of its own; the leaver's row goes.
    void newcomerOnALeaversPortGetsItsOwnRow()
    {
        const QStringList ports = freePorts(1);
        QCOMPARE(ports.size(), 1);
        const QString sourcePort = ports.constFirst();
        const QString clientKey = serverAddress + "_" + sourcePort;

        DialInModule leaver;
        QVERIFY(dialIn(leaver, zemko62 + userIdHolding("LEAVER") + QStringList{"--source-port", sourcePort})
                    .endsWith("-LEAVER"));
        leaver.stop();
        QTRY_VERIFY(!g_tcpServerBoardMap.value(serverKey()).value(clientKey).connection);

        DialInModule newcomer;
        QVERIFY(newcomer.start(serverAddress, serverPort,
                               zemko62 + userIdHolding("NEWCOMER") + QStringList{"--source-port", sourcePort}));
        QVERIFY(waitInEventLoop([&] { return g_tcpServerBoardMap.value(serverKey()).value(clientKey).connection; },
                                30000));
        QCOMPARE(moduleTexts().filter("-LEAVER"), QStringList());
        QCOMPARE(moduleTexts().filter("-NEWCOMER").size(), 1);
        QCOMPARE(g_tcpServerBoardMap.value(serverKey()).value(clientKey).userId, QString("NEWCOMER"));
    }

    void newcomerNeverTakesAnotherModulesEntry_data()
    {
        QTest::addColumn<bool>("aComesBack");
        QTest::addColumn<bool>("aPanelOpen");
        QTest::addColumn<QString>("bMap");
        QTest::addColumn<QString>("bModel");
        QTest::newRow("A from p1, A back from p2, then B from p1") << true << false << "zemko62.json" << "Zemko-62";
        QTest::newRow("A's panel open, A gone, B of the same model from A's port")
            << false << true << "zemko62.json" << "Zemko-62";
        QTest::newRow("A's panel open, A gone, B of another model from A's port")
            << false << true << "zemko63.json" << "Zemko-63";
    }

    // Only the same module (address, board name and user id) takes an entry,
    // its row and its panel over, and its entry follows the port it dials
    // from. Another module dialling in from a port A used, whether A is back
    // from another port or gone with its panel open, gets a row of its own and
    // leaves A's row and panel alone.
    void newcomerNeverTakesAnotherModulesEntry()
    {
        QFETCH(bool, aComesBack);
        QFETCH(bool, aPanelOpen);
        QFETCH(QString, bMap);
        QFETCH(QString, bModel);
        const QStringList ports = freePorts(2);
        QCOMPARE(ports.size(), 2);
        const QStringList moduleA = zemko62 + userIdHolding("SITE-A") + QStringList{"--holding", "0=65535"};
        DialInModule a;
        QCOMPARE(dialIn(a, moduleA + QStringList{"--source-port", ports[0]}), rowOf(ports[0], "Zemko-62", "SITE-A"));
        QWidget* panelA = aPanelOpen ? openAndGather(rowOf(ports[0], "Zemko-62", "SITE-A")) : nullptr;
        if (aPanelOpen) {
            QVERIFY(panelA);
            QTRY_COMPARE_WITH_TIMEOUT(editText(panelA, "edit_value_ai_0"), QString("1300.0"), 10000);
        }
        a.stop();
        QTRY_VERIFY(!g_tcpServerBoardMap.value(serverKey()).first().connection);
        const QString portA = aComesBack ? ports[1] : ports[0];
        if (aComesBack) {
            QVERIFY(a.start(serverAddress, serverPort, moduleA + QStringList{"--source-port", portA}));
            QVERIFY2(waitInEventLoop([&] { return moduleTexts() == QStringList{rowOf(portA, "Zemko-62", "SITE-A")}; },
                                     30000),
                     qPrintable(moduleTexts().join('\n')));
        }

        DialInModule b;
        QVERIFY(b.start(serverAddress, serverPort,
                        QStringList{"--map", bMap, "--source-port", ports[0]} + userIdHolding("SITE-B")));
        const QStringList rows{rowOf(portA, "Zemko-62", "SITE-A"), rowOf(ports[0], bModel, "SITE-B")};
        QVERIFY2(waitInEventLoop([&] { return moduleTexts() == rows; }, 30000), qPrintable(moduleTexts().join('\n')));
        QCOMPARE(g_tcpServerBoardMap.value(serverKey()).size(), 2);

        if (aComesBack) {
            panelA = openAndGather(rows[0]);
            QVERIFY(panelA);
            QTRY_COMPARE_WITH_TIMEOUT(editText(panelA, "edit_value_ai_0"), QString("1300.0"), 10000);
        }
        QWidget* panelB = openAndGather(rows[1]);
        QVERIFY(panelB && panelB != panelA);
        const int servedB = b.requests().size();
        QVERIFY(waitInEventLoop([&] { return b.requests().size() >= servedB + 4; }, 30000));
        // A's panel polls meanwhile: on A when A is back, else its reads fail.
        QCOMPARE(editText(panelA, "edit_value_ai_0"), QString("1300.0"));
        int panelsOfA = 0;
        for (const RemoteBoardContext& board : g_tcpServerBoardMap.value(serverKey())) {
            if (board.panel != panelA)
                continue;
            ++panelsOfA;
            QCOMPARE(board.userId, QString("SITE-A"));
            QCOMPARE(board.connection.isNull(), !aComesBack);
        }
        QCOMPARE(panelsOfA, 1);
        QCOMPARE(moduleTexts(), rows);
    }

    // Run out of descriptors, the program and its server live on: the
    // failed accept is told once, and a module dialling in afterwards is
    // listed. The shortage runs in a program of its own.
    void descriptorShortage()
    {
        if (const char* skip = descriptorShortageSkip(shortageVariable))
            QSKIP(skip);
        ChildTest child(shortageVariable, "shortageInChild");
        const QString address = child.waitForLine("SERVER ");
        QVERIFY2(!address.isNull(), child.output().constData());
        auto clients = silentClients(address, 400);
        QVERIFY(clients->start());
        QVERIFY2(!child.waitForLine("could not accept").isNull(), child.output().constData());
        clients.reset();

        DialInModule module;
        QVERIFY(module.start(address, serverPort, zemko62 + userIdHolding("DTU001")));
        QVERIFY2(child.passed(), child.output().constData());
        QCOMPARE(child.output().count("could not accept"), 1);
    }

    void shortageInChild()
    {
        if (!qEnvironmentVariableIsSet(shortageVariable))
            QSKIP("runs only in the program descriptorShortage starts");
        const rlimit limit{256, 256};
        QCOMPARE(setrlimit(RLIMIT_NOFILE, &limit), 0);
        std::printf("SERVER %s\n", qPrintable(serverAddress));
        std::fflush(stdout);
        QVERIFY(waitInEventLoop([&] { return !moduleTexts().isEmpty(); }, 120000));
        QVERIFY(moduleTexts().constFirst().endsWith("(Zemko-62)-DTU001"));
    }

    // Short of descriptors, silent clients never shut a module out: the
    // oldest of them makes room for it. While nothing can be closed (files
    // fill the table), the listener waits rather than tries again and again.
    // The shortage runs in a program of its own.
    void silentClientsMakeRoomForAModule()
    {
        if (const char* skip = descriptorShortageSkip(roomVariable))
            QSKIP(skip);
        ChildTest child(roomVariable, "roomInChild");
        const QString address = child.waitForLine("SERVER ");
        QVERIFY2(!address.isNull(), child.output().constData());
        auto waiting = silentClients(address, 20);
        QVERIFY(waiting->start());
        const QString share = child.waitForLine("CPU ");
        QVERIFY2(!share.isNull(), child.output().constData());
        qInfo() << "CPU while accepting failed:" << share;
        QVERIFY2(share.toDouble() < 0.2, child.output().constData());

        auto silent = silentClients(address, 300);
        QVERIFY(silent->start());
        DialInModule module;
        QVERIFY(module.start(address, serverPort, zemko62 + userIdHolding("DTU001")));
        QVERIFY(module.waitForConnected(30000));
        QElapsedTimer sinceConnected;
        sinceConnected.start();
        const QString listed = child.waitForLine("LISTED ");
        qInfo() << "silent clients connected:" << silent->readyPort() << ", module listed after"
                << sinceConnected.elapsed() << "ms";
        QVERIFY2(!listed.isNull(), child.output().constData());
        QVERIFY2(sinceConnected.elapsed() < 5000, qPrintable(QString::number(sinceConnected.elapsed())));
        QVERIFY(listed.endsWith("(Zemko-62)-DTU001"));
        QCOMPARE(silent->readyPort(), 300);
        QVERIFY2(child.passed(), child.output().constData());
    }

    void roomInChild()
    {
        if (!qEnvironmentVariableIsSet(roomVariable))
            QSKIP("runs only in the program silentClientsMakeRoomForAModule starts");
        const rlimit limit{200, 200};
        QCOMPARE(setrlimit(RLIMIT_NOFILE, &limit), 0);
        defaultHandler = qInstallMessageHandler(watchForAcceptFailure);
        std::vector<int> files;
        for (int file; (file = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            files.push_back(file);
        std::printf("SERVER %s\n", qPrintable(serverAddress));
        std::fflush(stdout);
        QVERIFY(waitInEventLoop([] { return acceptFailureTold; }, 60000));
        std::printf("CPU %.3f\n", cpuShareOver(3000));
        std::fflush(stdout);
        for (const int file : files)
            close(file);
        QVERIFY(waitInEventLoop([&] { return !moduleTexts().isEmpty(); }, 120000));
        std::printf("LISTED %s\n", qPrintable(moduleTexts().constFirst()));
        std::fflush(stdout);
    }

    // Short of descriptors, the silent clients of one server make room for a
    // module dialling in to another: the oldest unidentified connection of any
    // server goes, not only of the server that cannot accept. The shortage
    // runs in a program of its own.
    void silentClientsOfAnotherServerMakeRoom()
    {
        if (const char* skip = descriptorShortageSkip(otherServerVariable))
            QSKIP(skip);
        ChildTest child(otherServerVariable, "otherServerInChild");
        const QString address = child.waitForLine("SERVER ");
        QVERIFY2(!address.isNull(), child.output().constData());
        auto silent = silentClients(address, otherServerClients, otherServerPort);
        QVERIFY(silent->start());
        QVERIFY2(!child.waitForLine("FULL").isNull(), child.output().constData());

        DialInModule module;
        QVERIFY(module.start(address, serverPort, zemko62 + userIdHolding("DTU001")));
        const QString listed = child.waitForLine("LISTED ");
        QVERIFY2(!listed.isNull(), child.output().constData());
        QVERIFY(listed.endsWith("(Zemko-62)-DTU001"));
        QVERIFY2(child.passed(), child.output().constData());
    }

    void otherServerInChild()
    {
        if (!qEnvironmentVariableIsSet(otherServerVariable))
            QSKIP("runs only in the program silentClientsOfAnotherServerMakeRoom starts");
        QVERIFY(QMetaObject::invokeMethod(window.get(), "slotAddServer", Q_ARG(QString, "TCP Server"),
                                          Q_ARG(QString, serverAddress), Q_ARG(int, otherServerPort)));
        const TcpServer* other = g_tcpServerMap.value(serverAddress + "_" + QString::number(otherServerPort)).tcpServer;
        QVERIFY(other);
        const rlimit limit{200, 200};
        QCOMPARE(setrlimit(RLIMIT_NOFILE, &limit), 0);
        std::vector<int> files;
        const auto fill = [&files] {
            for (int file; (file = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
                files.push_back(file);
        };
        const auto closeFiles = qScopeGuard([&files] {
            for (const int file : files)
                close(file);
        });
        // Room for the silent clients, and for what the window opens for a
        // moment meanwhile; once they are in, the rest is filled.
        fill();
        for (int freed = 0; freed < 2 * otherServerClients && !files.empty(); ++freed) {
            close(files.back());
            files.pop_back();
        }
        std::printf("SERVER %s\n", qPrintable(serverAddress));
        std::fflush(stdout);
        QVERIFY(waitInEventLoop([&] { return UnidentifiedConnections::countOf(other) == otherServerClients; }, 60000));
        fill();
        std::printf("FULL\n");
        std::fflush(stdout);
        QVERIFY(waitInEventLoop([&] { return !moduleTexts().isEmpty(); }, 60000));
        std::printf("LISTED %s\n", qPrintable(moduleTexts().constFirst()));
        std::fflush(stdout);
    }

    // "停止" pressed while a module is still being identified: the module
    // must not turn up under the stopped server, nor stay connected.
    // The press has to come while the user id is awaited. The look at the
    // rows and the press run in one go in the GUI thread, where a finished
    // identification is registered: on a host so busy that it ended before
    // the press, another module tries.
    void stopDuringIdentificationListsNothing()
    {
        const QJsonArray lateUserId{QJsonObject{{"kind", "delay"}, {"ms", 450}, {"address", 2016}}};
        click(view, serverIndex());
        auto* button = childWidget<QPushButton>(*g_netPageMap.value("TCP_CONFIG").page, "pushButton_start_stop");
        for (int attempt = 1;; ++attempt) {
            const QString userId = "DTU00" + QString::number(attempt);
            const int listed = moduleTexts().size();
            DialInModule module;
            QVERIFY(module.start(serverAddress, serverPort, zemko62 + userIdHolding(userId), lateUserId));
            QVERIFY(waitInEventLoop([&] { return readsAt(module, 2016) == 1; }, 30000));
            if (moduleTexts().size() > listed) {
                QVERIFY2(attempt < 5, "every module was identified before the press");
                continue;
            }
            QCOMPARE(button->text(), QString("停止"));
            button->click();
            QCOMPARE(button->text(), QString("启动"));
            QVERIFY(module.waitForDisconnected());
            QCOMPARE(moduleTexts().size(), listed);
            for (const RemoteBoardContext& board : g_tcpServerBoardMap.value(serverKey()))
                QVERIFY(board.userId != userId);
            return;
        }
    }

    // A module whose connection went half-open (power or link lost, no FIN)
    // dials in again: its entry and open panel move to the new connection.
    void moduleBackFromAHalfOpenConnectionTakesOverItsRow()
    {
        DialInModule first;
        const QString row = dialIn(first, zemko62 + userIdHolding("SITE-A") + QStringList{"--holding", "0=65535"});
        QVERIFY(!row.isEmpty());
        QWidget* panel = openAndGather(row);
        QVERIFY(panel);
        QTRY_COMPARE_WITH_TIMEOUT(editText(panel, "edit_value_ai_0"), QString("1300.0"), 10000);
        QVERIFY(first.setFaults({QJsonObject{{"kind", "silence"}}}));

        DialInModule again;
        QVERIFY(again.start(serverAddress, serverPort, zemko62 + userIdHolding("SITE-A") + QStringList{"--holding", "0=32768"}));
        QTRY_COMPARE_WITH_TIMEOUT(editText(panel, "edit_value_ai_0"), QString("630.0"), 10000);
        QVERIFY(first.waitForDisconnected());
        // The row names the connection the module is on now.
        const RemoteBoardContext board = g_tcpServerBoardMap.value(serverKey()).first();
        QVERIFY(board.connection);
        QCOMPARE(moduleTexts(), QStringList{"地址: " + board.remoteAddress + "_"
                                            + QString::number(board.connection->peerPort()) + " (Zemko-62)-SITE-A"});
    }

    void badFramesCostOnlyTheirOwnRead_data()
    {
        QTest::addColumn<QJsonObject>("fault");
        QTest::addColumn<int>("mostReads");
        const QJsonObject once{{"function", 3}, {"address", 0}, {"times", 1}};
        auto onceOf = [&](const char* kind) {
            QJsonObject fault = once;
            fault["kind"] = kind;
            return fault;
        };
        // The panel shows AI0 from its second read on, once its range is known.
        QTest::newRow("two stray bytes after every reply") << QJsonObject{{"kind", "trailing"}} << 2;
        QTest::newRow("one length field 3 bytes too long") << onceOf("overlong") << 3;
        QTest::newRow("one unsolicited header") << onceOf("unsolicited") << 3;
        QTest::newRow("one header claiming 254 bytes that never come") << onceOf("claim") << 3;
    }

    // A bad frame costs at most the read it came to: the panel's values are
    // there one read of the same registers later than without it. The module
    // refuses every read of them after that one, so the value can only come
    // from the reads allowed: the panel shows it at its own refresh pace, and
    // on a busy host a further read is often served before it shows.
    void badFramesCostOnlyTheirOwnRead()
    {
        QFETCH(QJsonObject, fault);
        QFETCH(int, mostReads);
        const QJsonObject laterReadsRefused{{"kind", "exception"}, {"function", 3}, {"address", 0}, {"after", mostReads}};
        DialInModule module;
        const QString row = dialIn(module, zemko62 + userIdHolding("DTU001") + QStringList{"--holding", "0=65535"},
                                   {laterReadsRefused, fault});
        QVERIFY(!row.isEmpty());
        QWidget* panel = openAndGather(row);
        QVERIFY(panel);
        QVERIFY(waitInEventLoop([&] { return editText(panel, "edit_value_ai_0") == "1300.0"; }, 20000));
    }

    // Closing the panel of a module that went silent stops its worker at
    // once, not after the relayed read under way has timed out: the close
    // itself wakes the worker from its wait for the reply.
    void closingASilentModulesPanelDoesNotWait()
    {
        // The worker's class name, as the kernel keeps a thread's name.
        const QString worker = "RegisterMapThre";
        DialInModule module;
        const QString row = dialIn(module, zemko62 + userIdHolding("DTU001"));
        QVERIFY(!row.isEmpty());
        const int threadsBefore = threadCount();
        QVERIFY(openAndGather(row));
        QVERIFY(waitInEventLoop([&] { return readsAt(module, 0) >= 1; }, 20000));
        QVERIFY(module.setFaults({QJsonObject{{"kind", "silence"}}}));
        const int asked = module.requests().size();
        QVERIFY(waitInEventLoop([&] { return module.requests().size() > asked; }, 20000));

        GuiProbe probe;
        // The worker waits for a reply that never comes.
        QVERIFY(waitInEventLoop([&] { return threadWaitsInPoll(worker); }, 20000));
        deleteRow(row);
        // A wake-up takes effect within the call that gives it: a worker
        // still asleep in poll now would wait the read out.
        QVERIFY(!threadWaitsInPoll(worker));
        QVERIFY(moduleTexts().isEmpty());
        QVERIFY(waitInEventLoop([&] { return threadCount() <= threadsBefore; }, 30000));
        const int ticks = probe.ticks();
        QVERIFY(waitInEventLoop([&] { return probe.ticks() >= ticks + 2; }, 30000));
        qInfo() << "blocked at most" << probe.longestBlockedMs() << "ms";
        QVERIFY2(probe.longestBlockedMs() < GuiProbe::boundMs(100), qPrintable(QString::number(probe.longestBlockedMs())));
    }

    // The server's debug lines are off unless switched on: a site with many
    // modules would otherwise fill the terminal with a line per module.
    void dialledInModuleWritesNoDebugLineByDefault()
    {
        if (qEnvironmentVariableIsSet("QT_LOGGING_RULES"))
            QSKIP("logging rules are set");
        debugLines.clear();
        const QtMessageHandler previous = qInstallMessageHandler(collectDebugLines);
        const auto restore = qScopeGuard([previous] { qInstallMessageHandler(previous); });
        DialInModule module;
        const QString row = dialIn(module, zemko62 + userIdHolding("DTU001"));
        QVERIFY(!row.isEmpty());
        module.stop();
        QVERIFY(waitInEventLoop([&] { return !g_tcpServerBoardMap.value(serverKey()).first().connection; }, 10000));
        QVERIFY2(debugLines.isEmpty(), qPrintable(debugLines.join('\n')));
    }
};

QTEST_MAIN(TestDialInPanels)
#include "tst_dialinpanels.moc"
