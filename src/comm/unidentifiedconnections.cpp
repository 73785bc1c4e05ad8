/*
 * Keeps one process-wide list of connections in the order they were added, shared by every server.
 * A connection belongs to a server when that server is its parent, so counting and choosing scan
 * the whole list.
 */
#include "comm/unidentifiedconnections.h"

#include "comm/dialinconnection.h"

#include <QList>

#include <algorithm>

namespace {
QList<DialInConnection*>& oldestFirst()
{
    // Left to the system at exit: connections may still go after statics.
    static auto* connections = new QList<DialInConnection*>;
    return *connections;
}
}

void UnidentifiedConnections::add(DialInConnection* connection)
{
    // There is no check for duplicates, so adding a connection twice lists it twice.
    oldestFirst().append(connection);
}

bool UnidentifiedConnections::remove(DialInConnection* connection)
{
    return oldestFirst().removeOne(connection);
}

int UnidentifiedConnections::countOf(const QObject* server)
{
    const QList<DialInConnection*>& connections = oldestFirst();
    return int(std::count_if(connections.cbegin(), connections.cend(),
                             [server](const DialInConnection* connection) { return connection->parent() == server; }));
}

bool UnidentifiedConnections::closeOldest(const QObject* server)
{
    QList<DialInConnection*>& connections = oldestFirst();
    const auto oldest = std::find_if(connections.begin(), connections.end(), [server](const DialInConnection* connection) {
        return !server || connection->parent() == server;
    });
    if (oldest == connections.end())
        return false;
    DialInConnection* connection = *oldest;
    // Erased before close, so the list no longer holds the connection while it closes.
    connections.erase(oldest);
    connection->close();
    return true;
}
