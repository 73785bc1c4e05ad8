#pragma once

#include "platform/modbuscontext.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

class QMutex;

// One Modbus master (an RTU line or a network endpoint) with the lock that
// every transaction on it takes. Workers copy ctx and mutex when they are
// created; ctx is shared, and the mutex lives in the context, so both stay
// valid while any worker still holds the context.
class WrapperLibModbus : public QObject
{
    Q_OBJECT
public:
    WrapperLibModbus();
    ~WrapperLibModbus() override;

    int initRtu(const QString& device, int baud, char parity, int dataBits, int stopBits, int timeoutMs);
    int initNet(const QString& address, int port, int mode, const QString& localAddress, int localPort);
    int setTimeout(int timeoutMs);
    int close();

    ModbusContextPtr ctx;
    QMutex *mutex = nullptr;
    QString portName;
    int baudRate = 0;
    char parity = 'N';
    int dataBits = 0;
    int stopBits = 0;
    QString address;
    int port = 0;
    // A UDP master's local endpoint as it was asked for (port 0: the system's pick).
    QString localAddress;
    int localPort = 0;
    // The line's pause after each RTU transaction in ms. Shared, so a serial
    // worker copies the cell once and sees every later change of the port's
    // setting without looking at the registries.
    std::shared_ptr<std::atomic<int>> pause = std::make_shared<std::atomic<int>>(50);
    // The system's reason for the last failed init, for the caller to add to
    // its own message.
    QString errorText;
};
