/*
 * Tests the table of panel openers, which is keyed by connection branch and model, and how the
 * main window uses it. A probe panel has three constructor shapes and records which one was
 * called, so each branch can be checked against the PanelTarget fields it passes on. Unknown
 * models must open nothing. Against a real window, clicking a board that has no panel must leave
 * the empty page, not the panel of the board clicked before it. initTestCase adds the TestPanel
 * rows once, and cleanup requires that no TestPanel is still alive after the registries are
 * cleared.
 */
#include "comm/registries.h"
#include "mainwindow/frmmain.h"
#include "mainwindow/panelopeners.h"
#include "fakemodule.h"
#include "modbuspeer.h"
#include "testpanel.h"
#include "treetesting.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStackedWidget>
#include <QTreeView>
#include <QtTest>

#include <memory>
#include <vector>

using namespace TreeTesting;

namespace {

// Records which constructor built it and with what.
class ProbePanel : public QWidget
{
    Q_OBJECT
public:
    // Serial shape: args are "serial" followed by port, slave and board, in the order the "serial"
    // data row expects.
    ProbePanel(QString port, QString slave, QString board, QWidget *parent)
        : QWidget(parent), args{"serial", port, slave, board}
    {
    }
    // Network shape: the port and netType are stored as numbers in text. The tcp and udp rows
    // expect netType "0" and "1", the values given to network<ProbePanel>(0) and
    // network<ProbePanel>(1).
    ProbePanel(QString address, int port, QString board, QString slave, QWidget *parent, int netType)
        : QWidget(parent), args{"network", address, QString::number(port), board, slave, QString::number(netType)}
    {
    }
    // Remote shape: server endpoint, then remote endpoint, then board and slave. The dialled-in
    // row expects netType "2", even though remote<ProbePanel>() is given no type.
    ProbePanel(QString serverAddress, int serverPort, QString remoteAddress, int remotePort, QString board,
               QString slave, QWidget *parent, int netType)
        : QWidget(parent),
          args{"remote", serverAddress, QString::number(serverPort), remoteAddress, QString::number(remotePort),
               board, slave, QString::number(netType)}
    {
    }
    // The constructor's tag followed by its arguments as text; it is compared whole against the
    // data row's list.
    QStringList args;
};

// The exact information text expected in the dial-in rows of
// boardWithoutPanelShowsNoOtherBoardsPanel when the board's model has no panel.
const char *const unsupportedText = "此版本上位机程序尚不支持此型号。<br>请联系您的供货商，我们会尽快处理此情况。";

// The child of parent whose text ends in the model in brackets.
QModelIndex boardOf(const QAbstractItemView *view, const QModelIndex& parent, const QString& model)
{
    // Only the direct children of parent are searched, and the first match wins. For example, "...
    // (Probe-1)" matches the model "Probe-1". With no match an invalid index is returned, which
    // the caller's isValid check catches.
    for (int row = 0; row < view->model()->rowCount(parent); ++row) {
        const QModelIndex child = view->model()->index(row, 0, parent);
        if (child.data().toString().endsWith("(" + model + ")"))
            return child;
    }
    return QModelIndex();
}

} // namespace

class TestPanelOpeners : public QObject
{
    Q_OBJECT

    QStringList infoTexts;

private slots:
    void initTestCase()
    {
        useLoopbackEndpoints("127.0.0.1");
        driveWindowsUndisturbed(&infoTexts);
        // Adds the TestPanel rows once for every test. cleanup then checks that every TestPanel
        // they built has been deleted.
        TestPanel::addRows();
    }

    void init()
    {
        // infoTexts collects across a whole test, so it is emptied first so that each row's
        // comparison sees only its own texts.
        infoTexts.clear();
    }

    void cleanup()
    {
        clearRegistries();
        // Clearing the registries must also delete every TestPanel opened during the test; a count
        // above zero means a panel outlived its board.
        QCOMPARE(TestPanel::alive, 0);
    }

    // A board that opens no panel shows the empty page: the panel of the
    // board clicked before would be read as this one's.
    void boardWithoutPanelShowsNoOtherBoardsPanel_data()
    {
        QTest::addColumn<QString>("connection");
        QTest::addColumn<QString>("model");
        QTest::newRow("TCP client Zemko-52") << "TCP Client" << "Zemko-52";
        QTest::newRow("UDP client Zemko-52") << "UDP Client" << "Zemko-52";
        QTest::newRow("UDP client Zemko-61") << "UDP Client" << "Zemko-61";
        QTest::newRow("dial-in Zemko-52") << "TCP Server" << "Zemko-52";
        QTest::newRow("dial-in Zemko-61") << "TCP Server" << "Zemko-61";
    }

    void boardWithoutPanelShowsNoOtherBoardsPanel()
    {
        QFETCH(QString, connection);
        QFETCH(QString, model);
        ModbusPeer peer;
        std::vector<std::unique_ptr<FakeModule>> modules;
        frmMain window;
        window.show();
        auto *view = qobject_cast<QTreeView *>(windowChild(window, "NET"));
        auto *stack = qobject_cast<QStackedWidget *>(windowChild(window, "stackedWidget_net"));
        QVERIFY(view && stack);
        QModelIndex withPanel;
        QModelIndex without;
        // Dial-in: a server is added, and two fake modules dial in to it, one named Probe-1, which
        // has a panel, and one with the tested model. The modules connect asynchronously, so both
        // rows must appear under the server before their indices are taken.
        if (connection == "TCP Server") {
            const QString address = uniqueLoopbackAddress();
            QVERIFY(QMetaObject::invokeMethod(&window, "slotAddServer", Q_ARG(QString, connection),
                                              Q_ARG(QString, address), Q_ARG(int, 12345)));
            for (const QString& name : {QString("Probe-1"), model}) {
                modules.push_back(std::make_unique<FakeModule>(QStringList{
                    "dialin", "--connect", address + ":12345", "--name", name, "--userid", ""}));
                QVERIFY(modules.back()->start());
            }
            const QModelIndex server = findText(view, "服务: " + address + " (12345)");
            QTRY_COMPARE(view->model()->rowCount(server), 2);
            withPanel = boardOf(view, server, "Probe-1");
            without = boardOf(view, server, model);
        } else {
            // Clients: one peer serves slave 1 with holding registers 0 and 1 set to 7 and 8. Both
            // boards connect to the same host and port.
            const QJsonObject registers{{"1", QJsonObject{{"holding", QJsonObject{{"0", QJsonArray{7, 8}}}}}}};
            QVERIFY(peer.start(connection == "UDP Client" ? "udp" : "tcp", registers));
            QVERIFY(connectClientBoard(&window, "127.0.0.1", peer.port(), "Probe-1", connection));
            QVERIFY(connectClientBoard(&window, "127.0.0.1", peer.port(), model, connection));
            withPanel = findText(view, "地址:127.0.0.1 (Probe-1)");
            without = findText(view, "地址:127.0.0.1 (" + model + ")");
        }
        QVERIFY(withPanel.isValid() && without.isValid());

        // The board with a panel is opened first so that its TestPanel sits on the stack; any
        // reuse of it for the other board would then show.
        click(view, withPanel);
        QWidget *panel = qobject_cast<TestPanel *>(stack->currentWidget());
        QVERIFY(panel);
        // The page count is kept so the test can check that clicking the board without a panel
        // adds no page.
        const int pages = stack->count();
        click(view, without);
        QCOMPARE(stack->count(), pages);
        // Index 0 with no children is the empty page.
        QCOMPARE(stack->currentIndex(), 0);
        QVERIFY(stack->currentWidget()->children().isEmpty());
        // Only the dial-in rows expect the unsupported-model text; the client rows expect no
        // message at all.
        QCOMPARE(infoTexts, connection == "TCP Server" ? QStringList{unsupportedText} : QStringList());

        // Going back to the first board must show the same panel object again, not a newly built
        // one.
        click(view, withPanel);
        QCOMPARE(stack->currentWidget(), panel);
    }

    void rowsChooseTheConstructor_data()
    {
        QTest::addColumn<int>("branch");
        QTest::addColumn<QStringList>("args");
        QTest::newRow("serial") << int(PanelBranch::NetSerial) << QStringList{"serial", "ttyV1", "007", "Zemko-41"};
        QTest::newRow("tcp client") << int(PanelBranch::TcpClient)
                                    << QStringList{"network", "127.0.0.5", "502", "Zemko-41", "1", "0"};
        QTest::newRow("udp client") << int(PanelBranch::UdpClient)
                                    << QStringList{"network", "127.0.0.5", "502", "Zemko-41", "1", "1"};
        QTest::newRow("dialled in") << int(PanelBranch::TcpServer)
                                    << QStringList{"remote", "127.0.0.1", "12345", "127.0.0.9", "601", "Zemko-41",
                                                   "1", "2"};
    }

    void rowsChooseTheConstructor()
    {
        QFETCH(int, branch);
        QFETCH(QStringList, args);
        // Before each row, all four branches register the model "Probe"; the row's branch decides
        // which opener is actually used.
        PanelOpeners::add(PanelBranch::NetSerial, "Probe", PanelOpeners::serial<ProbePanel>());
        PanelOpeners::add(PanelBranch::TcpClient, "Probe", PanelOpeners::network<ProbePanel>(0));
        PanelOpeners::add(PanelBranch::UdpClient, "Probe", PanelOpeners::network<ProbePanel>(1));
        PanelOpeners::add(PanelBranch::TcpServer, "Probe", PanelOpeners::remote<ProbePanel>());
        PanelTarget target;
        target.portName = "ttyV1";
        // The serial row uses "007" to show that the slave text is passed through unchanged,
        // leading zeros included.
        target.slaveText = branch == int(PanelBranch::NetSerial) ? "007" : "1";
        target.boardText = "Zemko-41";
        target.address = "127.0.0.5";
        target.port = 502;
        target.serverAddress = "127.0.0.1";
        target.serverPort = 12345;
        target.remoteAddress = "127.0.0.9";
        target.remotePort = 601;
        QVERIFY(PanelOpeners::supports(PanelBranch(branch), "Probe"));
        // The unique_ptr deletes the built panel at the end of the row.
        std::unique_ptr<QWidget> panel(PanelOpeners::open(PanelBranch(branch), "Probe", target));
        QVERIFY(panel);
        // The static_cast holds because every opener registered for "Probe" builds a ProbePanel.
        QCOMPARE(static_cast<ProbePanel *>(panel.get())->args, args);
    }

    void unknownModelsOpenNothing()
    {
        QVERIFY(!PanelOpeners::supports(PanelBranch::UdpClient, "Zemko-99"));
        // An empty target is enough here, because with no opener for the model nothing is built.
        QCOMPARE(PanelOpeners::open(PanelBranch::UdpClient, "Zemko-99", {}), nullptr);
    }
};

QTEST_MAIN(TestPanelOpeners)
#include "tst_panelopeners.moc"
