#pragma once

#include <QString>

// Log producers, callable from any thread. The rows wait in g_logQueue and
// g_packetQueue until the main window drains them.
QString currentTimeText();
void addLog(int level, const QString& name, const QString& address, const QString& info);
void addBoardLog(int level, const QString& boardType, int slaveId, const QString& info);
void addPacket(int direction, const QString& tag, const QString& data);
