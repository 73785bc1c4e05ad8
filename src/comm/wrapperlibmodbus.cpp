/*
 * Sets up one libmodbus master, either RTU over a serial line or TCP or UDP to an endpoint, and
 * keeps the settings it was opened with. It hands the context and its lock to workers through the
 * public fields. close drops this object's hold on the context, and the destructor calls it.
 */
#include "comm/wrapperlibmodbus.h"

#include "platform/logcategories.h"

#include <QDebug>

#include <cerrno>

WrapperLibModbus::WrapperLibModbus() = default;

WrapperLibModbus::~WrapperLibModbus()
{
    close();
}

int WrapperLibModbus::initRtu(const QString& device, int baud, char parity, int dataBits, int stopBits,
                              int timeoutMs)
{
    ctx = modbus_new_rtu_port(device.toUtf8().constData(), baud, parity, dataBits, stopBits);
    mutex = modbus_lock(ctx.get());
    if (!ctx) {
        errorText = QString::fromUtf8(modbus_strerror(errno));
        qCDebug(lcComm) << "WrapperLibModbus::initRtu" << device << errorText;
        return -1;
    }
    if (modbus_connect(ctx.get()) == -1) {
        errorText = modbus_connect_error(ctx.get());
        qCDebug(lcComm) << "WrapperLibModbus::initRtu" << errorText;
        return -1;
    }
    // The timeout, the stored settings and the quirk follow only a successful connect; a failed
    // one leaves the fields as they were, with errorText set.
    setTimeout(timeoutMs);
    portName = device;
    baudRate = baud;
    this->parity = parity;
    this->dataBits = dataBits;
    this->stopBits = stopBits;
    modbus_enable_quirks(ctx.get(), MODBUS_QUIRK_MAX_SLAVE);
    return 0;
}

int WrapperLibModbus::initNet(const QString& address, int port, int mode, const QString& localAddress,
                              int localPort)
{
    // Only the low 16 bits of port are used: 70000 becomes 4464.
    const auto remotePort = uint16_t(port & 0xffff);
    if (mode == 0)
        ctx = modbus_new_tcp_port(address.toUtf8().constData(), remotePort);
    else if (mode == 1)
        ctx = modbus_new_udp_port(address.toUtf8().constData(), remotePort,
                                  localAddress.toUtf8().constData(), uint16_t(localPort & 0xffff));
    mutex = modbus_lock(ctx.get());
    if (!ctx) {
        qCDebug(lcComm) << "Unable to allocate libmodbus context";
        return -1;
    }
    // Every network request goes to unit id 1.
    modbus_set_slave(ctx.get(), 1);
    if (modbus_connect(ctx.get()) == -1) {
        errorText = modbus_connect_error(ctx.get());
        qCWarning(lcComm) << "Unable to connect:" << modbus_strerror(errno);
        // A failed connect drops the context and clears the lock, so nothing is left for a worker
        // to copy.
        ctx.reset();
        mutex = nullptr;
        return -1;
    }
    this->address = address;
    this->port = remotePort;
    // The local endpoint is kept only for UDP; a TCP master leaves the previous values.
    if (mode == 1) {
        this->localAddress = localAddress;
        this->localPort = localPort;
    }
    return 0;
}

int WrapperLibModbus::setTimeout(int timeoutMs)
{
    // Negative values are refused. For the others, 1500 ms becomes 1 s and 500000 µs.
    if (timeoutMs < 0)
        return -1;
    return modbus_set_response_timeout(ctx.get(), uint32_t(timeoutMs / 1000),
                                       uint32_t(timeoutMs % 1000) * 1000);
}

// A worker that is ending may still be inside a transaction on the context:
// nothing waits for it here.
int WrapperLibModbus::close()
{
    if (ctx) {
        modbus_retire(ctx);
        ctx.reset();
        // The lock lives in the context, which may now be gone.
        mutex = nullptr;
    }
    return 0;
}
