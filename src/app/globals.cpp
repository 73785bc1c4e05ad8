#include "app/globals.h"

// Defined in one translation unit so that their construction order is fixed.
std::atomic<bool> g_showPackets{false};
ConfigSettings g_settings;
configurectrl g_config;
LogQueue g_logQueue;
LogQueue g_packetQueue;
