#include "comm/registeritem.h"

#include <QMutexLocker>

namespace {

enum Area { Coils = 1, DiscreteInputs = 2, HoldingRegisters = 3 };

// The transfer runs on a copy taken under the lock, so the GUI thread is
// never held up for the duration of a Modbus exchange.
int writeItem(RegisterItem& item, const RegisterTransfers& transfers)
{
    const int start = item.address - 1;
    if (item.area == HoldingRegisters) {
        std::vector<quint16> values;
        {
            QMutexLocker lock(&item.bufferMutex);
            values = item.registers;
        }
        return transfers.writeRegisters(start, item.count, values.data());
    }
    if (item.area == Coils) {
        std::vector<quint8> values;
        {
            QMutexLocker lock(&item.bufferMutex);
            values = item.bits;
        }
        return transfers.writeBits(start, item.count, values.data());
    }
    return -1;
}

template<typename T, typename Transfer>
int readInto(RegisterItem& item, std::vector<T>& buffer, const Transfer& transfer)
{
    std::vector<T> values(std::size_t(item.count));
    const int result = transfer(item.address - 1, item.count, values.data());
    if (result >= 0) {
        QMutexLocker lock(&item.bufferMutex);
        buffer = values;
    }
    return result;
}

int readItem(RegisterItem& item, const RegisterTransfers& transfers)
{
    switch (item.area) {
    case HoldingRegisters:
        return readInto(item, item.registers, transfers.readRegisters);
    case Coils:
        return readInto(item, item.bits, transfers.readBits);
    case DiscreteInputs:
        return readInto(item, item.bits, transfers.readInputBits);
    default:
        return -1;
    }
}

} // namespace

RegisterItem::RegisterItem(const QString& name, int address, int count, int kind, int area)
    : kind(kind), area(area), name(name), address(address), count(count)
{
    if (kind == 0)
        registers.assign(std::size_t(qMax(count, 0)), 0);
    else if (kind == 1)
        bits.assign(std::size_t(qMax(count, 0)), 0);
}

QString RegisterItem::key() const
{
    return registerKey(area, address);
}

void RegisterItem::setReadRequest(int request, int keep)
{
    readKeep = keep;
    readRequest = request;
}

void RegisterItem::setWriteRequest(int request, int keep)
{
    writeKeep = keep;
    writeRequest = request;
}

QString registerKey(int area, int address)
{
    return QString("%1_%2").arg(area).arg(address);
}

void visitRegisterItem(RegisterItem& item, const RegisterTransfers& transfers,
                       const std::function<void(RegisterItem&)>& report)
{
    // A request is taken before it is served, so one the GUI thread sets
    // while the transfer runs waits for the next visit instead of being lost.
    if (item.writeRequest.exchange(0) == 1 && writeItem(item, transfers) >= 0)
        report(item);
    const bool keep = item.readKeep != 0;
    const bool readPending = keep ? item.readRequest == 1 : item.readRequest.exchange(0) == 1;
    if (readPending && readItem(item, transfers) >= 0)
        report(item);
}
