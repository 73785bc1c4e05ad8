#pragma once

#include "comm/serialboardinfo.h"
#include "comm/serialportconfig.h"

#include <QMap>
#include <QString>

// The two trees keep their serial ports apart: the serial tree in
// g_comPortMap and g_comBoardMap, the network tree's "串口连接" branch in
// g_netSerialPortMap and g_netSerialBoardMap.
enum class SerialSide { SerialTree, NetSerial };

QMap<QString, SerialPortConfig>& portRegistry(SerialSide side);
QMap<QString, QMap<QString, SerialBoardInfo>>& boardRegistry(SerialSide side);
