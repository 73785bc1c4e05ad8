#pragma once

#include "platform/modbuscontext.h"

#include <QString>

// Lines a context holds for itself alone (a serial device, a UDP local port)
// whose master let go while a transfer was under way on it: the context
// still holds the line until that transfer has ended. Any thread.

// Remembers ctx as holding line.
void holdLine(const QString& line, const ModbusContextPtr& ctx);
// Whether a transfer under way on a retired context still holds line. Never
// waits: contexts found idle are closed on the way.
bool lineHeld(const QString& line);
// Closes every retired context that holds line, each once its transfer under
// way has ended (within its response time-out).
void releaseLine(const QString& line);
