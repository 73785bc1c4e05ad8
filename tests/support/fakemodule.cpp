/*
 * Runs the fake module script, optionally inside a network namespace, and buffers its standard
 * output as whole lines. waitForLine and takeLines search that buffer by prefix and remove what
 * they hand out, so each line is taken once; start waits for READY and keeps its number as the
 * port.
 */
#include "fakemodule.h"

#include "eventloopwait.h"

#include <unistd.h>

FakeModule::FakeModule(const QStringList& arguments, const QString& netns)
{
    const QStringList peer = QStringList{"/usr/bin/python3", "-u",
                                         QStringLiteral(TEST_PEERS_DIR "/fake_module.py")}
        + arguments;
    if (netns.isEmpty()) {
        process.setProgram(peer.first());
        process.setArguments(peer.mid(1));
    } else {
        process.setProgram("ip");
        // With a namespace, ip netns exec runs the same command line inside it.
        process.setArguments(QStringList{"netns", "exec", netns} + peer);
    }
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

FakeModule::~FakeModule()
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(3000);
    }
}

bool FakeModule::start(int timeoutMs)
{
    process.start();
    // In the event loop: the start takes a loaded machine a while, and a
    // test may be judging how long its GUI thread waits. A peer that said
    // READY has started, though it may have ended by the time the loop looks.
    const QString ready = waitForLine("READY", timeoutMs);
    if (ready.isNull())
        return false;
    // Example: the line "READY 5020" gives 5020.
    port = ready.trimmed().toInt();
    return true;
}

int FakeModule::readyPort() const
{
    return port;
}

void FakeModule::collect()
{
    partial += process.readAllStandardOutput();
    int end;
    while ((end = partial.indexOf('\n')) >= 0) {
        lines.append(QString::fromUtf8(partial.left(end)));
        partial.remove(0, end + 1);
    }
}

QString FakeModule::waitForLine(const QString& prefix, int timeoutMs)
{
    QString found;
    waitInEventLoop(
        [&] {
            collect();
            for (int i = 0; i < lines.size(); ++i) {
                if (lines[i] == prefix || lines[i].startsWith(prefix + ' ')) {
                    const QString rest = lines.takeAt(i).mid(prefix.size() + 1);
                    // A line holding the prefix alone has no rest, and mid gives a null string for
                    // it; an empty, non-null string keeps that apart from the null that means
                    // nothing came.
                    found = rest.isNull() ? QString("") : rest;
                    return true;
                }
            }
            // A peer that has ended stops the wait early, leaving found null.
            return process.state() == QProcess::NotRunning;
        },
        timeoutMs);
    return found;
}

QStringList FakeModule::takeLines(const QString& prefix)
{
    collect();
    QStringList taken;
    // i advances only when nothing was removed, since takeAt shifts the later lines down.
    for (int i = 0; i < lines.size();) {
        if (lines[i] == prefix || lines[i].startsWith(prefix + ' '))
            taken.append(lines.takeAt(i).mid(prefix.size() + 1));
        else
            ++i;
    }
    return taken;
}

void FakeModule::release()
{
    process.write("\n");
}

QString uniqueLoopbackAddress()
{
    static int counter = 0;
    const int pid = static_cast<int>(getpid());
    return QString("127.%1.%2.%3").arg(64 + pid % 128).arg((pid / 128) % 256).arg(2 + counter++ % 250);
}
