/*
 * Stands in for serial adapters being plugged and pulled. Each plug starts a socat pty pair: one
 * end is linked under a port name in m_folder and the other in m_peers, and the process is kept in
 * m_socats by name. unplug stops it and removes both links and its entry, and the destructor
 * unplugs every one left. attach and detach only make or remove a link under a port name, with no
 * socat.
 */
#include "portplugger.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <csignal>

PortPlugger::PortPlugger() = default;

PortPlugger::~PortPlugger()
{
    while (!m_socats.empty())
        unplug(m_socats.begin()->first);
}

QString PortPlugger::portName(const QString& name) const
{
    return m_folder.filePath(name);
}

QString PortPlugger::peerDevice(const QString& name) const
{
    return m_peers.filePath(name);
}

bool PortPlugger::plug(const QString& name)
{
    auto socat = std::make_unique<PeerProcess>();
    socat->setStandardErrorFile(QProcess::nullDevice());
    socat->start("socat", {"pty,raw,echo=0,link=" + portName(name), "pty,raw,echo=0,link=" + peerDevice(name)});
    if (!socat->waitForStarted(PeerProcess::StartTimeoutMs))
        return false;
    // Stored before the links are awaited, so a pair whose links never show still gets stopped by
    // unplug or the destructor.
    m_socats[name] = std::move(socat);
    const QDeadlineTimer deadline(PeerProcess::StartTimeoutMs);
    while (!deadline.hasExpired()) {
        if (QFile::exists(portName(name)) && QFile::exists(peerDevice(name)))
            return true;
        QThread::msleep(10);
    }
    return false;
}

void PortPlugger::unplug(const QString& name)
{
    auto found = m_socats.find(name);
    if (found == m_socats.end())
        return;
    QProcess& socat = *found->second;
    // SIGTERM lets socat remove its links, as a pulled adapter removes its node.
    if (socat.state() != QProcess::NotRunning) {
        ::kill(pid_t(socat.processId()), SIGTERM);
        if (!socat.waitForFinished(3000)) {
            socat.kill();
            socat.waitForFinished(3000);
        }
    }
    // The links are removed even when socat was killed and could not remove them itself.
    QFile::remove(portName(name));
    QFile::remove(peerDevice(name));
    m_socats.erase(found);
}

bool PortPlugger::attach(const QString& name, const QString& device)
{
    return QFile::link(device, portName(name));
}

void PortPlugger::detach(const QString& name)
{
    QFile::remove(portName(name));
}
