#include "comm/modbusthreadbase.h"

#include "app/applog.h"
#include "comm/tcpsocketmaster.h"

#include <QMutex>

ModbusThreadBase::ModbusThreadBase() = default;

ModbusThreadBase::~ModbusThreadBase()
{
    stop();
}

int ModbusThreadBase::initSerial(const ModbusContextPtr& context, const QString& portName, int slave,
                                 QMutex *lock)
{
    ctx = context;
    mutex = lock;
    slaveId = slave;
    name = portName;
    logTag = portName;
    running = true;
    remoteMode = nullptr;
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
    remoteMode = nullptr;
    return 0;
}

void ModbusThreadBase::stop()
{
    running = false;
    m_sleep.interrupt();
    wait();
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
    if (!lock || !context)
        return -1;
    // Only the first requestLength / responseLength bytes are ever read.
    quint8 request[4096];
    quint8 response[4096];
    int requestLength = 0;
    int responseLength = 0;
    int result = -1;

    lock->lock();
    ModbusContext *c = context.get();
    // A refused slave id fails the transaction: it must never run against
    // whichever board the context was last set to.
    const bool onSlave = modbus_get_slave(c) == slave || modbus_set_slave(c, slave) == 0;
    if (onSlave && logMode == 0)
        result = plainCall(c);
    else if (onSlave && logMode == 1)
        result = framedCall(c, request, &requestLength, response, &responseLength);
    if (modbus_is_rtu(c))
        QThread::msleep(ulong(qMax(0, pauseMs))); // the quiet gap on the line, under the lock
    lock->unlock();

    if (logMode == 1) {
        addPacket(0, logTag, packetRowText(request, requestLength));
        addPacket(1, logTag, packetRowText(response, responseLength));
    }
    return result;
}

int ModbusThreadBase::readRegisters(int slave, QMutex *lock, const ModbusContextPtr& context, int start,
                                    int count, quint16 *dest, int logMode, int pauseMs, QTcpSocket *socket)
{
    if (socket)
        return tcpReadRegisters(socket, start, count, dest, 0, QString());
    return transact(
        slave, lock, context, logMode, pauseMs,
        [&](ModbusContext *c) { return modbus_read_registers(c, start, count, dest); },
        [&](ModbusContext *c, quint8 *req, int *reqLength, quint8 *rsp, int *rspLength) {
            return modbus_read_registers_msgs(c, start, count, dest, req, reqLength, rsp, rspLength);
        });
}

int ModbusThreadBase::writeRegisters(int slave, QMutex *lock, const ModbusContextPtr& context, int start,
                                     int count, const quint16 *values, int logMode, int pauseMs,
                                     QTcpSocket *socket)
{
    if (socket)
        return tcpWriteRegisters(socket, start, count, values, 0, QString());
    return transact(
        slave, lock, context, logMode, pauseMs,
        [&](ModbusContext *c) { return modbus_write_registers(c, start, count, values); },
        [&](ModbusContext *c, quint8 *req, int *reqLength, quint8 *rsp, int *rspLength) {
            return modbus_write_registers_msgs(c, start, count, values, req, reqLength, rsp, rspLength);
        });
}

int ModbusThreadBase::readBits(int slave, QMutex *lock, const ModbusContextPtr& context, int start,
                               int count, quint8 *dest, int logMode, int pauseMs, QTcpSocket *socket)
{
    if (socket)
        return tcpReadBits(socket, start, count, dest, 0, QString());
    return transact(
        slave, lock, context, logMode, pauseMs,
        [&](ModbusContext *c) { return modbus_read_bits(c, start, count, dest); },
        [&](ModbusContext *c, quint8 *req, int *reqLength, quint8 *rsp, int *rspLength) {
            return modbus_read_bits_msgs(c, start, count, dest, req, reqLength, rsp, rspLength);
        });
}

int ModbusThreadBase::writeBits(int slave, QMutex *lock, const ModbusContextPtr& context, int start,
                                int count, const quint8 *values, int logMode, int pauseMs,
                                QTcpSocket *socket)
{
    if (socket)
        return tcpWriteBits(socket, start, count, values, 0, QString());
    return transact(
        slave, lock, context, logMode, pauseMs,
        [&](ModbusContext *c) { return modbus_write_bits(c, start, count, values); },
        [&](ModbusContext *c, quint8 *req, int *reqLength, quint8 *rsp, int *rspLength) {
            return modbus_write_bits_msgs(c, start, count, values, req, reqLength, rsp, rspLength);
        });
}
