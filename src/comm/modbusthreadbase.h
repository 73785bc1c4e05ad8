#pragma once

#include "platform/interruptiblesleep.h"
#include "platform/modbuscontext.h"

#include <QString>
#include <QThread>

#include <atomic>
#include <memory>

class QMutex;
struct RemoteRelayState;

// Base of every Modbus worker thread: the board's place on a shared master
// and the four locked, optionally logged transactions. Subclasses override
// run() and call stop() first thing in their destructor, so the loop has
// ended before their own members go.
class ModbusThreadBase : public QThread
{
    Q_OBJECT
public:
    ModbusThreadBase();
    ~ModbusThreadBase() override;

    int initSerial(const ModbusContextPtr& context, const QString& portName, int slave, QMutex *lock);
    int initNet(const ModbusContextPtr& context, const QString& address, int netPort, QMutex *lock);

    // Clears running, cuts the loop's sleep and its relay wait short and
    // waits for run() to end.
    void stop();
    // The same without the wait: a transaction under way ends by its own
    // time-out, and the loop then ends.
    void requestStop();

    int readRegisters(int slave, QMutex *lock, const ModbusContextPtr& context, int start, int count,
                      quint16 *dest, int logMode, int pauseMs);
    int writeRegisters(int slave, QMutex *lock, const ModbusContextPtr& context, int start, int count,
                       const quint16 *values, int logMode, int pauseMs);
    int readBits(int slave, QMutex *lock, const ModbusContextPtr& context, int start, int count,
                 quint8 *dest, int logMode, int pauseMs);
    int writeBits(int slave, QMutex *lock, const ModbusContextPtr& context, int start, int count,
                  const quint8 *values, int logMode, int pauseMs);
    // Discrete inputs: a plain transfer, never logged as packets.
    int readInputBits(int slave, QMutex *lock, const ModbusContextPtr& context, int start, int count,
                      quint8 *dest);

    // Shared with the master, so the context and its lock outlive any
    // deletion of the master while this worker runs.
    ModbusContextPtr ctx;
    QMutex *mutex = nullptr;
    int slaveId = 0;
    QString boardType;
    QString name;
    QString text;
    int port = 0;
    std::atomic<bool> running{false};
    QString logTag;
    // Set for a module that dialled in: every transaction goes through its relay.
    std::shared_ptr<RemoteRelayState> relay;

protected:
    void run() override;
    // The loops' pause between passes; false once stop() was called.
    bool sleepFor(int ms);

private:
    template <typename PlainCall, typename FramedCall>
    int transact(int slave, QMutex *lock, const ModbusContextPtr& context, int logMode, int pauseMs,
                 PlainCall plainCall, FramedCall framedCall);

    InterruptibleSleep m_sleep;
};

// One packet-log row text: each byte as a blank and two lower-case hex digits.
QString packetRowText(const quint8 *bytes, int length);
