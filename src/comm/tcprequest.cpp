/*
 * Builds the Modbus TCP request frames of relayed masters. tcpRequestFrame checks the start
 * address and count against the function's bounds and passes a fresh transaction id to the frame
 * builders; tcpLogFrame records a frame as a debug line and a packet row.
 */
#include "comm/tcprequest.h"

#include "app/applog.h"
#include "platform/logcategories.h"
#include "comm/mbapframe.h"

#include <QDebug>

#include <atomic>

namespace {

constexpr int maxReadRegisters = 123;
constexpr int maxWriteRegisters = 121;
constexpr int maxCoils = 16;

quint16 newTransactionId()
{
    // A single static atomic counter shared by all threads; as a quint16 it wraps from 65535 to 0,
    // so an id recurs only after 65536 requests.
    static std::atomic<quint16> next{1};
    return next.fetch_add(1);
}

bool isValidRequest(int startAddress, int count, int maxCount)
{
    // For function 3, start 0 with count 123 passes, while count 124 or count 0 is refused.
    return startAddress >= 0 && startAddress <= 0xffff && count >= 1 && count <= maxCount;
}

} // namespace

QByteArray tcpRequestFrame(int function, int startAddress, int count, const quint16* registers,
                           const quint8* bits)
{
    switch (function) {
    case 3:
        if (isValidRequest(startAddress, count, maxReadRegisters))
            return buildReadRequest(newTransactionId(), function, startAddress, count);
        break;
    case 1:
    case 2:
        if (isValidRequest(startAddress, count, maxCoils))
            return buildReadRequest(newTransactionId(), function, startAddress, count);
        break;
    case 16:
        // A write needs its data pointer, and a null one yields an empty frame.
        if (registers && isValidRequest(startAddress, count, maxWriteRegisters))
            return buildWriteRegistersRequest(newTransactionId(), startAddress, count, registers);
        break;
    case 15:
        if (bits && isValidRequest(startAddress, count, maxCoils))
            return buildWriteBitsRequest(newTransactionId(), startAddress, count, bits);
        break;
    }
    // An unknown function or a failed check returns empty without using up a transaction id.
    return QByteArray();
}

void tcpLogFrame(int direction, const QString& tag, const QByteArray& frame)
{
    const QString text = tcpPacketText(frame);
    qCDebug(lcTransfer) << "tcpRequest" << (direction == 0 ? "S" : "R") << text;
    addPacket(direction, tag, text);
}
