#include "netnamespaces.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <unistd.h>

namespace {
bool run(const QStringList& command)
{
    QProcess process;
    process.start(command.first(), command.mid(1));
    return process.waitForFinished(5000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}
}

NetNamespaces::NetNamespaces(int moduleAddresses)
{
    const QString tag = QString::number(getpid());
    sender = "orvbcs" + tag;
    module = "orvbcm" + tag;
    subnet = QString("10.213.%1").arg(getpid() % 250);
    senderLink = "obs" + tag;
    const QString moduleLink = "obm" + tag;
    made = run({"ip", "netns", "add", sender}) && run({"ip", "netns", "add", module})
        && run({"ip", "link", "add", senderLink, "type", "veth", "peer", "name", moduleLink})
        && run({"ip", "link", "set", senderLink, "netns", sender})
        && run({"ip", "link", "set", moduleLink, "netns", module})
        && run({"ip", "-n", sender, "addr", "add", senderAddress() + "/24", "dev", senderLink})
        && run({"ip", "-n", sender, "link", "set", senderLink, "up"})
        && run({"ip", "-n", module, "link", "set", moduleLink, "up"})
        && run({"ip", "-n", sender, "link", "set", "lo", "up"})
        && run({"ip", "-n", module, "link", "set", "lo", "up"});
    for (int i = 0; made && i < moduleAddresses; ++i)
        made = run({"ip", "-n", module, "addr", "add", moduleAddress(i) + "/24", "dev", moduleLink});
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
    run({"ip", "netns", "del", sender});
    run({"ip", "netns", "del", module});
}

QByteArray runInSenderNamespace(const NetNamespaces& namespaces, const QString& function, const char* variable,
                                const QString& value, int timeoutMs)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(variable, value);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start("ip", {"netns", "exec", namespaces.sender, QCoreApplication::applicationFilePath(), function});
    if (!child.waitForFinished(timeoutMs)) {
        child.kill();
        child.waitForFinished(3000);
        return QByteArray();
    }
    return child.readAll();
}
