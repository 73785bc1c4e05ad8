#pragma once

class DialInConnection;
class QObject;

// The connections dialled in to any TcpServer of the process whose module
// has not told its board name, yet or ever; oldest first. They are what is
// closed to make room: a silent client is no module, and a module is
// identified long before it is the oldest. GUI thread only.
namespace UnidentifiedConnections {
void add(DialInConnection* connection);
// False when it was not there (closed to make room, or gone).
bool remove(DialInConnection* connection);
int countOf(const QObject* server);
// Closes the oldest of `server`, or of any server when null, and takes it
// out; false when there was none.
bool closeOldest(const QObject* server = nullptr);
}
