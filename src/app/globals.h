#pragma once

#include "app/configsettings.h"
#include "app/configurectrl.h"
#include "app/logqueue.h"

#include <atomic>

// Program-wide state shared by every subsystem; all are defined, in their
// construction order, in globals.cpp.
extern std::atomic<bool> g_showPackets;
extern ConfigSettings g_settings;
extern configurectrl g_config;
extern LogQueue g_logQueue;
extern LogQueue g_packetQueue;
// Set once the calibration access code was given; stays for the whole run.
extern bool g_calibrationUnlocked;
