#pragma once

#include <QtGlobal>

#include <optional>

// The module's byte orders for 32-bit values held in two registers. A value
// has the bytes A B C D (A most significant); the order names how they travel,
// first register first and each register high byte first. The same orders
// serve integers and the bits of single-precision floats.
//
// Our own code both ways: libmodbus 3.1.6's float setters write each order
// with another order's layout.
enum ByteOrder { ByteOrderABCD = 0, ByteOrderDCBA = 1, ByteOrderBADC = 2, ByteOrderCDAB = 3 };

bool isKnownByteOrder(int order);

// Nothing for an order outside 0..3: a value of unknown layout is not decoded.
std::optional<quint32> regsToInt32(int order, const quint16* regs);
std::optional<float> regsToFloat(int order, const quint16* regs);

// False, and the registers untouched, for an order outside 0..3.
bool int32ToRegs(int order, quint32 value, quint16* regs);
bool floatToRegs(int order, float value, quint16* regs);
