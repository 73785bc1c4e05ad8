#include "comm/registries.h"
#include "mainwindow/frmmain.h"
#include "mainwindow/serialside.h"
#include "mainwindow/treeitems.h"
#include "platform/serialportenumerator.h"
#include "dialinmodule.h"
#include "eventloopwait.h"
#include "fakemodule.h"
#include "modbuspeer.h"
#include "portplugger.h"
#include "pralupeer.h"
#include "serial/comportinfo.h"
#include "serial/comportinfozemko.h"
#include "testpanel.h"
#include "treetesting.h"
#include "widgetlookup.h"

#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTcpServer>
#include <QTreeView>
#include <QtTest>

#include <functional>
#include <memory>

using namespace TreeTesting;

namespace {

constexpr int serverPort = 12345;
constexpr int waitMs = 60000;
const QString unsupportedModel = "此版本上位机程序尚不支持此型号。<br>请联系您的供货商，我们会尽快处理此情况。";

} // namespace

// The device trees' menu runs an event loop of its own, and arrivals are
// served inside it: "删除" acts on the row the menu was opened on, and on
// nothing once that row has gone, whatever row is selected by then. What
// shows after a row went is the program's choice, not the user's.
class TestTreeMenu : public QObject
{
    Q_OBJECT

    QStringList infoTexts;
    // What comes while the menu runs, before its action fires.
    std::function<void()> whileMenuOpen;
    std::unique_ptr<PortPlugger> ports;
    std::unique_ptr<frmMain> window;
    QTreeView* view = nullptr;
    QString serverAddress;
    // The simulator on the second port's line.
    std::unique_ptr<ModbusPeer> line;

    void openWindow(const QString& tree)
    {
        window = std::make_unique<frmMain>();
        window->show();
        view = qobject_cast<QTreeView*>(windowChild(*window, tree));
    }
    QStackedWidget* pages(const QString& tree) const
    {
        return qobject_cast<QStackedWidget*>(windowChild(*window, tree == "COM" ? "stackedWidget_com" : "stackedWidget_net"));
    }
    static SerialSide sideOf(const QString& tree)
    {
        return tree == "COM" ? SerialSide::SerialTree : SerialSide::NetSerial;
    }
    // Right-click on the selected row and pick the menu's action.
    void deleteThroughMenu()
    {
        emit view->customContextMenuRequested(QPoint(1, 1));
    }

    // Dial-in: a server of the window and the modules under it, by user id.
    void addServer()
    {
        serverAddress = uniqueLoopbackAddress();
        QVERIFY(QMetaObject::invokeMethod(window.get(), "slotAddServer", Q_ARG(QString, "TCP Server"),
                                          Q_ARG(QString, serverAddress), Q_ARG(int, serverPort)));
    }
    QString serverKey() const { return serverAddress + "_" + QString::number(serverPort); }
    QModelIndex moduleRow(const QString& userId) const
    {
        return dialledInRow(view, serverAddress, serverPort, userId);
    }
    const RemoteBoardContext* moduleRecord(const QString& userId) const
    {
        return dialledInRecord(serverKey(), userId);
    }
    bool moduleConnected(const QString& userId) const
    {
        const RemoteBoardContext* board = moduleRecord(userId);
        return board && board->connection;
    }
    // The module of the model dials in (from sourcePort, when given); its row
    // once the server has listed it.
    QModelIndex dialIn(DialInModule& module, const QString& model, const QString& userId,
                       const QString& sourcePort = QString())
    {
        QStringList options = textHolding(2000, model) + userIdHolding(userId);
        if (!sourcePort.isEmpty())
            options << "--source-port" << sourcePort;
        if (!module.start(serverAddress, serverPort, options))
            return {};
        waitInEventLoop([&] { return moduleRow(userId).isValid(); }, waitMs);
        return moduleRow(userId);
    }
    // The module leaves; once the server has seen it go, a module with the
    // user id NEWCOMER dials in from its address and port.
    void newcomerOnItsPort(DialInModule& leaver, const QString& leaverId, DialInModule& newcomer,
                           const QString& sourcePort)
    {
        leaver.stop();
        waitInEventLoop([&] { return !moduleConnected(leaverId); }, waitMs);
        dialIn(newcomer, "Probe-1", "NEWCOMER", sourcePort);
    }
    // A port on the server's address that nothing holds now.
    QString freeSourcePort() const
    {
        QTcpServer finder;
        return finder.listen(QHostAddress(serverAddress)) ? QString::number(finder.serverPort()) : QString();
    }

    // Serial: boards as a sweep of the port reports them.
    void reportBoard(const QString& tree, const QString& port, int slave, const QString& board)
    {
        QVERIFY(QMetaObject::invokeMethod(
            window.get(), tree == "COM" ? "slotOnComBoardCardDiscovered" : "slotOnComBoardCardZemkoDiscovered",
            Q_ARG(int, slave), Q_ARG(QString, board), Q_ARG(QString, port)));
    }
    // The second port's line, on a simulator with one board at unit, before
    // the window opens: a Pralu board for the serial tree, the registers a
    // test panel polls for the network tree.
    void attachLine(const QString& tree, int unit)
    {
        const QJsonObject units{{QString::number(unit), tree == "COM" ? praluUnit(unit) : QJsonObject{{"holding", QJsonObject{{"0", QJsonArray{7, 8}}}}}}};
        line = std::make_unique<ModbusPeer>();
        line->setRefusingUnits(otherUnits(units));
        QVERIFY(line->start("rtu", units));
        QVERIFY(ports->attach("ttyV2", line->masterDevice()));
    }
    // The port's page as its row's click shows it.
    ComPortPage* portPage(const QString& tree, const QString& port)
    {
        click(view, findText(view, port));
        ComPortPage* page = tree == "COM" ? static_cast<ComPortPage*>(window->findChild<ComPortInfo*>())
                                          : static_cast<ComPortPage*>(window->findChild<ComPortInfoZemko*>());
        return page->loadedPort() == port ? page : nullptr;
    }
    // A board on the second port with its panel open and polling: found by
    // the port page's sweep on the serial tree, entered on the direct serial
    // page in the network tree. Its row.
    QModelIndex openBoardWithPanel(const QString& tree, const QString& port)
    {
        if (tree == "COM") {
            ComPortPage* page = portPage(tree, port);
            if (!page)
                return {};
            page->setSweepInterval(1);
            // A response time-out a loaded machine meets.
            childWidget<QLineEdit>(*page, "lineEdit_Timeout")->setText("3000");
            childWidget<QPushButton>(*page, "pushButton_search")->click();
            waitInEventLoop([&] { return !page->isSearching(); }, 120000);
        } else {
            QMetaObject::invokeMethod(window.get(), "slotBoardCardConnect", Q_ARG(QString, port),
                                      Q_ARG(QString, "Probe-1"), Q_ARG(QString, "1"));
        }
        const QString text = tree == "COM" ? "地址: 001 (Pralu-0021)" : "地址: 001 (Probe-1)";
        waitInEventLoop([&] { return findText(view, text).isValid(); }, waitMs);
        const QModelIndex board = findText(view, text);
        if (!board.isValid())
            return {};
        click(view, board);
        waitInEventLoop([&] { return panelReads(tree, port) > 0; }, waitMs);
        return board;
    }
    QWidget* panelOf(const QString& tree, const QString& port) const
    {
        const QString key = serialBoardKey(1, tree == "COM" ? "0021" : "Probe-1");
        return boardRegistry(sideOf(tree)).value(port).value(key).panel;
    }
    int panelReads(const QString& tree, const QString& port) const
    {
        const auto* panel = qobject_cast<const TestPanel*>(panelOf(tree, port));
        return panel ? panel->worker->reads.load() : 0;
    }
    // The second port's line open by its page's sweep, stopped before it
    // found anything: no board listed.
    bool openLineOnly(const QString& tree, const QString& port)
    {
        ComPortPage* page = portPage(tree, port);
        if (!page)
            return false;
        auto* search = childWidget<QPushButton>(*page, "pushButton_search");
        search->click();
        const bool opened =
            waitInEventLoop([&] { return portRegistry(sideOf(tree)).value(port).searchThread != nullptr; }, waitMs);
        search->click();
        return opened && !page->isSearching();
    }

private slots:
    void initTestCase()
    {
        SerialPortEnumerator::setSystemPortsListed(false);
        useLoopbackEndpoints(uniqueLoopbackAddress());
        collectInfoTexts(&infoTexts);
        chooseFirstMenuItem([this](QMenu&) {
            if (whileMenuOpen)
                whileMenuOpen();
        });
        TestPanel::addRows();
    }

    void init()
    {
        infoTexts.clear();
        whileMenuOpen = nullptr;
        ports = std::make_unique<PortPlugger>();
        SerialPortEnumerator::setExtraFolder(ports->folder());
    }

    void cleanup()
    {
        whileMenuOpen = nullptr;
        window.reset();
        line.reset();
        ports.reset();
        clearRegistries();
        SerialPortEnumerator::setExtraFolder(QString());
        QCOMPARE(TestPanel::alive, 0);
    }

    void deleteActsOnTheRowItWasOpenedOn_data()
    {
        QTest::addColumn<QString>("tree");
        // What removes the chosen row while the menu runs.
        QTest::addColumn<QString>("arrival");
        // What the row selected next holds: a board with its panel open, or a
        // port's open line without boards.
        QTest::addColumn<bool>("bystanderBoard");
        QTest::newRow("a newcomer on the chosen module's address and port")
            << "NET" << "dial-in" << true;
        QTest::newRow("serial tree, the chosen board's port unplugged, next port with a board")
            << "COM" << "unplug" << true;
        QTest::newRow("serial tree, the chosen board's port unplugged, next port's line open")
            << "COM" << "unplug" << false;
        QTest::newRow("network tree, the chosen board's port unplugged, next port with a board")
            << "NET" << "unplug" << true;
        QTest::newRow("network tree, the chosen board's port unplugged, next port's line open")
            << "NET" << "unplug" << false;
    }

    // The bystander stays listed, connected and with its panel, and nothing
    // is refused: the action had nothing left to act on.
    void deleteActsOnTheRowItWasOpenedOn()
    {
        QFETCH(QString, tree);
        QFETCH(QString, arrival);
        QFETCH(bool, bystanderBoard);
        const bool dialledIn = arrival == "dial-in";
        DialInModule chosenModule;
        DialInModule bystanderModule;
        DialInModule newcomer;
        QString sourcePort;
        QString bystanderPort;
        QPointer<QWidget> bystanderPanel;
        SerialPortConfig bystanderLine;
        QModelIndex chosen;

        if (dialledIn) {
            openWindow(tree);
            addServer();
            sourcePort = freeSourcePort();
            QVERIFY(!sourcePort.isEmpty());
            // Listed first: the bystander's row is the next one.
            chosen = dialIn(chosenModule, "Probe-1", "CHOSEN", sourcePort);
            QVERIFY(chosen.isValid());
            const QModelIndex bystander = dialIn(bystanderModule, "Probe-1", "BYSTANDER");
            QVERIFY(bystander.isValid());
            click(view, bystander);
            bystanderPanel = moduleRecord("BYSTANDER")->panel;
            QVERIFY(bystanderPanel);
            QVERIFY(waitInEventLoop([&] { return qobject_cast<TestPanel*>(bystanderPanel)->worker->reads > 0; }, waitMs));
            chosen = moduleRow("CHOSEN");
        } else {
            QVERIFY(ports->plug("ttyV1"));
            // Without a board, a unit the sweep stopped early never reaches.
            attachLine(tree, bystanderBoard ? 1 : 200);
            openWindow(tree);
            bystanderPort = ports->portName("ttyV2");
            if (bystanderBoard) {
                QVERIFY(openBoardWithPanel(tree, bystanderPort).isValid());
                bystanderPanel = panelOf(tree, bystanderPort);
            } else {
                QVERIFY(openLineOnly(tree, bystanderPort));
            }
            bystanderLine = portRegistry(sideOf(tree)).value(bystanderPort);
            QVERIFY(bystanderLine.master);
            const QString port = ports->portName("ttyV1");
            reportBoard(tree, port, 3, tree == "COM" ? "0021" : "Probe-1");
            chosen = findText(view, tree == "COM" ? "地址: 003 (Pralu-0021)" : "地址: 003 (Probe-1)");
            QVERIFY(chosen.isValid());
        }
        const QPersistentModelIndex chosenRow(chosen);
        // A right click selects the row without a click.
        view->setCurrentIndex(chosen);

        QModelIndex selectedWhenFired;
        whileMenuOpen = [&] {
            if (dialledIn) {
                newcomerOnItsPort(chosenModule, "CHOSEN", newcomer, sourcePort);
            } else {
                ports->unplug("ttyV1");
                waitInEventLoop([&] { return !findText(view, ports->portName("ttyV1")).isValid(); }, waitMs);
            }
            selectedWhenFired = TreeItems::firstSelected(view);
        };
        deleteThroughMenu();

        // The chosen row went under the menu, and another row was selected.
        QVERIFY(!chosenRow.isValid());
        QVERIFY(selectedWhenFired.isValid());
        QCOMPARE(infoTexts, QStringList());
        if (dialledIn) {
            QVERIFY(moduleRow("NEWCOMER").isValid());
            QVERIFY(moduleRow("BYSTANDER").isValid());
            QVERIFY(moduleConnected("BYSTANDER"));
            QCOMPARE(moduleRecord("BYSTANDER")->panel, bystanderPanel.data());
            QVERIFY(moduleConnected("NEWCOMER"));
        } else {
            const SerialPortConfig record = portRegistry(sideOf(tree)).value(bystanderPort);
            QCOMPARE(record.master, bystanderLine.master);
            QCOMPARE(record.searchThread, bystanderLine.searchThread);
            QCOMPARE(record.boardItems.size(), bystanderBoard ? 1 : 0);
            QCOMPARE(panelOf(tree, bystanderPort), bystanderPanel.data());
        }
        if (bystanderPanel) {
            auto* panel = qobject_cast<TestPanel*>(bystanderPanel);
            const int readsThen = panel->worker->reads;
            QVERIFY(waitInEventLoop([&] { return bystanderPanel && panel->worker->reads > readsThen; }, waitMs));
        }
    }

    // A module whose panel is open keeps its row when a newcomer takes its
    // address and port; its records move to another key, the newcomer gets
    // the old one. "删除" on its row, chosen before, takes that module.
    void aModuleMovedUnderTheMenuIsTheOneDeleted()
    {
        openWindow("NET");
        addServer();
        const QString sourcePort = freeSourcePort();
        QVERIFY(!sourcePort.isEmpty());
        DialInModule chosenModule;
        DialInModule newcomer;
        const QModelIndex chosen = dialIn(chosenModule, "Probe-1", "CHOSEN", sourcePort);
        QVERIFY(chosen.isValid());
        click(view, chosen);
        QPointer<QWidget> panel = moduleRecord("CHOSEN")->panel;
        QVERIFY(panel);
        const QString keyBefore = chosen.data(TreeKeyRole).toString();

        QString keyWhenFired;
        whileMenuOpen = [&] {
            newcomerOnItsPort(chosenModule, "CHOSEN", newcomer, sourcePort);
            keyWhenFired = moduleRow("CHOSEN").data(TreeKeyRole).toString();
        };
        deleteThroughMenu();

        QVERIFY(!keyWhenFired.isEmpty());
        QVERIFY(keyWhenFired != keyBefore);
        QVERIFY(!moduleRow("CHOSEN").isValid());
        QVERIFY(!moduleRecord("CHOSEN"));
        QVERIFY(!panel);
        QVERIFY(moduleRow("NEWCOMER").isValid());
        QCOMPARE(moduleRow("NEWCOMER").data(TreeKeyRole).toString(), keyBefore);
        QVERIFY(moduleConnected("NEWCOMER"));
        QCOMPARE(infoTexts, QStringList());
    }

    void anUnpluggedPortsPanelGivesWayToTheEmptyPage_data()
    {
        QTest::addColumn<QString>("tree");
        // What shows when the port goes: a board's panel or the port's page.
        QTest::addColumn<bool>("portPageShown");
        QTest::newRow("serial tree") << "COM" << false;
        QTest::newRow("network tree") << "NET" << false;
        QTest::newRow("serial tree, port page") << "COM" << true;
        QTest::newRow("network tree, port page") << "NET" << true;
    }

    // As for a board without a panel: no page of another row, nor the
    // server page that happens to sit next to the panel; nor the port's own
    // page, emptied.
    void anUnpluggedPortsPanelGivesWayToTheEmptyPage()
    {
        QFETCH(QString, tree);
        QFETCH(bool, portPageShown);
        QVERIFY(ports->plug("ttyV1"));
        attachLine(tree, 1);
        openWindow(tree);
        const QString port = ports->portName("ttyV2");
        QPointer<QWidget> shown;
        if (portPageShown) {
            shown = portPage(tree, port);
        } else {
            QVERIFY(openBoardWithPanel(tree, port).isValid());
            shown = panelOf(tree, port);
        }
        QVERIFY(shown);
        QCOMPARE(pages(tree)->currentWidget(), shown.data());
        // Another port's going leaves it shown.
        ports->unplug("ttyV1");
        QVERIFY(waitInEventLoop([&] { return !findText(view, ports->portName("ttyV1")).isValid(); }, waitMs));
        QCOMPARE(pages(tree)->currentWidget(), shown.data());

        line->endSocat();
        ports->detach("ttyV2");
        QVERIFY(waitInEventLoop([&] { return !findText(view, port).isValid(); }, waitMs));
        QCOMPARE(shown.isNull(), !portPageShown);
        QCOMPARE(pages(tree)->currentIndex(), 0);
        QCOMPARE(infoTexts, QStringList());
    }

    void theProgramsOwnClickTellsNothing_data()
    {
        QTest::addColumn<QString>("tree");
        QTest::addColumn<QString>("branch");
        // The row deleted and the row then selected, whose model has no
        // panel on its branch.
        QTest::addColumn<QString>("deleted");
        QTest::addColumn<QString>("next");
        QTest::newRow("serial tree") << "COM" << "serial" << "0021" << "0031";
        QTest::newRow("network tree, serial port") << "NET" << "serial" << "Probe-1" << "Zemko-63";
        QTest::newRow("network tree, dialled-in module") << "NET" << "dial-in" << "Probe-1" << "Zemko-61";
    }

    // After "删除" the row then selected is announced as clicked; a board
    // without a panel for its model shows the empty page, and only the
    // user's own click on it tells so.
    void theProgramsOwnClickTellsNothing()
    {
        QFETCH(QString, tree);
        QFETCH(QString, branch);
        QFETCH(QString, deleted);
        QFETCH(QString, next);
        DialInModule first;
        DialInModule second;
        QModelIndex deletedRow;
        QModelIndex nextRow;
        if (branch == "dial-in") {
            openWindow(tree);
            addServer();
            deletedRow = dialIn(first, deleted, "FIRST");
            nextRow = dialIn(second, next, "SECOND");
        } else {
            QVERIFY(ports->plug("ttyV1"));
            openWindow(tree);
            const QString port = ports->portName("ttyV1");
            reportBoard(tree, port, 1, deleted);
            reportBoard(tree, port, 2, next);
            const QString family = tree == "COM" ? "Pralu-" : "";
            deletedRow = findText(view, "地址: 001 (" + family + deleted + ")");
            nextRow = findText(view, "地址: 002 (" + family + next + ")");
        }
        QVERIFY(deletedRow.isValid());
        QVERIFY(nextRow.isValid());
        const QPersistentModelIndex nextBoard(nextRow);
        // The page of another row shows until the announced click.
        click(view, nextRow.parent());
        view->setCurrentIndex(deletedRow);

        QSignalSpy clicks(view, &QTreeView::clicked);
        deleteThroughMenu();
        QCOMPARE(clicks.size(), 1);
        QCOMPARE(clicks.first().first().toModelIndex().data().toString(), nextBoard.data().toString());
        QCOMPARE(pages(tree)->currentIndex(), 0);
        QCOMPARE(infoTexts, QStringList());

        click(view, nextBoard);
        QCOMPARE(infoTexts, QStringList{unsupportedModel});
        QCOMPARE(pages(tree)->currentIndex(), 0);
    }
};

QTEST_MAIN(TestTreeMenu)
#include "tst_treemenu.moc"
