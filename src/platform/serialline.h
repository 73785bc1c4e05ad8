#pragma once

#include <QString>

// Serial-line details the Windows program got from its system and libmodbus
// 3.1.6 does not do on Linux.

// "\\.\COM3" names the device /dev/COM3; an absolute path (a test pty, or
// /dev/ttyUSB0 given whole) is used as it stands.
QString serialDevicePath(const QString& device);

// Claims the open line for this process alone: a second open, by this or any
// other program that honours the lock, fails as busy. Returns 0 or -1 with
// the reason in *error.
int claimSerialLine(int fd, QString *error);

// Sets the line speed exactly, also for rates without a termios constant
// (128000, 153600), and reads it back. Returns 0, or -1 with *error when the
// driver will not take the rate.
int setSerialLineSpeed(int fd, int baud, QString *error);
