/*
 * Wraps an accepted descriptor in a shared RelaySocket and forwards address, port and open state
 * to it; closing only shuts the socket down.
 */
#include "comm/dialinconnection.h"

#include "comm/relaysocket.h"
#include "comm/unidentifiedconnections.h"

DialInConnection::DialInConnection(int descriptor, quint64 id, int serverGeneration, QObject* parent)
    : QObject(parent), socket(std::make_shared<RelaySocket>(descriptor)), pollerId(id),
      acceptedInGeneration(serverGeneration)
{
}

DialInConnection::~DialInConnection()
{
    // The registry entry goes before the socket is shut down.
    UnidentifiedConnections::remove(this);
    close();
}

QString DialInConnection::peerAddress() const
{
    return socket->peerAddress();
}

int DialInConnection::peerPort() const
{
    return socket->peerPort();
}

bool DialInConnection::isOpen() const
{
    return socket->isOpen();
}

void DialInConnection::close()
{
    socket->shutDown();
}
