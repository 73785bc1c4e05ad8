#include "app/globals.h"
#include "netconfig/netmoduleinfo.h"

// Defined in one translation unit so that their construction order is fixed.
std::atomic<bool> g_showPackets{false};
ConfigSettings g_settings;
configurectrl g_config;
LogQueue g_logQueue;
LogQueue g_packetQueue;
QMap<QString, NetModuleInfo> g_netModuleInfoMap;
