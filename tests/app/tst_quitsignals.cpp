#include "app/quitsignals.h"
#include "charts/qcustomplotform.h"
#include "comm/registries.h"
#include "csvtestfiles.h"
#include "fakemodule.h"
#include "gatheringwindow.h"
#include "modbuspeer.h"
#include "netconfig/netsearchform.h"
#include "peerprocess.h"
#include "portplugger.h"
#include "serial/comportinfo.h"
#include "serial/portlineopening.h"
#include "threadsleeps.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

// The serial port of the "reopen" scene: a line on which nothing answers.
const QString SilentPort = "ttyQuit0";
// The longest response time-out the port page takes.
const QString MinuteTimeout = "60000";
// A quit that waited out the minute's read took the rest of it; one that
// does not takes well under a second on a quiet machine. The bound holds with
// every core busy.
constexpr int QuitBoundMs = 15000;

// What the child has open when the signal comes.
struct ChildScene
{
    QString folder;
    QString target;
    // "interval", "browse", "calibrate", "password" or none; the command line
    // names "reopen" there for the scene of portsFolder.
    QString opener;
    // The Zemko-62 whose panel's "浏览" is clicked; it does not gather.
    QString browseTarget;
    // The "reopen" scene's folder of serial ports, holding SilentPort.
    QString portsFolder;
};

// The first dialog shown: its class, and a message box's text.
QByteArray shownDialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(widget);
        if (!dialog || !dialog->isVisible())
            continue;
        QByteArray name = dialog->metaObject()->className();
        if (auto* box = qobject_cast<QMessageBox*>(dialog))
            name += ":" + box->text().toUtf8();
        return name;
    }
    return {};
}

int visibleWindows()
{
    int visible = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        visible += widget->isVisible() ? 1 : 0;
    return visible;
}

// Clicks, from the event loop as a user's click comes, what opens the scene's
// dialog; its modal ones run for real.
void openDialog(frmMain& window, QWidget* panel, QWidget* browsePanel, const QString& opener)
{
    QAbstractButton* button = nullptr;
    if (opener == "interval") {
        panel->findChild<QLineEdit*>("lineEdit_interV")->setText("x");
        button = panel->findChild<QPushButton*>("pushButton_interval_set");
    } else if (opener == "browse") {
        button = browsePanel->findChild<QPushButton*>("pushButton_csv_scan");
    } else {
        g_calibrationUnlocked = opener == "calibrate";
        button = window.findChild<NetSearchForm*>()->findChild<QPushButton*>("pushButton_correct");
    }
    UiHelper::setModalRunners({}, {});
    QTimer::singleShot(0, button, &QAbstractButton::click);
}

// "搜索", "停止", "搜索" on the silent line with a response time-out of a
// minute: the first sweep's thread, retired, still waits out its read and
// holds the line, and the new sweep waits in a thread of its own to open it.
bool reopenSilentLine(frmMain& window, const QString& portsFolder)
{
    const QString port = QDir(portsFolder).filePath(SilentPort);
    auto* tree = qobject_cast<QTreeView*>(TreeTesting::windowChild(window, "COM"));
    TreeTesting::click(tree, TreeTesting::findText(tree, port));
    auto* page = window.findChild<ComPortInfo*>();
    page->setSweepInterval(1);
    page->findChild<QLineEdit*>("lineEdit_Timeout")->setText(MinuteTimeout);
    auto* search = page->findChild<QPushButton*>("pushButton_search");
    search->click();
    // The query is on the line once the thread waits for the reply.
    if (!QTest::qWaitFor([] { return threadWaitsInPoll("SearchBoardCard"); }, 60000))
        return false;
    search->click();
    search->click();
    return g_comPortMap.value(port).timeout == MinuteTimeout.toInt() && portLineOpening(g_comPortMap, port);
}

// "quit" on standard input clicks "退出系统", as a user would.
void quitOnInput(frmMain& window)
{
    auto* input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &window);
    QObject::connect(input, &QSocketNotifier::activated, &window, [&window, input] {
        char line[16] = {};
        if (::read(STDIN_FILENO, line, sizeof line - 1) <= 0) {
            input->setEnabled(false);
            return;
        }
        if (std::strncmp(line, "quit", 4) == 0)
            qobject_cast<QToolButton*>(TreeTesting::windowChild(window, "btnExit"))->click();
    });
}

// The child: the program's window with a Zemko-62 panel gathering to CSV;
// once the chart has had a few samples the scene's dialog opens, and "ready"
// tells the dialog shown ("ready no held line" when the "reopen" scene could
// not be set). At its end: how many samples the chart received and how many
// windows were still shown when the event loop had returned.
int runChild(int argc, char** argv, const ChildScene& scene)
{
    int received = 0;
    int windowsLeft = -1;
    {
        QApplication app(argc, argv);
        prepareWindowProgram(QDir(scene.folder).filePath("config.json"));
        SerialPortEnumerator::setExtraFolder(scene.portsFolder);
        frmMain window;
        QuitSignals::closeOnSignal(&window);
        quitOnInput(window);
        window.show();
        const bool lineHeld = scene.portsFolder.isEmpty() || reopenSilentLine(window, scene.portsFolder);
        QWidget* browsePanel = scene.browseTarget.isEmpty() ? nullptr : openNetPanel(window, scene.browseTarget);
        QWidget* panel = startGatheringPanel(window, scene.target, QDir(scene.folder).filePath("csv"));
        bool announced = false;
        QObject::connect(panel->findChild<QCustomPlotForm*>(), &QCustomPlotForm::sigOnDataCome, [&] {
            ++received;
            if (received == 3 && !scene.opener.isEmpty())
                openDialog(window, panel, browsePanel, scene.opener);
            const QByteArray dialog = shownDialog();
            if (received < 3 || announced || dialog.isEmpty() != scene.opener.isEmpty())
                return;
            announced = true;
            std::printf("ready %s\n", lineHeld ? dialog.constData() : "no held line");
            std::fflush(stdout);
        });
        QApplication::exec();
        windowsLeft = visibleWindows();
    }
    std::printf("windows %d\nreceived %d\n", windowsLeft, received);
    return 0;
}

} // namespace

// A logout, a shutdown or `kill` ends the program as its close button does:
// every row the chart received is written, and the exit is a clean one.
class TestQuitSignals : public QObject
{
    Q_OBJECT

    ModbusPeer peer;
    ModbusPeer browsePeer;
    QString target;
    QString browseTarget;

    // Starts the child and waits until it is ready; the dialog it tells.
    QByteArray startChild(QProcess& child, const QTemporaryDir& folder, const QStringList& scene = {})
    {
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), QStringList{"--child", folder.path(), target} + scene);
        if (!QTest::qWaitFor([&] { return child.canReadLine() || child.state() == QProcess::NotRunning; }, 120000))
            return {};
        return child.readLine().trimmed();
    }

    // The child ended cleanly with no window left, and its CSV file holds
    // every row its chart received.
    static void verifyOrderlyEnd(PeerProcess& child, const QTemporaryDir& folder)
    {
        QVERIFY(child.waitForEnd(120000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        const QList<QByteArray> output = child.readAllStandardOutput().trimmed().split('\n');
        QCOMPARE(output.size(), 2);
        QCOMPARE(output.first(), QByteArray("windows 0"));
        QVERIFY2(output.last().startsWith("received "), output.last().constData());
        const int received = output.last().mid(9).toInt();
        int written = 0;
        for (const QString& line : csvLinesUnder(folder.filePath("csv")))
            written += line.startsWith(QLatin1Char('[')) ? 1 : 0;
        QVERIFY(received >= 3);
        QCOMPARE(written, received);
    }

private slots:
    void initTestCase()
    {
        const QJsonObject zemko62{{"1", QJsonObject{{"map", "zemko62.json"}}}};
        QVERIFY(peer.start("tcp", zemko62, {}, uniqueLoopbackAddress()));
        target = QString("Zemko-62@%1:%2").arg(peer.host()).arg(peer.port());
        QVERIFY(browsePeer.start("tcp", zemko62, {}, uniqueLoopbackAddress()));
        browseTarget = QString("Zemko-62@%1:%2").arg(browsePeer.host()).arg(browsePeer.port());
    }

    void signalQuitsInOrder_data()
    {
        QTest::addColumn<int>("number");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGHUP") << SIGHUP;
        QTest::newRow("SIGINT") << SIGINT;
    }

    void signalQuitsInOrder()
    {
        QFETCH(int, number);
        QTemporaryDir folder;
        PeerProcess child;
        QCOMPARE(startChild(child, folder), QByteArray("ready"));
        QCOMPARE(::kill(pid_t(child.processId()), number), 0);
        verifyOrderlyEnd(child, folder);
    }

    // A box or dialog runs its own event loop inside the slot that opened
    // it; the signal closes it and the slot returns before anything of its
    // own goes.
    void signalWhileDialogOpen_data()
    {
        QTest::addColumn<QString>("opener");
        QTest::addColumn<QString>("dialog");
        QTest::newRow("interval box") << "interval" << "QMessageBox:读取间隔须为 ";
        QTest::newRow("folder dialog of 浏览") << "browse" << "QFileDialog";
        QTest::newRow("calibration dialog") << "calibrate" << "CorrectDialog";
        QTest::newRow("password prompt of 校准") << "password" << "QInputDialog";
    }

    void signalWhileDialogOpen()
    {
        QFETCH(QString, opener);
        QFETCH(QString, dialog);
        QTemporaryDir folder;
        PeerProcess child;
        const QStringList scene = opener == "browse" ? QStringList{opener, browseTarget} : QStringList{opener};
        const QByteArray ready = startChild(child, folder, scene);
        QVERIFY2(ready.startsWith("ready " + dialog.toUtf8()), ready.constData());
        QCOMPARE(::kill(pid_t(child.processId()), SIGTERM), 0);
        verifyOrderlyEnd(child, folder);
    }

    void quitWhileALineWaitsOutARead_data()
    {
        QTest::addColumn<QString>("quit");
        QTest::newRow("SIGTERM") << "SIGTERM";
        QTest::newRow("退出系统") << "退出系统";
    }

    // A serial line is being opened again after "停止" while the first
    // sweep's thread still waits out a read of a minute on it: the quit does
    // not wait for that read, and every row is written.
    void quitWhileALineWaitsOutARead()
    {
        QFETCH(QString, quit);
        PortPlugger ports;
        QVERIFY(ports.plug(SilentPort));
        QTemporaryDir folder;
        PeerProcess child;
        QCOMPARE(startChild(child, folder, {"reopen", ports.folder()}), QByteArray("ready"));
        QElapsedTimer clock;
        clock.start();
        if (quit == "SIGTERM")
            QCOMPARE(::kill(pid_t(child.processId()), SIGTERM), 0);
        else
            QCOMPARE(child.write("quit\n"), qint64(5));
        QVERIFY2(child.waitForFinished(QuitBoundMs), "the quit waits out the read");
        qInfo() << "from the quit to the end of the process:" << clock.elapsed() << "ms";
        verifyOrderlyEnd(child, folder);
    }

    // The orderly quit has begun with the first signal; the second one does
    // not wait for it.
    void secondSignalEndsAtOnce()
    {
        QTemporaryDir folder;
        PeerProcess child;
        QCOMPARE(startChild(child, folder), QByteArray("ready"));
        QCOMPARE(::kill(pid_t(child.processId()), SIGTERM), 0);
        QCOMPARE(::kill(pid_t(child.processId()), SIGINT), 0);
        QVERIFY(child.waitForFinished(120000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QVERIFY(!child.readAllStandardOutput().contains("received"));
    }
};

int main(int argc, char** argv)
{
    if (argc > 3 && std::strcmp(argv[1], "--child") == 0) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        const auto argument = [&](int n) { return n < argc ? QString::fromLocal8Bit(argv[n]) : QString(); };
        if (argument(4) == "reopen")
            return runChild(argc, argv, {argument(2), argument(3), QString(), QString(), argument(5)});
        return runChild(argc, argv, {argument(2), argument(3), argument(4), argument(5), QString()});
    }
    QCoreApplication app(argc, argv);
    TestQuitSignals test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_quitsignals.moc"
