/*
 * Defines every program-wide object in one place; within one translation unit they are constructed
 * top to bottom, so g_settings exists before g_config and the log queues before the maps after
 * them.
 */
#include "app/globals.h"

#include "comm/registries.h"
#include "netconfig/netmoduleinfo.h"

// Defined in one translation unit so that their construction order is fixed.
std::atomic<bool> g_showPackets{false};
ConfigSettings g_settings;
// Constructed with an empty path; setPath gives it the file before readConfig or writeConfig is
// called.
configurectrl g_config;
QMap<QString, SerialPortConfig> g_comPortMap;
QMap<QString, StackPageInfo> g_comPageMap;
QMap<QString, QMap<QString, SerialBoardInfo>> g_comBoardMap;
QMap<QString, ModelInfo> g_modelInfoMap;
QMap<int, int> g_baudRateMap;
LogQueue g_logQueue;
LogQueue g_packetQueue;
QMap<QString, QStandardItem*> g_netTreeItemMap;
QMap<QString, StackPageInfo> g_netPageMap;
QMap<QString, SerialPortConfig> g_netSerialPortMap;
QMap<QString, QMap<QString, SerialBoardInfo>> g_netSerialBoardMap;
QMap<QString, StaticNetConfig> g_staticNetConfigMap;
QMap<QString, NetBoardInfo> g_tcpClientBoardMap;
QMap<QString, NetBoardInfo> g_udpClientBoardMap;
QMap<QString, ServerInfo> g_tcpServerMap;
QMap<QString, QMap<QString, RemoteBoardContext>> g_tcpServerBoardMap;
QMap<QString, ServerInfo> g_udpServerMap;
QMap<QString, QMap<QString, RemoteBoardContext>> g_udpServerBoardMap;
QMap<QString, ModbusMasterEntry> g_modbusMasterMap;
QMap<QString, NetModuleInfo> g_netModuleInfoMap;
// Having static storage and no initializer, it starts false.
bool g_calibrationUnlocked;
