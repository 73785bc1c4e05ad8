#pragma once

#include "comm/modbusmasterentry.h"
#include "comm/modelinfo.h"
#include "comm/netboardinfo.h"
#include "comm/remoteboardcontext.h"
#include "comm/serialboardinfo.h"
#include "comm/serialportconfig.h"
#include "comm/serverinfo.h"
#include "comm/stackpageinfo.h"
#include "comm/staticnetconfig.h"

#include <QMap>
#include <QString>

class QStandardItem;

// The connection registries: plain ordered maps keyed by text, defined in
// app/globals.cpp. They have no lock: only the GUI thread reads or changes
// them. A worker is handed what it needs (master, relay state, values) when it
// is created and never looks a record up itself.
extern QMap<QString, SerialPortConfig> g_comPortMap; // port name
extern QMap<QString, StackPageInfo> g_comPageMap; // page key
extern QMap<QString, QMap<QString, SerialBoardInfo>> g_comBoardMap; // port name, board key
extern QMap<QString, ModelInfo> g_modelInfoMap; // model number
extern QMap<int, int> g_baudRateMap; // baud index -> baud rate
extern QMap<QString, QStandardItem*> g_netTreeItemMap; // category text
extern QMap<QString, StackPageInfo> g_netPageMap; // page key
extern QMap<QString, SerialPortConfig> g_netSerialPortMap; // port name
extern QMap<QString, QMap<QString, SerialBoardInfo>> g_netSerialBoardMap; // port name, board key
extern QMap<QString, StaticNetConfig> g_staticNetConfigMap; // "TCP Client" / "UDP Client"
extern QMap<QString, NetBoardInfo> g_tcpClientBoardMap; // address + "_" + board name
extern QMap<QString, NetBoardInfo> g_udpClientBoardMap; // address + "_" + board name
extern QMap<QString, ServerInfo> g_tcpServerMap; // address + "_" + port
extern QMap<QString, QMap<QString, RemoteBoardContext>> g_tcpServerBoardMap; // server key, client key
extern QMap<QString, ServerInfo> g_udpServerMap; // address + "_" + port
extern QMap<QString, QMap<QString, RemoteBoardContext>> g_udpServerBoardMap; // server key, client key
extern QMap<QString, ModbusMasterEntry> g_modbusMasterMap; // type text + address + port

// Fills the two fixed tables, g_baudRateMap and g_modelInfoMap; the main
// window calls it while it is built, before any page reads them.
void fillBaudRateAndModelTables();

// Board key of the serial maps: the slave id as three digits, "_", the board's
// text (007_T for slave id 7 and text T).
QString serialBoardKey(int slaveId, const QString& boardText);

// Key of g_modbusMasterMap: the connection type text, the endpoint's canonical
// address and its port in decimal, joined without separators
// ("TCP Client127.64.0.10502"). Every page, tree and deletion builds it here.
QString endpointKey(const QString& type, const QString& address, int port);
