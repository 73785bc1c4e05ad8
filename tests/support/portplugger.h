#pragma once

#include "peerprocess.h"

#include <map>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// Plugs and unplugs named serial ports in the enumerator's extra folder: each
// port is a socat pty pair, one end linked as folder/name (the port the
// program sees), the other as the peer end a simulator opens. Unplugging ends
// that socat by its PID, and socat takes its links with it.
class PortPlugger
{
public:
    PortPlugger();
    ~PortPlugger();
    PortPlugger(const PortPlugger&) = delete;
    PortPlugger& operator=(const PortPlugger&) = delete;

    QString folder() const { return m_folder.path(); }
    // The port's name as the enumerator lists it (its absolute path).
    QString portName(const QString& name) const;
    QString peerDevice(const QString& name) const;
    bool plug(const QString& name);
    void unplug(const QString& name);
    // A line made elsewhere (a simulator's pty) shown as folder/name; the
    // caller ends the line, then takes the name away.
    bool attach(const QString& name, const QString& device);
    void detach(const QString& name);

private:
    QTemporaryDir m_folder;
    QTemporaryDir m_peers;
    std::map<QString, std::unique_ptr<PeerProcess>> m_socats;
};
