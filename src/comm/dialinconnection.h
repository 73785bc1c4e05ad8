#pragma once

#include <QObject>
#include <QString>

#include <memory>

class RelaySocket;

// A connection a module dialled in on, as the registries hold it. The
// server's DialInPoller identifies the module and sees the connection's end;
// the module's relayed transactions run on relaySocket() in its worker's
// thread. Nothing here waits.
class DialInConnection : public QObject
{
    Q_OBJECT
public:
    // Takes over `descriptor`, an accepted TCP socket; `id` names it to the poller.
    DialInConnection(int descriptor, quint64 id, int serverGeneration, QObject* parent = nullptr);
    // Ends the connection.
    ~DialInConnection() override;

    std::shared_ptr<RelaySocket> relaySocket() const { return socket; }
    quint64 id() const { return pollerId; }
    // The server's generation (start to stop) the connection was accepted in.
    int serverGeneration() const { return acceptedInGeneration; }
    QString peerAddress() const;
    int peerPort() const;
    bool isOpen() const;
    // Ends the connection; the poller then reports its end.
    void close();

private:
    const std::shared_ptr<RelaySocket> socket;
    const quint64 pollerId;
    const int acceptedInGeneration;
};
