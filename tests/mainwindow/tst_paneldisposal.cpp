#include "app/uihelper.h"
#include "comm/registries.h"
#include "mainwindow/frmmain.h"
#include "mainwindow/panelopeners.h"
#include "platform/serialportenumerator.h"
#include "dialinmodule.h"
#include "eventloopwait.h"
#include "fakemodule.h"
#include "modbuspeer.h"
#include "portplugger.h"
#include "processthreads.h"
#include "testpanel.h"
#include "treetesting.h"
#include "widgetlookup.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTcpServer>
#include <QTreeView>
#include <QtTest>

#include <functional>
#include <memory>
#include <utility>

using namespace TreeTesting;

namespace {

constexpr int serverPort = 12345;

// A dialled-in module's panel that asks as the Zemko-52's "TF卡格式化" does:
// a yes/no box whose parent is the panel.
class AskingPanel : public TestPanel
{
public:
    AskingPanel(QString serverAddress, int serverPort, QString remoteAddress, int remotePort, QString boardName,
                QString slaveText, QWidget* parent, int netType)
        : TestPanel(std::move(serverAddress), serverPort, std::move(remoteAddress), remotePort, std::move(boardName),
                    std::move(slaveText), parent, netType)
    {
        auto* ask = new QPushButton("询问", this);
        ask->setObjectName("pushButton_ask");
        connect(ask, &QPushButton::clicked, this, [this] { answer = UiHelper::askYesNo(this, "询问", "确定吗？"); });
    }

    bool answer = false;
};

// Runs job once, from the event loop of the first dialog that shows: the
// loop its exec spins inside the slot that opened it.
class InsideFirstDialog : public QObject
{
public:
    explicit InsideFirstDialog(std::function<void(QDialog*)> job)
        : job(std::move(job))
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* dialog = qobject_cast<QDialog*>(watched);
        if (event->type() == QEvent::Show && dialog && job) {
            QMetaObject::invokeMethod(
                this, [shown = QPointer<QDialog>(dialog), run = std::exchange(job, {})] { run(shown.data()); },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    std::function<void(QDialog*)> job;
};

// Every thread now was there before, as often (the quit ends some of those too).
bool noThreadBeyond(QStringList before)
{
    for (const QString& name : threadNames()) {
        if (!before.removeOne(name))
            return false;
    }
    return true;
}

// Its class, and a message box's text.
QString describe(const QDialog* dialog)
{
    QString text = dialog->metaObject()->className();
    if (auto* box = qobject_cast<const QMessageBox*>(dialog))
        text += ":" + box->text();
    return text;
}

} // namespace

// A module that dials in on the address and port of one that left, or a
// serial port that goes away, ends a panel from outside the user's hand, and
// may do so while a box or dialog of that panel runs its own event loop
// inside one of the panel's slots. That slot goes on with its panel once the
// box has returned: the panel must not be deleted before.
class TestPanelDisposal : public QObject
{
    Q_OBJECT

    std::unique_ptr<PortPlugger> ports;
    std::unique_ptr<frmMain> window;
    QTreeView* view = nullptr;
    // Dial-in: the server, the port the modules dial from, the one that left.
    QString serverAddress;
    QString sourcePort;
    std::unique_ptr<DialInModule> leaver;
    std::unique_ptr<DialInModule> newcomer;
    // Serial: the simulator on the line and the port the program lists.
    std::unique_ptr<ModbusPeer> line;
    QString port;

    void openWindow()
    {
        window = std::make_unique<frmMain>();
        window->show();
        view = qobject_cast<QTreeView*>(windowChild(*window, "NET"));
    }

    QString serverKey() const { return serverAddress + "_" + QString::number(serverPort); }
    QModelIndex serverIndex() const
    {
        return findText(view, "服务: " + serverAddress + " (" + QString::number(serverPort) + ")");
    }
    // The row under the server of the module with this user id.
    QModelIndex moduleRow(const QString& userId) const
    {
        return dialledInRow(view, serverAddress, serverPort, userId);
    }
    const RemoteBoardContext* moduleRecord(const QString& userId) const
    {
        return dialledInRecord(serverKey(), userId);
    }
    bool panelListed(const QWidget* panel) const
    {
        for (const auto& boards : g_tcpServerBoardMap)
            for (const RemoteBoardContext& board : boards)
                if (board.panel == panel)
                    return true;
        for (const auto& boards : g_netSerialBoardMap)
            for (const SerialBoardInfo& board : boards)
                if (board.panel == panel)
                    return true;
        return false;
    }

    // A module of the model, with the user id LEAVER, listed under a server
    // of the window; its row.
    QModelIndex listDialledInModule(const QString& model)
    {
        openWindow();
        serverAddress = uniqueLoopbackAddress();
        QTcpServer portFinder;
        if (!QMetaObject::invokeMethod(window.get(), "slotAddServer", Q_ARG(QString, "TCP Server"),
                                       Q_ARG(QString, serverAddress), Q_ARG(int, serverPort))
            || !portFinder.listen(QHostAddress(serverAddress)))
            return {};
        sourcePort = QString::number(portFinder.serverPort());
        portFinder.close();
        const QStringList name = model == "Zemko-62" ? QStringList{"--map", "zemko62.json"} : textHolding(2000, model);
        leaver = std::make_unique<DialInModule>();
        if (!leaver->start(serverAddress, serverPort, name + userIdHolding("LEAVER") + QStringList{"--source-port", sourcePort}))
            return {};
        waitInEventLoop([&] { return moduleRow("LEAVER").isValid(); }, 30000);
        return moduleRow("LEAVER");
    }

    // The module has left; one of another model dials in from its address
    // and port. True once the server has taken it in.
    bool dialInOnTheLeaversPort()
    {
        leaver->stop();
        if (!waitInEventLoop(
                [&] {
                    const RemoteBoardContext* board = moduleRecord("LEAVER");
                    return board && !board->connection;
                },
                30000))
            return false;
        newcomer = std::make_unique<DialInModule>();
        return newcomer->start(serverAddress, serverPort,
                               QStringList{"--map", "zemko63.json"} + userIdHolding("NEWCOMER")
                                   + QStringList{"--source-port", sourcePort})
            && waitInEventLoop(
                [&] {
                    const RemoteBoardContext* board = moduleRecord("NEWCOMER");
                    return board && board->connection;
                },
                30000);
    }

    // A board of the model on a port of "串口连接", its line open on a
    // simulator; its row.
    QModelIndex listSerialBoard(const QString& model)
    {
        const bool logger = model == "Zemko-52";
        const QString unit = logger ? "3" : "1";
        QJsonObject config{{"map", logger ? "zemko52.json" : "zemko41x.json"}};
        if (logger)
            config["behaviour"] = "zemko52";
        line = std::make_unique<ModbusPeer>();
        if (!line->start("rtu", QJsonObject{{unit, config}}) || !ports->attach("ttyV1", line->masterDevice()))
            return {};
        openWindow();
        port = ports->portName("ttyV1");
        if (!QMetaObject::invokeMethod(window.get(), "slotBoardCardConnect", Q_ARG(QString, port),
                                       Q_ARG(QString, model), Q_ARG(QString, unit)))
            return {};
        return findText(view, "地址: 00" + unit + " (" + model + ")");
    }

    // The port goes away. True once its row has gone.
    bool unplugThePort()
    {
        line->endSocat();
        ports->detach("ttyV1");
        return waitInEventLoop([&] { return !findText(view, port).isValid(); }, 30000);
    }

private slots:
    void initTestCase()
    {
        SerialPortEnumerator::setSystemPortsListed(false);
        useLoopbackEndpoints(uniqueLoopbackAddress());
        PanelOpeners::add(PanelBranch::TcpServer, "Probe-1", PanelOpeners::remote<AskingPanel>());
    }

    void init()
    {
        ports = std::make_unique<PortPlugger>();
        SerialPortEnumerator::setExtraFolder(ports->folder());
    }

    void cleanup()
    {
        window.reset();
        leaver.reset();
        newcomer.reset();
        line.reset();
        ports.reset();
        clearRegistries();
        SerialPortEnumerator::setExtraFolder(QString());
    }

    void endedWhileItsBoxRuns_data()
    {
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("model");
        // Given an invalid value first, when named.
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("dialog");
        // The panel is the box's parent: the end rejects it.
        QTest::addColumn<bool>("panelsOwn");
        // The program quits while the box still runs, rather than its user closing it.
        QTest::addColumn<bool>("quit");
        const QString dialIn = "dial-in";
        const QString unplug = "unplug";
        QTest::newRow("module dialling in on a leaver's port, message box")
            << dialIn << "Zemko-62" << "lineEdit_interV" << "pushButton_interval_set" << "QMessageBox:读取间隔须为 "
            << false << false;
        QTest::newRow("module dialling in on a leaver's port, question box")
            << dialIn << "Probe-1" << "" << "pushButton_ask" << "QMessageBox:确定吗？" << true << false;
        QTest::newRow("module dialling in on a leaver's port, folder dialog of 浏览")
            << dialIn << "Zemko-62" << "" << "pushButton_csv_scan" << "QFileDialog" << false << false;
        QTest::newRow("serial port removed, message box")
            << unplug << "Zemko-41" << "lineEdit_interval" << "pushButton_interval_set" << "QMessageBox:输入无效：读取间隔"
            << false << false;
        QTest::newRow("serial port removed, question box")
            << unplug << "Zemko-52" << "" << "pBtn_TFFormatting" << "QMessageBox:TF卡格式化将清除卡内全部数据" << true
            << false;
        QTest::newRow("serial port removed, folder dialog of 浏览")
            << unplug << "Zemko-41" << "" << "pushButton_csv_scan" << "QFileDialog" << false << false;
        QTest::newRow("module dialling in on a leaver's port, question box, then the quit")
            << dialIn << "Probe-1" << "" << "pushButton_ask" << "QMessageBox:确定吗？" << true << true;
        QTest::newRow("serial port removed, folder dialog of 浏览, then the quit")
            << unplug << "Zemko-41" << "" << "pushButton_csv_scan" << "QFileDialog" << false << true;
    }

    // The end comes while the box runs. The panel stays until the box has
    // returned and its slot with it; a panel whose line went goes then, with
    // its row and records, and leaves no thread. A module's panel its server
    // keeps stays as it was. A quit meanwhile closes the box and ends the
    // panel once the event loop has returned.
    void endedWhileItsBoxRuns()
    {
        QFETCH(QString, end);
        QFETCH(QString, model);
        QFETCH(QString, edit);
        QFETCH(QString, button);
        QFETCH(QString, dialog);
        QFETCH(bool, panelsOwn);
        QFETCH(bool, quit);
        const bool dialledIn = end == "dial-in";
        const QModelIndex row = dialledIn ? listDialledInModule(model) : listSerialBoard(model);
        QVERIFY(row.isValid());
        const QString rowText = row.data().toString();
        const QStringList threadsBefore = threadNames();
        click(view, row);
        QPointer<QWidget> panel = qobject_cast<QStackedWidget*>(windowChild(*window, "stackedWidget_net"))->currentWidget();
        QVERIFY(panel && panelListed(panel));

        auto* opener = childWidget<QAbstractButton>(*panel, qPrintable(button));
        QVERIFY(waitInEventLoop([&] { return opener->isEnabled(); }, 30000));
        if (!edit.isEmpty())
            childWidget<QLineEdit>(*panel, qPrintable(edit))->setText("x");
        // Connected after the panel's own slot, this runs once that slot has returned.
        QObject watch;
        bool slotReturned = false;
        bool deletedUnderItsSlot = false;
        connect(opener, &QAbstractButton::clicked, &watch, [&] { slotReturned = true; });
        // The quit ends the connections, the panels first, and the window's pages after them.
        auto* firstPages = qobject_cast<QStackedWidget*>(windowChild(*window, "stackedWidget_com"));
        int firstPagesLeft = -1;
        connect(panel, &QObject::destroyed, &watch, [&] {
            deletedUnderItsSlot = !slotReturned;
            firstPagesLeft = firstPages->count();
        });

        QString shown;
        bool endSeen = false;
        bool lineGone = false;
        bool aliveAfterTheEnd = false;
        bool rejectedByTheEnd = false;
        InsideFirstDialog inside([&](QDialog* box) {
            shown = describe(box);
            endSeen = dialledIn ? dialInOnTheLeaversPort() : unplugThePort();
            lineGone = !panelListed(panel);
            aliveAfterTheEnd = !panel.isNull();
            rejectedByTheEnd = !box->isVisible();
            if (quit)
                qobject_cast<QAbstractButton*>(windowChild(*window, "btnExit"))->click();
            else if (box->isVisible())
                box->reject(); // as its user closes it
        });
        QTimer::singleShot(0, opener, &QAbstractButton::click);
        if (quit)
            QCOMPARE(qApp->exec(), 0);
        else
            QVERIFY(waitInEventLoop([&] { return slotReturned || deletedUnderItsSlot; }, 120000));
        QVERIFY(!deletedUnderItsSlot);
        QVERIFY(slotReturned);

        QVERIFY2(shown.startsWith(dialog), qPrintable(shown));
        QVERIFY(endSeen);
        QVERIFY(aliveAfterTheEnd);
        QCOMPARE(rejectedByTheEnd, panelsOwn && lineGone);
        // A port that went takes its boards' panels along; a server may keep
        // a module that left, and its panel, until the user deletes it.
        QVERIFY(lineGone || dialledIn);
        qInfo() << (lineGone ? "the module's line went" : "the server kept the module and its panel");
        if (quit) {
            QVERIFY(!panel);
            QVERIFY(firstPagesLeft > 0);
            QVERIFY2(waitInEventLoop([&] { return noThreadBeyond(threadsBefore); }, 30000),
                     qPrintable(threadNames().join(", ") + " / " + threadsBefore.join(", ")));
            return;
        }
        if (!lineGone) {
            bool turned = false;
            QMetaObject::invokeMethod(this, [&] { turned = true; }, Qt::QueuedConnection);
            QVERIFY(waitInEventLoop([&] { return turned; }, 10000));
            QVERIFY(panel);
            QVERIFY(findText(view, rowText).isValid());
            return;
        }
        QVERIFY(waitInEventLoop([&] { return panel.isNull(); }, 10000));
        QVERIFY(!deletedUnderItsSlot);
        QVERIFY(!findText(view, rowText).isValid());
        if (dialledIn) {
            QVERIFY(!moduleRecord("LEAVER"));
            QVERIFY(moduleRow("NEWCOMER").isValid());
        } else {
            QVERIFY(!findText(view, port).isValid());
            QCOMPARE(registryKeys().filter(port), QStringList());
        }
        QVERIFY2(waitInEventLoop([&] { return threadNames() == threadsBefore; }, 30000),
                 qPrintable(threadNames().join(", ") + " / " + threadsBefore.join(", ")));
    }
};

QTEST_MAIN(TestPanelDisposal)
#include "tst_paneldisposal.moc"
