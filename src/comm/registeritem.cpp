#include "comm/registeritem.h"

#include <QMutexLocker>
#include <QStringBuilder>

#include <algorithm>

namespace {

enum Area { Coils = 1, DiscreteInputs = 2, HoldingRegisters = 3 };

quint16 fullMask(const RegisterItem& item)
{
    return item.kind == 1 ? 1 : 0xffff;
}

template<typename T>
T applyStage(T base, quint16 staged, quint16 mask)
{
    return T((base & ~mask) | (staged & mask));
}

// The read lands in a buffer of the worker's thread and is copied in under
// the lock, so the GUI thread never waits out an exchange and a pass
// allocates nothing.
template<typename T, typename Transfer>
int readInto(RegisterItem& item, std::vector<T>& buffer, const Transfer& transfer)
{
    thread_local std::vector<T> values;
    values.resize(std::size_t(item.count));
    const int result = transfer(item.address - 1, item.count, values.data());
    if (result >= 0) {
        QMutexLocker lock(&item.bufferMutex);
        std::copy(values.begin(), values.end(), buffer.begin());
        item.transferred = true;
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

// Clears the stages that are still those the write carried; a stage made
// while the write was on the wire waits for the next write.
void settleStages(RegisterItem& item, const std::vector<quint16>& values,
                  const std::vector<quint16>& masks)
{
    for (std::size_t i = 0; i < masks.size(); ++i) {
        if (item.stagedMasks[i] == masks[i] && item.stagedValues[i] == values[i])
            item.stagedMasks[i] = 0;
    }
}

// The module's values with the staged changes applied. The transfer runs on
// copies taken under the lock, so the GUI thread is never held up for the
// duration of a Modbus exchange.
template<typename T, typename Write>
int writeStaged(RegisterItem& item, std::vector<T>& buffer, const RegisterTransfers& transfers,
                const Write& write, const TransferReport& report)
{
    std::vector<T> values;
    std::vector<quint16> stagedValues, stagedMasks;
    bool needsRead;
    {
        QMutexLocker lock(&item.bufferMutex);
        values = buffer;
        stagedValues = item.stagedValues;
        stagedMasks = item.stagedMasks;
        const bool wholeItemStaged = std::all_of(stagedMasks.begin(), stagedMasks.end(),
                                                 [&](quint16 mask) { return mask == fullMask(item); });
        needsRead = !item.transferred && !wholeItemStaged;
    }
    int result = 0;
    if (needsRead) {
        // Never read yet: a whole-item write would put zeros into the entries
        // nobody changed, so the module's own values come first.
        result = readItem(item, transfers);
        if (result >= 0) {
            report(item, TransferKind::Read, result);
            QMutexLocker lock(&item.bufferMutex);
            values = buffer;
        }
    }
    for (std::size_t i = 0; i < values.size() && i < stagedMasks.size(); ++i)
        values[i] = applyStage(values[i], stagedValues[i], stagedMasks[i]);
    if (result >= 0)
        result = write(item.address - 1, item.count, values.data());

    QMutexLocker lock(&item.bufferMutex);
    settleStages(item, stagedValues, stagedMasks);
    if (result >= 0) {
        buffer = values;
        item.transferred = true;
    }
    return result;
}

int writeItem(RegisterItem& item, const RegisterTransfers& transfers, const TransferReport& report)
{
    if (item.area == HoldingRegisters)
        return writeStaged(item, item.registers, transfers, transfers.writeRegisters, report);
    if (item.area == Coils)
        return writeStaged(item, item.bits, transfers, transfers.writeBits, report);
    return -1;
}

} // namespace

RegisterItem::RegisterItem(const QString& name, int address, int count, int kind, int area)
    : kind(kind), area(area), name(name), address(address), count(count)
{
    const std::size_t entries = std::size_t(qMax(count, 0));
    if (kind == 0)
        registers.assign(entries, 0);
    else if (kind == 1)
        bits.assign(entries, 0);
    if (kind == 0 || kind == 1) {
        stagedValues.assign(entries, 0);
        stagedMasks.assign(entries, 0);
    }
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

void RegisterItem::stage(int index, quint16 value, quint16 mask)
{
    QMutexLocker lock(&bufferMutex);
    if (index < 0 || std::size_t(index) >= stagedMasks.size())
        return;
    mask &= fullMask(*this);
    stagedValues[index] = applyStage(stagedValues[index], value, mask);
    stagedMasks[index] |= mask;
}

quint16 RegisterItem::value(int index) const
{
    QMutexLocker lock(&bufferMutex);
    if (index < 0 || std::size_t(index) >= stagedMasks.size())
        return 0;
    const quint16 base = kind == 1 ? bits[index] : registers[index];
    return applyStage(base, stagedValues[index], stagedMasks[index]);
}

std::vector<quint16> RegisterItem::values() const
{
    QMutexLocker lock(&bufferMutex);
    std::vector<quint16> shown(stagedMasks.size());
    for (std::size_t i = 0; i < shown.size(); ++i)
        shown[i] = applyStage(kind == 1 ? bits[i] : registers[i], stagedValues[i], stagedMasks[i]);
    return shown;
}

bool RegisterItem::known(int index) const
{
    QMutexLocker lock(&bufferMutex);
    if (index < 0 || std::size_t(index) >= stagedMasks.size())
        return false;
    return transferred || stagedMasks[index] == fullMask(*this);
}

std::optional<quint16> RegisterItem::held(int index) const
{
    QMutexLocker lock(&bufferMutex);
    if (!transferred || index < 0 || std::size_t(index) >= stagedMasks.size())
        return std::nullopt;
    return kind == 1 ? bits[std::size_t(index)] : registers[std::size_t(index)];
}

QString registerKey(int area, int address)
{
    return QString::number(area) % QLatin1Char('_') % QString::number(address);
}

void visitRegisterItem(RegisterItem& item, const RegisterTransfers& transfers,
                       const TransferReport& report)
{
    // A request is taken before it is served, so one the GUI thread sets
    // while the transfer runs waits for the next visit instead of being lost.
    if (item.writeRequest.exchange(0) == 1) {
        const int result = writeItem(item, transfers, report);
        report(item, TransferKind::Write, result);
        // The page must not go on showing what the module refused.
        if (result < 0 && (item.area == Coils || item.area == HoldingRegisters))
            item.readRequest = 1;
    }
    const bool keep = item.readKeep != 0;
    const bool readPending = keep ? item.readRequest == 1 : item.readRequest.exchange(0) == 1;
    if (!readPending)
        return;
    report(item, TransferKind::Read, readItem(item, transfers));
}
