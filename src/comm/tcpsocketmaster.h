#pragma once

#include <QByteArray>
#include <QString>

class QTcpSocket;

// Modbus TCP master over a socket that is already connected, such as one a
// program-run server accepted from a module that dialled in. Called only in
// the thread that owns the socket; each wait blocks it for up to 500 ms, so
// a connection a module dialled in on is served by RelaySocket instead.
//
// Every transaction first drops input left over from earlier exchanges, gives
// its request a transaction id of its own and takes only the reply carrying
// that id, so a late reply never answers a later request. A reply that does
// not come, is an exception or does not fit the request makes the call return
// -1 and leaves the caller's buffer untouched.
//
// Limits: 1 to 123 registers read, 1 to 121 written, 1 to 16 coils or inputs; start
// addresses 0 to 65535. Other values return -1 without traffic.
//
// With logFlag 1 the request and the reply (the bytes that came) go to the
// packet log under `tag` and to the debug output.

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

// Writes all `length` bytes; returns `length`, or -1 when a write fails or
// stalls for 500 ms.
int tcpSendAll(QTcpSocket* socket, const char* bytes, int length);
// Reads exactly `length` bytes, each piece within 500 ms; returns `length` or -1.
int tcpReceiveExactly(QTcpSocket* socket, char* buffer, int length);

// Function 3; on success `destination` holds the registers in host order.
int tcpReadRegisters(QTcpSocket* socket, int startAddress, int count, quint16* destination,
                     int logFlag, const QString& tag);
// Function 16 of the values in host order; the caller's array is not changed.
int tcpWriteRegisters(QTcpSocket* socket, int startAddress, int count, const quint16* values,
                      int logFlag, const QString& tag);
// Function 1; on success `destination` holds one byte 0 or 1 per coil.
int tcpReadBits(QTcpSocket* socket, int startAddress, int count, quint8* destination,
                int logFlag, const QString& tag);
// Function 2 (discrete inputs); on success `destination` holds one byte 0 or 1 per input.
int tcpReadInputBits(QTcpSocket* socket, int startAddress, int count, quint8* destination,
                     int logFlag, const QString& tag);
// Function 15; coil i is on when values[i] != 0.
int tcpWriteBits(QTcpSocket* socket, int startAddress, int count, const quint8* values,
                 int logFlag, const QString& tag);

// Sends a function-3 request and reads nothing; 0, or -1 when sending fails.
int tcpSendReadRequest(QTcpSocket* socket, int startAddress, int count);
