/*
 * Maps a side to its pair of global registries; every side but SerialTree gets the network tree's
 * maps.
 */
#include "mainwindow/serialside.h"

#include "comm/registries.h"

QMap<QString, SerialPortConfig>& portRegistry(SerialSide side)
{
    return side == SerialSide::SerialTree ? g_comPortMap : g_netSerialPortMap;
}

QMap<QString, QMap<QString, SerialBoardInfo>>& boardRegistry(SerialSide side)
{
    return side == SerialSide::SerialTree ? g_comBoardMap : g_netSerialBoardMap;
}
