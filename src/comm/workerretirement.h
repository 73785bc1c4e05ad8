#pragma once

class ModbusThreadBase;

// A worker whose panel goes: it is told to stop and ends by itself, a
// transaction under way within its response time-out; then its object, and
// with it its hold on the master's context, goes in the GUI thread. Nothing
// waits for it meanwhile. The worker must own or share all it touches, and
// its signals reach no one any more.
void retireWorker(ModbusThreadBase* worker);

// Before the program ends: waits for every retired worker still ending.
void endRetiredWorkers();
