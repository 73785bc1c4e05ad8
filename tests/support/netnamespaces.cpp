/*
 * Builds a pair of network namespaces joined by a veth pair by running ip commands one after
 * another. The names carry the test's process id, so that two test programs running at once do not
 * collide. Setting up stops at the first command that fails, which is kept in failure while made
 * stays false. The destructor deletes the link and both namespaces and ignores any failure.
 * runInSenderNamespace runs the test program again inside the sender namespace through ip netns
 * exec.
 */
#include "netnamespaces.h"

#include "peerprocess.h"

#include <QCoreApplication>
#include <QProcessEnvironment>

#include <unistd.h>

namespace {
// Runs the command; empty when it succeeded, else the command and why it failed.
QString failureOf(const QStringList& command)
{
    PeerProcess process;
    process.start(command.first(), command.mid(1));
    const QString line = command.join(' ');
    if (!process.waitForStarted(PeerProcess::StartTimeoutMs))
        return line + ": " + process.errorString();
    // A command gets 5 s to end; past that it is killed and reaped.
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
        return line + ": did not end within 5 s";
    }
    if (process.exitStatus() != QProcess::NormalExit)
        return line + ": crashed";
    if (process.exitCode() == 0)
        return QString();
    // What the command wrote to standard error is the reason; when it wrote nothing, its exit code
    // is.
    const QString said = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    return line + ": " + (said.isEmpty() ? "exit code " + QString::number(process.exitCode()) : said);
}

bool run(const QStringList& command)
{
    return failureOf(command).isEmpty();
}
}

NetNamespaces::NetNamespaces(int moduleAddresses)
{
    const QString tag = QString::number(getpid());
    sender = "orvbcs" + tag;
    module = "orvbcm" + tag;
    // Example: pid 12345 gives subnet 10.213.95, since 12345 % 250 = 95.
    subnet = QString("10.213.%1").arg(getpid() % 250);
    senderLink = "obs" + tag;
    const QString moduleLink = "obm" + tag;
    // Each command needs the ones before it: the namespaces exist before the pair moves into them,
    // and the ends get addresses and come up only inside them.
    QList<QStringList> commands{{"ip", "netns", "add", sender},
                                {"ip", "netns", "add", module},
                                {"ip", "link", "add", senderLink, "type", "veth", "peer", "name", moduleLink},
                                {"ip", "link", "set", senderLink, "netns", sender},
                                {"ip", "link", "set", moduleLink, "netns", module},
                                {"ip", "-n", sender, "addr", "add", senderAddress() + "/24", "dev", senderLink},
                                {"ip", "-n", sender, "link", "set", senderLink, "up"},
                                {"ip", "-n", module, "link", "set", moduleLink, "up"},
                                {"ip", "-n", sender, "link", "set", "lo", "up"},
                                {"ip", "-n", module, "link", "set", "lo", "up"}};
    for (int i = 0; i < moduleAddresses; ++i)
        commands.append({"ip", "-n", module, "addr", "add", moduleAddress(i) + "/24", "dev", moduleLink});
    for (const QStringList& command : commands) {
        failure = failureOf(command);
        // Later commands are not run once one fails, so made stays false.
        if (!failure.isEmpty())
            return;
    }
    made = true;
}

bool NetNamespaces::inSender(const QStringList& arguments) const
{
    return run(QStringList{"ip", "-n", sender} + arguments);
}

NetNamespaces::~NetNamespaces()
{
    // The pair goes with the namespaces; the delete only matters when
    // setting up stopped before the pair moved into them.
    run({"ip", "link", "del", senderLink});
    // Each deletion is tried even when an earlier one failed; a command that names something never
    // made just fails.
    run({"ip", "netns", "del", sender});
    run({"ip", "netns", "del", module});
}

QByteArray runInSenderNamespace(const NetNamespaces& namespaces, const QString& function, const char* variable,
                                const QString& value, int timeoutMs)
{
    PeerProcess child;
    QProcessEnvironment environment = child.processEnvironment();
    // The variable is added to a copy of the environment, so the test's own environment stays as
    // it was.
    environment.insert(variable, value);
    child.setProcessEnvironment(environment);
    // Merged channels make the returned output hold the child's standard error as well.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start("ip", {"netns", "exec", namespaces.sender, QCoreApplication::applicationFilePath(), function});
    if (!child.waitForFinished(timeoutMs)) {
        child.kill();
        child.waitForFinished(3000);
        return QByteArray();
    }
    return child.readAll();
}
