#pragma once

#include <QString>
#include <QStringList>

#include <memory>

struct SerialPortConfig;
class WrapperLibModbus;

// The rates the port pages offer; a port record's baudIndex is a position in
// this list (its first eleven match the board rates of g_baudRateMap).
const QStringList& portBaudRateTexts();
// The rate of a port record's baudIndex, 0 for an index outside the list.
int portBaudRate(int baudIndex);

// Stop bits as a port record can hold them: 1 or 2 from a list text, else 0
// (1.5 cannot be stored and no line of ours opens with it).
int storableStopBits(const QString& text);

// The message row of a port that would not open, with the system's reason.
void logPortOpenFailure(const QString& portName, int baudRate, const QString& reason);

// The device name a port's master opens: the Windows prefix and the name.
QString portDeviceName(const QString& portName);

// Logs the failure row and gives true when the record's rate or stop bits
// cannot open a line.
bool refuseUnopenable(const SerialPortConfig& record);
// initRtu of master with the record's device, rate, format and response
// time-out, and the record's pause; 0 or -1. Any thread.
int initPortMaster(WrapperLibModbus& master, const SerialPortConfig& record);

// Opens the RTU master of a port record with its rate, format and response
// time-out; logs the failure row and returns null when the line will not open.
std::shared_ptr<WrapperLibModbus> openPortMaster(const SerialPortConfig& record);
