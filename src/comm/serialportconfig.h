#pragma once

#include <QMap>
#include <QString>

#include <memory>

class QStandardItem;
class SearchBoardCardThread;
class WrapperLibModbus;

// One serial port, kept by value in g_comPortMap and g_netSerialPortMap.
struct SerialPortConfig
{
    QString portName;
    quint16 baudIndex = 3; // position in the port pages' rate list, 3 = 9600 baud
    quint16 dataBits = 8;
    quint16 stopBits = 1;
    quint16 parity = 0; // 0 none 'N', 1 even 'E', 2 odd 'O'
    quint16 flowControl = 0; // shown and stored, never passed to the master
    quint16 interFrameDelay = 50; // ms of quiet line after each RTU transaction
    quint16 timeout = 200; // response time-out in ms given to initRtu
    QStandardItem* portItem = nullptr;
    QMap<QString, QStandardItem*> boardItems; // board key -> item under the port
    SearchBoardCardThread* searchThread = nullptr;
    // Shared: every worker that runs on the port holds its own reference, so
    // dropping it here never frees a master a worker is still using.
    std::shared_ptr<WrapperLibModbus> master;
};
