/*
 * Fills the fixed baud-rate and model tables and builds the text keys of the connection
 * registries.
 */
#include "comm/registries.h"

#include <iterator>

void fillBaudRateAndModelTables()
{
    const int rates[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 128000, 153600, 230400};
    // Keys are the rate's index from 0, so index 3 maps to 9600.
    for (int index = 0; index < int(std::size(rates)); ++index)
        g_baudRateMap.insert(index, rates[index]);

    g_modelInfoMap.insert("0021", {"0021", QString::fromUtf8("Pralu-21（24路模拟量输入）")});
}

QString serialBoardKey(int slaveId, const QString& boardText)
{
    return QString("%1_%2").arg(slaveId, 3, 10, QChar('0')).arg(boardText);
}

QString endpointKey(const QString& type, const QString& address, int port)
{
    return type + address + QString::number(port);
}
