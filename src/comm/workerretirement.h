#pragma once

class ModbusThreadBase;
class QThread;

// A worker whose panel goes: it is told to stop and ends by itself, a
// transaction under way within its response time-out; then its object, and
// with it its hold on the master's context, goes in the GUI thread. Nothing
// waits for it meanwhile. The worker must own or share all it touches, and
// its signals reach no one any more.
void retireWorker(ModbusThreadBase* worker);

// The same for a thread already told to end: it is deleted in the GUI thread
// once it has ended, and nothing waits for it meanwhile.
void retireThread(QThread* thread);

// Before the program ends: waits for every retired thread still ending.
void endRetiredWorkers();
