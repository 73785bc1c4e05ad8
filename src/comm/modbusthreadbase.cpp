/*
 * Holds a Modbus worker's link settings and gives its loops locked transfers. The init methods
 * only store the shared context, its mutex and the log tag, and set running; no line is opened
 * here. Each read or write method hands a pair of libmodbus calls to transact. transact passes the
 * plain call to lockedTransaction, or in log mode 1 the message-capturing call, and then logs both
 * frames as packet rows. requestStop and stop clear running and interrupt the loop's sleep and any
 * relay wait.
 */
#include "comm/modbusthreadbase.h"

#include "app/applog.h"
#include "comm/lockedtransaction.h"
#include "comm/remoterelay.h"


ModbusThreadBase::ModbusThreadBase() = default;

ModbusThreadBase::~ModbusThreadBase()
{
    // A worker that was never stopped still ends its loop before the QThread goes; after an
    // earlier stop, the wait returns at once.
    stop();
}

int ModbusThreadBase::initSerial(const ModbusContextPtr& context, const QString& portName, int slave,
                                 QMutex *lock)
{
    // Only stores and always returns 0. name holds the port and slaveId the board, while initNet
    // fills text and port instead and leaves slaveId as it was.
    ctx = context;
    mutex = lock;
    slaveId = slave;
    name = portName;
    logTag = portName;
    running = true;
    m_sleep.rearm();
    return 0;
}

int ModbusThreadBase::initNet(const ModbusContextPtr& context, const QString& address, int netPort,
                              QMutex *lock)
{
    ctx = context;
    mutex = lock;
    text = address;
    port = netPort;
    logTag = address;
    running = true;
    m_sleep.rearm();
    return 0;
}

void ModbusThreadBase::stop()
{
    requestStop();
    wait();
}

void ModbusThreadBase::requestStop()
{
    // Cleared before the interrupt, so a loop woken from sleepFor finds it false and ends.
    running = false;
    m_sleep.interrupt();
    if (relay)
        wakeRelayWaiters(*relay);
}

void ModbusThreadBase::run()
{
}

bool ModbusThreadBase::sleepFor(int ms)
{
    return m_sleep.sleep(ms) && running;
}

QString packetRowText(const quint8 *bytes, int length)
{
    static const char digits[] = "0123456789abcdef";
    QString text;
    // Three characters per byte: 0x1f becomes " 1f". A length of zero or less gives an empty text.
    text.reserve(length > 0 ? length * 3 : 0);
    for (int i = 0; i < length; ++i) {
        text += QLatin1Char(' ');
        text += QLatin1Char(digits[bytes[i] >> 4]);
        text += QLatin1Char(digits[bytes[i] & 0x0f]);
    }
    return text;
}

template <typename PlainCall, typename FramedCall>
int ModbusThreadBase::transact(int slave, QMutex *lock, const ModbusContextPtr& context, int logMode,
                               int pauseMs, PlainCall plainCall, FramedCall framedCall)
{
    // By reference: the call's captures would not fit in std::function's own
    // storage, and a heap copy per transaction costs more than the call.
    if (logMode == 0)
        return lockedTransaction(context, lock, slave, pauseMs, std::ref(plainCall));
    if (logMode != 1) // no such mode: nothing is sent
        return lockedTransaction(context, lock, slave, pauseMs, [](ModbusContext *) { return -1; });
    // Only the first requestLength / responseLength bytes are ever read.
    quint8 request[4096];
    quint8 response[4096];
    int requestLength = 0;
    int responseLength = 0;
    // The request row and the response row are logged after lockedTransaction has unlocked, so the
    // master is not held while they are written. When the call never ran, both lengths stay 0 and
    // empty rows are logged.
    const int result = lockedTransaction(context, lock, slave, pauseMs, [&](ModbusContext *c) {
        return framedCall(c, request, &requestLength, response, &responseLength);
    });
    addPacket(0, logTag, packetRowText(request, requestLength));
    addPacket(1, logTag, packetRowText(response, responseLength));
    return result;
}

int ModbusThreadBase::readRegisters(int slave, QMutex *lock, const ModbusContextPtr& context, int start,
                                    int count, quint16 *dest, int logMode, int pauseMs)
{
    // Both lambdas capture the arguments by reference; they run inside transact, before this
    // method returns.
    return transact(
        slave, lock, context, logMode, pauseMs,
        [&](ModbusContext *c) { return modbus_read_registers(c, start, count, dest); },
        [&](ModbusContext *c, quint8 *req, int *reqLength, quint8 *rsp, int *rspLength) {
            return modbus_read_registers_msgs(c, start, count, dest, req, reqLength, rsp, rspLength);
        });
}

int ModbusThreadBase::writeRegisters(int slave, QMutex *lock, const ModbusContextPtr& context, int start,
                                     int count, const quint16 *values, int logMode, int pauseMs)
{
    return transact(
        slave, lock, context, logMode, pauseMs,
        [&](ModbusContext *c) { return modbus_write_registers(c, start, count, values); },
        [&](ModbusContext *c, quint8 *req, int *reqLength, quint8 *rsp, int *rspLength) {
            return modbus_write_registers_msgs(c, start, count, values, req, reqLength, rsp, rspLength);
        });
}

int ModbusThreadBase::readBits(int slave, QMutex *lock, const ModbusContextPtr& context, int start,
                               int count, quint8 *dest, int logMode, int pauseMs)
{
    return transact(
        slave, lock, context, logMode, pauseMs,
        [&](ModbusContext *c) { return modbus_read_bits(c, start, count, dest); },
        [&](ModbusContext *c, quint8 *req, int *reqLength, quint8 *rsp, int *rspLength) {
            return modbus_read_bits_msgs(c, start, count, dest, req, reqLength, rsp, rspLength);
        });
}

int ModbusThreadBase::writeBits(int slave, QMutex *lock, const ModbusContextPtr& context, int start,
                                int count, const quint8 *values, int logMode, int pauseMs)
{
    return transact(
        slave, lock, context, logMode, pauseMs,
        [&](ModbusContext *c) { return modbus_write_bits(c, start, count, values); },
        [&](ModbusContext *c, quint8 *req, int *reqLength, quint8 *rsp, int *rspLength) {
            return modbus_write_bits_msgs(c, start, count, values, req, reqLength, rsp, rspLength);
        });
}

int ModbusThreadBase::readInputBits(int slave, QMutex *lock, const ModbusContextPtr& context, int start,
                                    int count, quint8 *dest)
{
    // Pause 0: on RTU the line gets no quiet time after a discrete-input read, and there is no log
    // mode to capture its frames.
    return lockedTransaction(context, lock, slave, 0, [&](ModbusContext *c) {
        return modbus_read_input_bits(c, start, count, dest);
    });
}
