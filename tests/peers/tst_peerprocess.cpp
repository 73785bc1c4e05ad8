#include "childtest.h"
#include "dialinpeer.h"
#include "fakemodule.h"
#include "modbuspeer.h"
#include "portplugger.h"
#include "pralupeer.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr const char* ChildVariable = "ORVANE_PEERS_CHILD";

// The state letter and the parent of a process, from /proc; empty when it is gone.
QList<QByteArray> stateAndParent(const QString& pid)
{
    QFile stat("/proc/" + pid + "/stat");
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    // "pid (name) state ppid ...": the name may hold blanks and parentheses.
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2).split(' ').mid(0, 2);
}

QStringList childrenOf(qint64 parent)
{
    QStringList found;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QList<QByteArray> fields = stateAndParent(entry);
        if (fields.size() == 2 && fields[1].toLongLong() == parent)
            found << entry;
    }
    return found;
}

// Still running: listed, and not a zombie left for whoever reaps it.
bool running(const QString& pid)
{
    const QList<QByteArray> fields = stateAndParent(pid);
    return !fields.isEmpty() && fields[0] != "Z" && fields[0] != "X";
}

// Those of items for which holds() is true.
QStringList matching(const QStringList& items, bool (*holds)(const QString&))
{
    QStringList found;
    for (const QString& item : items)
        if (holds(item))
            found << item;
    return found;
}

// The files under `folder`, in its subfolders too.
QStringList filesUnder(const QString& folder)
{
    QStringList files;
    for (QDirIterator found(folder, QDir::Files, QDirIterator::Subdirectories); found.hasNext();)
        files << found.next();
    return files;
}

} // namespace

// Every peer the support classes start ends with its test however the test
// ends: a test that aborted used to leave its simulators running for good.
class TestPeerProcess : public QObject
{
    Q_OBJECT

    // In the child: starts one peer of each launcher, tells their process
    // ids and the temporary folders they made, and ends the way the row
    // says, its destructors never running.
    static void startPeersAndEnd(int signalNumber)
    {
        ModbusPeer simulator;
        QVERIFY(simulator.start("rtu", QJsonObject{{"1", QJsonObject{{"map", "zemko62.json"}}}}));
        PortPlugger ports;
        QVERIFY(ports.plug("ttyV1"));
        FakeModule module({"modbus", "--host", uniqueLoopbackAddress(), "--port", "502"});
        QVERIFY(module.start());
        DialInPeer dialIn;
        QVERIFY2(dialIn.start(), qPrintable(dialIn.errorText()));
        const QStringList folders{QFileInfo(simulator.masterDevice()).path(), ports.folder(),
                                  QFileInfo(ports.peerDevice("ttyV1")).path()};
        std::printf("FOLDERS %s\n", qPrintable(folders.join(' ')));
        std::printf("PEERS %s\n", qPrintable(childrenOf(getpid()).join(' ')));
        std::fflush(stdout);
        // Neither a core file nor QtTest's stack dump: the end is all that matters.
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        qputenv("QTEST_DISABLE_STACK_DUMP", "1");
        raise(signalNumber);
    }

private slots:
    void peersEndWithTheirTest_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("aborted") << SIGABRT;
        QTest::newRow("crashed") << SIGSEGV;
        QTest::newRow("killed") << SIGKILL;
    }

    void peersEndWithTheirTest()
    {
        QFETCH(int, signalNumber);
        if (qEnvironmentVariableIsSet(ChildVariable)) {
            startPeersAndEnd(signalNumber);
            return;
        }
        QStringList folders;
        {
            ChildTest child(ChildVariable, QString("peersEndWithTheirTest:") + QTest::currentDataTag());
            const QStringList peers = child.waitForLine("PEERS ").split(' ', Qt::SkipEmptyParts);
            // the simulator and its pty pair, the plugged port, the module, the dialling peer
            QVERIFY2(peers.size() == 5, child.output().constData());
            folders = child.waitForLine("FOLDERS ").split(' ', Qt::SkipEmptyParts);
            // the simulator's, the ports' and the peer ends'
            QVERIFY2(folders.size() == 3, child.output().constData());
            QTRY_COMPARE_WITH_TIMEOUT(matching(peers, running), QStringList(), PeerProcess::StartTimeoutMs);
        }
        // Nor does anything the child left in the temporary folder outlast it.
        QCOMPARE(matching(folders, QFileInfo::exists), QStringList());
    }

    // Python's default writes the peers' byte code beside them, into the
    // sources: the peers write none, whatever the test's environment says.
    // The byte code goes to a folder of this test's own, where none is current
    // from an earlier run, so whatever a peer writes is seen.
    void peersWriteNoByteCode()
    {
        qunsetenv("PYTHONDONTWRITEBYTECODE");
        QTemporaryDir cache;
        QVERIFY(cache.isValid());
        qputenv("PYTHONPYCACHEPREFIX", QFile::encodeName(cache.path()));
        const auto restore = qScopeGuard([] { qunsetenv("PYTHONPYCACHEPREFIX"); });
        ModbusPeer simulator;
        // A module with a behaviour, which the simulator loads from its own folder.
        QVERIFY(simulator.start("tcp", QJsonObject{{"1", praluUnit(1)}}));
        QCOMPARE(filesUnder(cache.path()), QStringList());
    }
};

QTEST_MAIN(TestPeerProcess)
#include "tst_peerprocess.moc"
