#pragma once

#include <QStringList>

class QSignalSpy;

// The client key (remote address + "_" + remote port) of each module a
// TcpServer's sigTCPServerBoardFind announced to the spy, in order.
QStringList clientKeysFound(const QSignalSpy& found);

// The entries a bound of `count` ended modules keeps after visits registered
// under `keys`, in order: the newest `count` distinct keys. Loopback may give
// a visit the port of one that ended a second or two before (its connection
// in TIME_WAIT); the later visit then takes that key over, so the newest
// registrations can hold fewer distinct keys than `count`.
QStringList newestDistinctKeys(const QStringList& keys, int count);
