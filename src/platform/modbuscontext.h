#pragma once

#include <QString>
#include <modbus/modbus.h>

#include <cstdint>
#include <memory>

class QMutex;

// Our Modbus transport: the "context" the masters and workers share. RTU and
// TCP are libmodbus contexts underneath; what libmodbus 3.1.6 lacks is added
// here with the library's names and conventions (results and errno as
// libmodbus gives them): Modbus over UDP (one MBAP frame per datagram), the
// frame-returning transfers, RTU slave ids up to 255 and the serial-line
// details of Linux. Every transfer takes the context's lock, which is
// recursive so a caller may hold it across a transfer and the pause after it.
// The time-outs and the recovery mode are kept apart from that lock: setting
// or reading them never waits for a transfer, and each transfer and connect
// takes those last set at its start. While the program ends
// (TransferCut) none starts and no TCP link is made again, an RTU or UDP
// transfer's wait for its reply ends at once (ECANCELED), and a TCP one that
// gets a late reply to an earlier request waits no further.
struct ModbusContext;
using ModbusContextPtr = std::shared_ptr<ModbusContext>;

// libmodbus's maximum-slave quirk: slave ids up to 255 on RTU.
constexpr unsigned MODBUS_QUIRK_MAX_SLAVE = 2;

ModbusContextPtr modbus_new_rtu_port(const char *device, int baud, char parity, int dataBits,
                                     int stopBits);
ModbusContextPtr modbus_new_tcp_port(const char *address, int port);
// Remote address and port; local address empty and local port 0 let the
// system choose.
ModbusContextPtr modbus_new_udp_port(const char *address, uint16_t port, const char *localAddress,
                                     uint16_t localPort);

int modbus_connect(ModbusContext *ctx);
void modbus_close(ModbusContext *ctx);
// The master lets go while a worker that is ending may still hold the
// context: the link closes now, or, when a transfer is under way, with the
// next transfer asked for; nothing waits for the transfer, and none starts.
// A serial line or fixed local UDP port held that way is let go before a new
// context connects to it: that connect waits for the transfer to end.
void modbus_retire(const ModbusContextPtr& ctx);
// Whether connecting an RTU context to device would wait for a transfer of
// a retired context; never waits itself.
bool modbus_rtu_line_held(const char *device);
bool modbus_is_rtu(const ModbusContext *ctx);
QMutex *modbus_lock(ModbusContext *ctx);
// The descriptor replies arrive on; -1 while not connected.
int modbus_get_socket(ModbusContext *ctx);
// Why the last connect failed, in words (device or address and the system's reason).
QString modbus_connect_error(const ModbusContext *ctx);

int modbus_set_slave(ModbusContext *ctx, int slave);
int modbus_get_slave(ModbusContext *ctx);
int modbus_enable_quirks(ModbusContext *ctx, unsigned quirks);
int modbus_set_response_timeout(ModbusContext *ctx, uint32_t sec, uint32_t usec);
int modbus_get_response_timeout(ModbusContext *ctx, uint32_t *sec, uint32_t *usec);
int modbus_set_byte_timeout(ModbusContext *ctx, uint32_t sec, uint32_t usec);
int modbus_set_error_recovery(ModbusContext *ctx, modbus_error_recovery_mode mode);

int modbus_read_registers(ModbusContext *ctx, int addr, int nb, uint16_t *dest);
int modbus_write_registers(ModbusContext *ctx, int addr, int nb, const uint16_t *data);
// Function 06; 1 when the reply echoed the request.
int modbus_write_register(ModbusContext *ctx, int addr, uint16_t value);
int modbus_read_bits(ModbusContext *ctx, int addr, int nb, uint8_t *dest);
int modbus_read_input_bits(ModbusContext *ctx, int addr, int nb, uint8_t *dest);
int modbus_write_bits(ModbusContext *ctx, int addr, int nb, const uint8_t *data);

// As the plain calls, plus the frames as they travelled (RTU with CRC,
// TCP/UDP with MBAP) copied into the 4096-byte buffers; a length is 0 when
// nothing went or came.
int modbus_read_registers_msgs(ModbusContext *ctx, int addr, int nb, uint16_t *dest,
                               uint8_t *req, int *reqLength, uint8_t *rsp, int *rspLength);
int modbus_write_registers_msgs(ModbusContext *ctx, int addr, int nb, const uint16_t *data,
                                uint8_t *req, int *reqLength, uint8_t *rsp, int *rspLength);
int modbus_read_bits_msgs(ModbusContext *ctx, int addr, int nb, uint8_t *dest,
                          uint8_t *req, int *reqLength, uint8_t *rsp, int *rspLength);
int modbus_write_bits_msgs(ModbusContext *ctx, int addr, int nb, const uint8_t *data,
                           uint8_t *req, int *reqLength, uint8_t *rsp, int *rspLength);
