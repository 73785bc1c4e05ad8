#pragma once

#include <QString>
#include <QThread>

#include <memory>

class RelaySocket;

// A connection a module dialled in on, as the registries hold it. Its thread
// reads the module's board name and user id, then waits for the connection
// to end (finished() tells it); the module's relayed transactions run on
// relaySocket() in its worker's thread. Nothing here waits in the GUI thread.
class DialInConnection : public QThread
{
    Q_OBJECT
public:
    // Takes over `descriptor`, an accepted TCP socket.
    explicit DialInConnection(int descriptor, QObject* parent = nullptr);
    // Ends the connection and its thread.
    ~DialInConnection() override;

    std::shared_ptr<RelaySocket> relaySocket() const { return socket; }
    QString peerAddress() const;
    int peerPort() const;
    bool isOpen() const;
    // Ends the connection; finished() follows.
    void close();

signals:
    // The board name was read; the user id is empty when it could not be.
    void identified(QString boardName, QString userId);

protected:
    void run() override;

private:
    const std::shared_ptr<RelaySocket> socket;
};
