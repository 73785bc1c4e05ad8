#pragma once

#include <QMutex>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>
#include <vector>

// One entry of a module's register map: a named block of consecutive
// registers or bits in one data area, with its value buffer and its pending
// read and write requests. The panel's worker serves them with
// visitRegisterItem.
//
// The GUI thread never writes the buffer: a handler stages its changes and
// then sets the write request. The worker writes what the module holds with
// the staged changes applied, so a read that lands in between never undoes a
// change, and the buffer only ever holds what a transfer moved.
class RegisterItem
{
public:
    RegisterItem(const QString& name, int address, int count, int kind, int area);
    RegisterItem(const RegisterItem&) = delete;
    RegisterItem& operator=(const RegisterItem&) = delete;

    // Map key: area and 1-based start address joined by "_", such as "3_18".
    QString key() const;

    // Store keep first, then the request, so the worker never sees a request
    // without its keep value.
    void setReadRequest(int request, int keep);
    void setWriteRequest(int request, int keep);

    // Stages a new value for the bits `mask` of entry `index` (a bit entry
    // takes 0 or 1); later stages of the same bits replace earlier ones.
    void stage(int index, quint16 value, quint16 mask = 0xffff);
    // Entry `index` as the GUI shows it: the buffer with the staged changes.
    quint16 value(int index) const;
    // Every entry as value() gives it, under one lock.
    std::vector<quint16> values() const;
    // True when the entry's value is known: the item was transferred since the
    // panel opened, or the whole entry is staged.
    bool known(int index) const;
    // Entry `index` as the module holds it; nothing before a transfer of the
    // item succeeded.
    std::optional<quint16> held(int index) const;

    const int kind; // 0 registers, 1 bits
    const int area; // 1 coils, 2 discrete inputs, 3 holding registers
    const QString name;
    const int address; // 1-based; the wire address is address - 1
    const int count;
    // Value buffers (count entries for the block's kind, empty otherwise);
    // whoever reads or writes them holds bufferMutex.
    std::vector<quint16> registers;
    std::vector<quint8> bits; // one byte 0 or 1 per bit
    mutable QMutex bufferMutex;
    std::vector<quint16> stagedValues; // per entry, under bufferMutex
    std::vector<quint16> stagedMasks; // per entry: the bits staged, 0 none
    bool transferred = false; // read or written successfully; under bufferMutex
    std::atomic<int> readRequest{0}; // 1: read on the next visit
    std::atomic<int> writeRequest{0}; // 1: write on the next visit
    std::atomic<int> readKeep{0}; // non-zero: read on every visit
    std::atomic<int> writeKeep{0}; // stored only: every write is done once
};

QString registerKey(int area, int address);

// The worker's transactions on its board, by wire start address; each returns
// the libmodbus result (count or -1).
struct RegisterTransfers
{
    std::function<int(int start, int count, quint16* values)> readRegisters;
    std::function<int(int start, int count, const quint16* values)> writeRegisters;
    std::function<int(int start, int count, quint8* bits)> readBits;
    std::function<int(int start, int count, quint8* bits)> readInputBits;
    std::function<int(int start, int count, const quint8* bits)> writeBits;
};

enum class TransferKind { Read, Write };
// Told of every transfer a visit makes: its kind and result (0 or more done).
using TransferReport = std::function<void(RegisterItem&, TransferKind, int result)>;

// One visit of the worker to an item: a pending write first, then a pending
// read. A write of an item not transferred since the panel opened, and not
// wholly staged, reads the item first (that read is told as a read; when it
// fails nothing is written). A failed write drops its staged changes and asks
// for one read, made in the same visit. A failed read leaves the buffer as it
// was. Areas without a write (2) or without any transfer drop their requests
// and tell a failure.
void visitRegisterItem(RegisterItem& item, const RegisterTransfers& transfers,
                       const TransferReport& report);
