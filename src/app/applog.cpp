/*
 * Formats log and packet rows and appends them to the shared queues; the time is taken when the
 * row is added.
 */
#include "app/applog.h"

#include "app/globals.h"

#include <QDateTime>

QString currentTimeText()
{
    return QDateTime::currentDateTime().toString("yyyy/MM/dd hh:mm:ss");
}

void addLog(int level, const QString& name, const QString& address, const QString& info)
{
    g_logQueue.append({level, {currentTimeText(), name, address, info}});
}

void addBoardLog(int level, const QString& boardType, int slaveId, const QString& info)
{
    // The board type is prefixed to the name and the slave id becomes the address column.
    addLog(level, "Pralu-" + boardType, QString::number(slaveId), info);
}

void addPacket(int direction, const QString& tag, const QString& data)
{
    // Direction 0 is marked "S", any other value "R".
    g_packetQueue.append({direction, {tag, direction == 0 ? "S" : "R", data}});
}
