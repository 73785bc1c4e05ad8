#pragma once

#include <QByteArray>
#include <QString>

// Modbus TCP requests of the masters on connections modules dialled in on
// (RelaySocket): each frame carries a transaction id of its own, so a late
// reply never answers a later request.
//
// Limits: 1 to 123 registers read, 1 to 121 written, 1 to 16 coils or inputs; start
// addresses 0 to 65535.

// How long an exchange waits for its reply.
constexpr int tcpResponseTimeoutMs = 500;

// The request frame of one transaction, with a transaction id of its own:
// function 1, 2 or 3 reads `count` items; 16 writes `registers`, 15 writes
// `bits` (coil i on when bits[i] != 0). Empty when the function, the start
// address or the count is outside the limits.
QByteArray tcpRequestFrame(int function, int startAddress, int count, const quint16* registers = nullptr,
                           const quint8* bits = nullptr);
// A packet row (direction 0 request, 1 reply) of `frame` under `tag`, and its debug line.
void tcpLogFrame(int direction, const QString& tag, const QByteArray& frame);
