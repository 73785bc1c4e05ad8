#include "app/quitsignals.h"
#include "charts/qcustomplotform.h"
#include "csvtestfiles.h"
#include "fakemodule.h"
#include "gatheringwindow.h"
#include "modbuspeer.h"

#include <QApplication>
#include <QDir>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

// The child: the program's window with a Zemko-62 panel gathering to CSV
// under `folder`; "ready" once the chart has had a few samples, and at its
// end how many samples the chart received.
int runChild(int argc, char** argv, const QString& folder, const QString& target)
{
    int received = 0;
    {
        QApplication app(argc, argv);
        prepareWindowProgram(QDir(folder).filePath("config.json"));
        frmMain window;
        QuitSignals::closeOnSignal(&window);
        window.show();
        QWidget* panel = startGatheringPanel(window, target, QDir(folder).filePath("csv"));
        QObject::connect(panel->findChild<QCustomPlotForm*>(), &QCustomPlotForm::sigOnDataCome, [&received] {
            if (++received == 3) {
                std::printf("ready\n");
                std::fflush(stdout);
            }
        });
        QApplication::exec();
    }
    std::printf("received %d\n", received);
    return 0;
}

} // namespace

// A logout, a shutdown or `kill` ends the program as its close button does:
// every row the chart received is written, and the exit is a clean one.
class TestQuitSignals : public QObject
{
    Q_OBJECT

    ModbusPeer peer;
    QString target;

    // Starts the child and waits until it gathers.
    bool startChild(QProcess& child, const QTemporaryDir& folder)
    {
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {"--child", folder.path(), target});
        return QTest::qWaitFor([&] { return child.canReadLine() || child.state() == QProcess::NotRunning; }, 120000)
            && child.readLine().trimmed() == "ready";
    }

private slots:
    void initTestCase()
    {
        QVERIFY(peer.start("tcp", {{"1", QJsonObject{{"map", "zemko62.json"}}}}, {}, uniqueLoopbackAddress()));
        target = QString("Zemko-62@%1:%2").arg(peer.host()).arg(peer.port());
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
        QProcess child;
        QVERIFY(startChild(child, folder));
        QCOMPARE(::kill(pid_t(child.processId()), number), 0);
        QVERIFY(child.waitForFinished(120000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        const QByteArray output = child.readAllStandardOutput();
        QVERIFY2(output.startsWith("received "), output.constData());
        const int received = output.mid(9).trimmed().toInt();
        int written = 0;
        for (const QString& line : csvLinesUnder(folder.filePath("csv")))
            written += line.startsWith(QLatin1Char('[')) ? 1 : 0;
        QVERIFY(received >= 3);
        QCOMPARE(written, received);
    }

    // The orderly quit has begun with the first signal; the second one does
    // not wait for it.
    void secondSignalEndsAtOnce()
    {
        QTemporaryDir folder;
        QProcess child;
        QVERIFY(startChild(child, folder));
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
        return runChild(argc, argv, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    QCoreApplication app(argc, argv);
    TestQuitSignals test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_quitsignals.moc"
