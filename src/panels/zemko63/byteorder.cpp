/*
 * Converts 32-bit integers and the bits of floats to and from a pair of 16-bit registers in one of
 * four byte orders. Both directions share one permutation table: assemble reads the four wire
 * bytes and places each at the value byte its order names, and scatter does the reverse. The
 * public functions check the order first, so the table is never indexed outside its four rows.
 */
#include "panels/zemko63/byteorder.h"

#include <cstring>

namespace {

// For each order, which byte of A B C D travels in each wire position. Every
// one of the four is its own inverse.
constexpr int kWirePositions[4][4] = {
    {0, 1, 2, 3}, // ABCD
    {3, 2, 1, 0}, // DCBA
    {1, 0, 3, 2}, // BADC
    {2, 3, 0, 1}, // CDAB
};

// For DCBA, registers {0x1122, 0x3344} give the wire bytes 11 22 33 44, which land at D, C, B and
// A: 0x44332211.
quint32 assemble(int order, const quint16* regs)
{
    const quint8 wire[4] = {quint8(regs[0] >> 8), quint8(regs[0]), quint8(regs[1] >> 8),
                            quint8(regs[1])};
    quint32 value = 0;
    for (int i = 0; i < 4; ++i)
        value |= quint32(wire[i]) << (8 * (3 - kWirePositions[order][i]));
    return value;
}

void scatter(int order, quint32 value, quint16* regs)
{
    quint8 wire[4];
    for (int i = 0; i < 4; ++i)
        wire[i] = quint8(value >> (8 * (3 - kWirePositions[order][i])));
    regs[0] = quint16(wire[0] << 8 | wire[1]);
    regs[1] = quint16(wire[2] << 8 | wire[3]);
}

} // namespace

bool isKnownByteOrder(int order)
{
    return order >= ByteOrderABCD && order <= ByteOrderCDAB;
}

std::optional<quint32> regsToInt32(int order, const quint16* regs)
{
    if (!isKnownByteOrder(order))
        return std::nullopt;
    return assemble(order, regs);
}

std::optional<float> regsToFloat(int order, const quint16* regs)
{
    if (!isKnownByteOrder(order))
        return std::nullopt;
    const quint32 bits = assemble(order, regs);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

bool int32ToRegs(int order, quint32 value, quint16* regs)
{
    if (!isKnownByteOrder(order))
        return false;
    scatter(order, value, regs);
    return true;
}

bool floatToRegs(int order, float value, quint16* regs)
{
    if (!isKnownByteOrder(order))
        return false;
    quint32 bits;
    std::memcpy(&bits, &value, sizeof bits);
    scatter(order, bits, regs);
    return true;
}
