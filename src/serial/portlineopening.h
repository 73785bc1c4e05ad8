#pragma once

#include "comm/serialportconfig.h"

#include <QMap>
#include <QString>

#include <functional>

class QObject;

// Opens a port record's line: its RTU master, stored in the record, for a
// sweep or a board. A line that a worker of this program, retired while a
// transfer was under way, still holds is opened off the GUI thread once that
// transfer has ended (within its response time-out), and done follows then,
// queued; a free line, or the record's open master, is handed over at once.
// done gets whether the record has its master; a failure row was logged when
// not. It does not run when owner is gone, when the record went meanwhile,
// or once the program is ending. A request while the line is being opened
// waits for that open. GUI thread only.
void openPortLine(QObject* owner, QMap<QString, SerialPortConfig>& registry, const QString& port,
                  const std::function<void(bool)>& done);

// Whether the record's line is being opened.
bool portLineOpening(const QMap<QString, SerialPortConfig>& registry, const QString& port);

// The line is closed while it is being opened: that open hands nothing over,
// and its master goes; a request meanwhile opens the line anew after that.
void dropPortLineOpen(const QMap<QString, SerialPortConfig>& registry, const QString& port);

// Before the program ends: opens not begun are dropped, those under way are
// waited for; nothing is handed over any more.
void endPortLineOpens();
