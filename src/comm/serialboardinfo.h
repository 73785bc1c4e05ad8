#pragma once

#include <QString>

#include <array>

class QWidget;

// One board found on a serial port, kept per port in g_comBoardMap and
// g_netSerialBoardMap.
struct SerialBoardInfo
{
    // Image of the board's registers 128 to 134: [0] model number, [1] model
    // suffix, [2] [3] registers 130 and 131, [4] slave address, [5] baud-rate
    // index, [6] data-format index.
    std::array<quint16, 7> commRegs{};
    QString text1; // model text
    QString text2; // version text, such as "V1.05"
    QString slaveText;
    int stackIndex = -1;
    QWidget* panel = nullptr;
    int pollInterval = 20; // ms
};
