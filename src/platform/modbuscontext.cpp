#include "platform/modbuscontext.h"

#include "platform/heldlines.h"
#include "platform/modbusframes.h"
#include "platform/serialline.h"
#include "platform/transfercut.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

struct ModbusContext {
    enum class Kind { Rtu, Tcp, Udp };

    // The time-outs and the recovery mode; libmodbus's defaults to begin with.
    struct Settings {
        uint32_t responseSec = 0;
        uint32_t responseUsec = 500000;
        uint32_t byteSec = 0;
        uint32_t byteUsec = 500000;
        int errorRecovery = MODBUS_ERROR_RECOVERY_NONE;
    };

    explicit ModbusContext(Kind k) : kind(k) {}
    ~ModbusContext()
    {
        modbus_close(this);
        if (mb)
            modbus_free(mb);
    }
    ModbusContext(const ModbusContext&) = delete;
    ModbusContext& operator=(const ModbusContext&) = delete;

    const Kind kind;
    QMutex lock{QMutex::Recursive};
    modbus_t *mb = nullptr; // RTU and TCP
    int slave = -1;
    unsigned quirks = 0;
    QString connectError;

    // RTU line settings the library cannot be trusted with
    QString device;
    int baud = 0;
    int stopBits = 1;

    // UDP
    QByteArray remoteAddress;
    QByteArray localAddress;
    uint16_t remotePort = 0;
    uint16_t localPort = 0;
    int udpSocket = -1;
    // Id of the last frame we sent (UDP, and TCP frame-returning transfers).
    uint16_t transactionId = 0;
    // TCP: a transfer failed, so a late reply may still come in.
    bool staleInput = false;
    // The settings as last set, under settingsLock alone, which is never
    // held across I/O: a setter never waits for a transfer under way.
    QMutex settingsLock;
    Settings settings;
    // The settings of the transfer under way, taken at its start under lock.
    Settings inForce;
    // The master let go: no transfer starts any more.
    std::atomic<bool> retired{false};
};

namespace {

// Where a frame-returning call wants its frames; null for a plain call.
struct FrameSink {
    uint8_t *req;
    int *reqLength;
    uint8_t *rsp;
    int *rspLength;

    void request(const QByteArray& frame) const
    {
        memcpy(req, frame.constData(), size_t(frame.size()));
        *reqLength = frame.size();
    }
    void response(const uint8_t *frame, int length) const
    {
        memcpy(rsp, frame, size_t(length));
        *rspLength = length;
    }
};

QString rtuLine(const QString& device)
{
    return QStringLiteral("rtu:") + device;
}

// What the context holds for itself alone once connected: its serial device,
// or its fixed local UDP port; empty for nothing.
QString exclusiveLine(const ModbusContext *ctx)
{
    switch (ctx->kind) {
    case ModbusContext::Kind::Rtu:
        return rtuLine(ctx->device);
    case ModbusContext::Kind::Udp:
        return ctx->localPort ? QStringLiteral("udp:%1").arg(ctx->localPort) : QString();
    case ModbusContext::Kind::Tcp:
        break;
    }
    return QString();
}

int fail(int error)
{
    errno = error;
    return -1;
}

int millisecondsOf(uint32_t sec, uint32_t usec)
{
    return int(sec * 1000 + usec / 1000);
}

// Under the context's lock, before a transfer or a connect: the settings last
// set hold from here on.
void takeSettings(ModbusContext *ctx)
{
    {
        QMutexLocker locker(&ctx->settingsLock);
        ctx->inForce = ctx->settings;
    }
    if (!ctx->mb)
        return;
    const ModbusContext::Settings& s = ctx->inForce;
    modbus_set_response_timeout(ctx->mb, s.responseSec, s.responseUsec);
    modbus_set_byte_timeout(ctx->mb, s.byteSec, s.byteUsec);
    // Link recovery is done by the exchange, without libmodbus's waits.
    modbus_set_error_recovery(ctx->mb,
                              modbus_error_recovery_mode(s.errorRecovery & ~MODBUS_ERROR_RECOVERY_LINK));
}

// Waits until fd is readable or the deadline passes; the program's end cuts
// the wait short.
bool waitReadable(int fd, const QDeadlineTimer& deadline)
{
    pollfd p[2]{{fd, POLLIN, 0}, {TransferCut::descriptor(), POLLIN, 0}};
    int rc;
    do {
        rc = poll(p, 2, int(deadline.remainingTime()));
    } while (rc < 0 && errno == EINTR);
    if (rc == 0)
        errno = ETIMEDOUT;
    if (rc > 0 && (p[1].revents & POLLIN)) {
        errno = ECANCELED;
        return false;
    }
    return rc > 0;
}

// A socket is written with MSG_NOSIGNAL: a peer that went away gives EPIPE,
// not a signal that ends the program.
bool writeAll(int fd, const QByteArray& frame, bool isSocket)
{
    int done = 0;
    while (done < frame.size()) {
        const char *rest = frame.constData() + done;
        const size_t length = size_t(frame.size() - done);
        const ssize_t n = isSocket ? send(fd, rest, length, MSG_NOSIGNAL) : write(fd, rest, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += int(n);
    }
    return true;
}

// RTU: libmodbus opened and set up the line; the frames are ours so that
// every slave id 1..255 goes out as asked and only that slave's reply counts.
int rtuTransfer(ModbusContext *ctx, const QByteArray& pdu, int count, void *dest, const FrameSink *sink)
{
    const int fd = modbus_get_socket(ctx->mb);
    if (fd < 0)
        return fail(EBADF);
    // Whatever arrived since the last exchange (a late reply) is not ours.
    tcflush(fd, TCIFLUSH);
    const QByteArray request = ModbusFrames::rtuAdu(ctx->slave, pdu);
    if (!writeAll(fd, request, false))
        return -1;
    if (sink)
        sink->request(request);

    const ModbusContext::Settings& s = ctx->inForce;
    QDeadlineTimer deadline(millisecondsOf(s.responseSec, s.responseUsec));
    const int byteTimeout = millisecondsOf(s.byteSec, s.byteUsec);

    uint8_t reply[MODBUS_RTU_MAX_ADU_LENGTH];
    int received = 0;
    int expected = 0;
    int rc = 0;
    while (expected == 0 || received < expected) {
        if (!waitReadable(fd, deadline)) {
            rc = -1;
            break;
        }
        const ssize_t n = read(fd, reply + received, size_t(int(sizeof reply) - received));
        if (n <= 0) {
            rc = n == 0 ? fail(EIO) : -1;
            break;
        }
        received += int(n);
        expected = ModbusFrames::rtuReplyLength(reply, received);
        if (expected < 0 || expected > int(sizeof reply)) {
            rc = fail(EMBBADDATA);
            break;
        }
        deadline = QDeadlineTimer(byteTimeout);
    }
    if (sink && received > 0)
        sink->response(reply, received);
    if (rc < 0)
        return -1;
    const uint16_t crc = ModbusFrames::crc16(reply, expected - 2);
    if (reply[expected - 2] != (crc & 0xff) || reply[expected - 1] != (crc >> 8))
        return fail(EMBBADCRC);
    if (reply[0] != ctx->slave)
        return fail(EMBBADSLAVE);
    return ModbusFrames::takeReply(pdu, reply + 1, expected - 3, count, dest);
}

bool mbapMatches(const uint8_t *reply, int length, uint16_t transactionId)
{
    return length >= 8 && ((reply[0] << 8) | reply[1]) == transactionId && reply[2] == 0
        && reply[3] == 0;
}

int mbapReply(ModbusContext *ctx, const QByteArray& pdu, const uint8_t *reply, int length,
              int count, void *dest)
{
    if (((reply[4] << 8) | reply[5]) != length - 6 || reply[6] != ctx->slave)
        return fail(EMBBADDATA);
    return ModbusFrames::takeReply(pdu, reply + 7, length - 7, count, dest);
}

// Runs one libmodbus exchange on a TCP context; after a failed one, input
// left on the connection (a late reply) is dropped before the next request.
template <typename Exchange>
int tcpExchange(ModbusContext *ctx, Exchange exchange)
{
    // Link recovery is ours, not libmodbus's: libmodbus waits a whole further
    // response time-out after every time-out and keeps reconnecting without
    // end, which holds a closing panel for twice its time-out or forever. A
    // link found broken is connected again at once; a link closed before
    // comes back before the request goes out. While the program ends no link
    // is made again, and a request whose link was being made when the cut
    // came stays back: a quit waits at most one response time-out.
    const bool recover = ctx->inForce.errorRecovery & MODBUS_ERROR_RECOVERY_LINK;
    if (recover && modbus_get_socket(ctx->mb) < 0) {
        modbus_connect(ctx->mb);
        if (TransferCut::active())
            return fail(ECANCELED);
    }
    if (ctx->staleInput)
        modbus_flush(ctx->mb);
    const int rc = exchange();
    const int error = errno;
    if (rc < 0 && recover && (error == EBADF || error == ECONNRESET || error == EPIPE)) {
        modbus_close(ctx->mb);
        if (!TransferCut::active())
            modbus_connect(ctx->mb);
        errno = error;
    }
    ctx->staleInput = rc < 0;
    return rc;
}

// TCP frames carry a transaction id of our own (libmodbus's raw requests all
// carry 0), and replies to earlier requests are skipped, so a late reply
// never answers this request. libmodbus reads the replies.
int tcpTransfer(ModbusContext *ctx, const QByteArray& pdu, int count, void *dest, const FrameSink *sink)
{
    constexpr int MaxSkippedReplies = 8;
    const uint16_t tid = ++ctx->transactionId;
    const QByteArray request = ModbusFrames::mbapAdu(tid, ctx->slave, pdu);
    if (!writeAll(modbus_get_socket(ctx->mb), request, true))
        return -1;
    if (sink)
        sink->request(request);
    uint8_t reply[MODBUS_TCP_MAX_ADU_LENGTH];
    for (int skipped = 0; skipped <= MaxSkippedReplies; ++skipped) {
        const int length = modbus_receive_confirmation(ctx->mb, reply);
        if (length <= 0)
            return length < 0 ? -1 : fail(EMBBADDATA);
        if (sink)
            sink->response(reply, length);
        if (mbapMatches(reply, length, tid))
            return mbapReply(ctx, pdu, reply, length, count, dest);
        // A late reply does not start a further wait while the program ends:
        // a quit waits one response time-out at most.
        if (TransferCut::active())
            return fail(ECANCELED);
    }
    return fail(EMBBADDATA);
}

// UDP: one MBAP frame per datagram; datagrams of earlier transactions are
// dropped while waiting for this one's reply.
int udpTransfer(ModbusContext *ctx, const QByteArray& pdu, int count, void *dest, const FrameSink *sink)
{
    if (ctx->udpSocket < 0)
        return fail(EBADF);
    const uint16_t tid = ++ctx->transactionId;
    const QByteArray request = ModbusFrames::mbapAdu(tid, ctx->slave, pdu);
    if (send(ctx->udpSocket, request.constData(), size_t(request.size()), 0) != request.size())
        return -1;
    if (sink)
        sink->request(request);
    QDeadlineTimer deadline(millisecondsOf(ctx->inForce.responseSec, ctx->inForce.responseUsec));
    uint8_t reply[MODBUS_TCP_MAX_ADU_LENGTH];
    for (;;) {
        if (!waitReadable(ctx->udpSocket, deadline))
            return -1;
        const ssize_t n = recv(ctx->udpSocket, reply, sizeof reply, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (mbapMatches(reply, int(n), tid)) {
            if (sink)
                sink->response(reply, int(n));
            return mbapReply(ctx, pdu, reply, int(n), count, dest);
        }
    }
}

// Under the context's lock: -1 for a transfer that must not start. On a
// context whose master let go the link closes; none starts while the program ends.
int refuseTransfer(ModbusContext *ctx)
{
    if (ctx->retired) {
        modbus_close(ctx);
        return fail(EBADF);
    }
    if (TransferCut::active())
        return fail(ECANCELED);
    return 0;
}

int transfer(ModbusContext *ctx, const QByteArray& pdu, int count, void *dest, const FrameSink *sink)
{
    if (!ctx)
        return fail(EINVAL);
    QMutexLocker locker(&ctx->lock);
    if (sink) {
        *sink->reqLength = 0;
        *sink->rspLength = 0;
    }
    if (refuseTransfer(ctx) < 0)
        return -1;
    if (ctx->slave < 0)
        return fail(EINVAL);
    takeSettings(ctx);
    switch (ctx->kind) {
    case ModbusContext::Kind::Rtu:
        return rtuTransfer(ctx, pdu, count, dest, sink);
    case ModbusContext::Kind::Tcp:
        return tcpExchange(ctx, [&] { return tcpTransfer(ctx, pdu, count, dest, sink); });
    case ModbusContext::Kind::Udp:
        return udpTransfer(ctx, pdu, count, dest, sink);
    }
    return fail(EINVAL);
}

bool countFits(int nb, int max)
{
    return nb >= 1 && nb <= max;
}

int connectRtu(ModbusContext *ctx)
{
    // termios has 1 and 2 stop bits only; a 1.5 setting is refused, not
    // quietly turned into 2.
    if (ctx->stopBits != 1 && ctx->stopBits != 2) {
        ctx->connectError = QStringLiteral("%1: stop bits %2 cannot be set on this system (1 or 2 only)")
                                .arg(ctx->device).arg(ctx->stopBits);
        return fail(EINVAL);
    }
    if (modbus_connect(ctx->mb) != 0) {
        ctx->connectError = ctx->device + QStringLiteral(": ") + QString::fromLocal8Bit(strerror(errno));
        return -1;
    }
    const int fd = modbus_get_socket(ctx->mb);
    QString reason;
    if (claimSerialLine(fd, &reason) != 0 || setSerialLineSpeed(fd, ctx->baud, &reason) != 0) {
        const int error = errno;
        modbus_close(ctx->mb);
        ctx->connectError = ctx->device + QStringLiteral(": ") + reason;
        return fail(error ? error : EIO);
    }
    return 0;
}

int connectUdp(ModbusContext *ctx)
{
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(ctx->remotePort);
    if (inet_pton(AF_INET, ctx->remoteAddress.constData(), &remote.sin_addr) != 1) {
        ctx->connectError = QStringLiteral("bad address %1").arg(QString::fromUtf8(ctx->remoteAddress));
        return fail(EINVAL);
    }
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return -1;
    bool ok = true;
    if (!ctx->localAddress.isEmpty() || ctx->localPort != 0) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(ctx->localPort);
        local.sin_addr.s_addr = htonl(INADDR_ANY);
        if (!ctx->localAddress.isEmpty()
            && inet_pton(AF_INET, ctx->localAddress.constData(), &local.sin_addr) != 1) {
            errno = EINVAL;
            ok = false;
        }
        ok = ok && bind(s, reinterpret_cast<sockaddr *>(&local), sizeof local) == 0;
    }
    ok = ok && ::connect(s, reinterpret_cast<sockaddr *>(&remote), sizeof remote) == 0;
    if (!ok) {
        const int error = errno;
        ::close(s);
        ctx->connectError = QString::fromLocal8Bit(strerror(error));
        return fail(error);
    }
    ctx->udpSocket = s;
    return 0;
}

} // namespace

ModbusContextPtr modbus_new_rtu_port(const char *device, int baud, char parity, int dataBits, int stopBits)
{
    auto ctx = std::make_shared<ModbusContext>(ModbusContext::Kind::Rtu);
    ctx->device = serialDevicePath(QString::fromUtf8(device));
    // libmodbus sets 9600 for a rate it has no constant for; the real rate
    // is set after it opened the line.
    ctx->mb = modbus_new_rtu(ctx->device.toUtf8().constData(), baud, parity, dataBits,
                             stopBits == 2 ? 2 : 1);
    if (!ctx->mb)
        return nullptr;
    ctx->baud = baud;
    ctx->stopBits = stopBits;
    return ctx;
}

ModbusContextPtr modbus_new_tcp_port(const char *address, int port)
{
    auto ctx = std::make_shared<ModbusContext>(ModbusContext::Kind::Tcp);
    ctx->mb = modbus_new_tcp(address, port);
    if (!ctx->mb)
        return nullptr;
    // Our frames are numbered half the range away from libmodbus's own
    // requests, which count up from 1, so neither takes the other's reply.
    ctx->transactionId = 0x8000;
    return ctx;
}

ModbusContextPtr modbus_new_udp_port(const char *address, uint16_t port, const char *localAddress,
                                     uint16_t localPort)
{
    if (!address)
        return nullptr;
    auto ctx = std::make_shared<ModbusContext>(ModbusContext::Kind::Udp);
    ctx->remoteAddress = address;
    ctx->remotePort = port;
    ctx->localAddress = localAddress ? localAddress : "";
    ctx->localPort = localPort;
    return ctx;
}

int modbus_connect(ModbusContext *ctx)
{
    if (!ctx)
        return fail(EINVAL);
    if (TransferCut::active()) {
        ctx->connectError = QString::fromLocal8Bit(strerror(ECANCELED));
        return fail(ECANCELED);
    }
    // A master that let go may still be ending a transfer on the same line.
    const QString line = exclusiveLine(ctx);
    if (!line.isEmpty())
        releaseLine(line);
    QMutexLocker locker(&ctx->lock);
    ctx->connectError.clear();
    // A TCP connect waits up to the response time-out.
    takeSettings(ctx);
    switch (ctx->kind) {
    case ModbusContext::Kind::Rtu:
        return connectRtu(ctx);
    case ModbusContext::Kind::Udp:
        return connectUdp(ctx);
    case ModbusContext::Kind::Tcp:
        break;
    }
    if (modbus_connect(ctx->mb) != 0) {
        // libmodbus leaves the connect's EINPROGRESS when its wait for the
        // connection ran out: no host answered within the time-out.
        if (errno == EINPROGRESS)
            errno = ETIMEDOUT;
        ctx->connectError = QString::fromUtf8(modbus_strerror(errno));
        return -1;
    }
    return 0;
}

void modbus_close(ModbusContext *ctx)
{
    if (!ctx)
        return;
    QMutexLocker locker(&ctx->lock);
    if (ctx->mb)
        modbus_close(ctx->mb);
    if (ctx->udpSocket >= 0) {
        ::close(ctx->udpSocket);
        ctx->udpSocket = -1;
    }
}

void modbus_retire(const ModbusContextPtr& ctx)
{
    if (!ctx)
        return;
    ctx->retired = true;
    if (ctx->lock.tryLock()) {
        modbus_close(ctx.get());
        ctx->lock.unlock();
        return;
    }
    const QString line = exclusiveLine(ctx.get());
    if (!line.isEmpty())
        holdLine(line, ctx);
}

bool modbus_rtu_line_held(const char *device)
{
    return lineHeld(rtuLine(serialDevicePath(QString::fromUtf8(device))));
}

bool modbus_is_rtu(const ModbusContext *ctx)
{
    return ctx && ctx->kind == ModbusContext::Kind::Rtu;
}

QMutex *modbus_lock(ModbusContext *ctx)
{
    return ctx ? &ctx->lock : nullptr;
}

int modbus_get_socket(ModbusContext *ctx)
{
    if (!ctx)
        return fail(EINVAL);
    QMutexLocker locker(&ctx->lock);
    return ctx->kind == ModbusContext::Kind::Udp ? ctx->udpSocket : modbus_get_socket(ctx->mb);
}

QString modbus_connect_error(const ModbusContext *ctx)
{
    return ctx ? ctx->connectError : QString();
}

int modbus_set_slave(ModbusContext *ctx, int slave)
{
    if (!ctx)
        return fail(EINVAL);
    QMutexLocker locker(&ctx->lock);
    switch (ctx->kind) {
    case ModbusContext::Kind::Tcp:
        if (modbus_set_slave(ctx->mb, slave) != 0)
            return -1;
        break;
    case ModbusContext::Kind::Rtu: {
        const int highest = (ctx->quirks & MODBUS_QUIRK_MAX_SLAVE) ? 255 : 247;
        if (slave < 0 || slave > highest)
            return fail(EINVAL);
        break;
    }
    case ModbusContext::Kind::Udp:
        if (slave < 0 || slave > 255)
            return fail(EINVAL);
        break;
    }
    ctx->slave = slave;
    return 0;
}

int modbus_get_slave(ModbusContext *ctx)
{
    if (!ctx)
        return fail(EINVAL);
    QMutexLocker locker(&ctx->lock);
    return ctx->slave;
}

int modbus_enable_quirks(ModbusContext *ctx, unsigned quirks)
{
    if (!ctx)
        return fail(EINVAL);
    QMutexLocker locker(&ctx->lock);
    ctx->quirks |= quirks;
    return 0;
}

int modbus_set_response_timeout(ModbusContext *ctx, uint32_t sec, uint32_t usec)
{
    // The same limits as libmodbus's setter.
    if (!ctx || (sec == 0 && usec == 0) || usec > 999999)
        return fail(EINVAL);
    QMutexLocker locker(&ctx->settingsLock);
    ctx->settings.responseSec = sec;
    ctx->settings.responseUsec = usec;
    return 0;
}

int modbus_get_response_timeout(ModbusContext *ctx, uint32_t *sec, uint32_t *usec)
{
    if (!ctx)
        return fail(EINVAL);
    QMutexLocker locker(&ctx->settingsLock);
    *sec = ctx->settings.responseSec;
    *usec = ctx->settings.responseUsec;
    return 0;
}

// A datagram arrives whole: a UDP transfer has no byte time-out to keep.
int modbus_set_byte_timeout(ModbusContext *ctx, uint32_t sec, uint32_t usec)
{
    // libmodbus's limits: both 0 turns the byte time-out off.
    if (!ctx || usec > 999999)
        return fail(EINVAL);
    QMutexLocker locker(&ctx->settingsLock);
    ctx->settings.byteSec = sec;
    ctx->settings.byteUsec = usec;
    return 0;
}

// UDP keeps no link to recover: its transfers leave the mode alone.
int modbus_set_error_recovery(ModbusContext *ctx, modbus_error_recovery_mode mode)
{
    if (!ctx)
        return fail(EINVAL);
    QMutexLocker locker(&ctx->settingsLock);
    ctx->settings.errorRecovery = mode;
    return 0;
}

namespace {

// A plain transfer: TCP is libmodbus's own call, the rest our framing.
template <typename MakePdu, typename LibmodbusCall>
int plainTransfer(ModbusContext *ctx, int nb, int max, MakePdu makePdu, void *dest,
                  LibmodbusCall libmodbusCall)
{
    if (!countFits(nb, max))
        return fail(EMBMDATA);
    if (ctx && ctx->kind == ModbusContext::Kind::Tcp) {
        QMutexLocker locker(&ctx->lock);
        if (refuseTransfer(ctx) < 0)
            return -1;
        takeSettings(ctx);
        return tcpExchange(ctx, [&] { return libmodbusCall(ctx->mb); });
    }
    return transfer(ctx, makePdu(), nb, dest, nullptr);
}

int framedTransfer(ModbusContext *ctx, int nb, int max, const QByteArray& pdu, void *dest,
                   uint8_t *req, int *reqLength, uint8_t *rsp, int *rspLength)
{
    const FrameSink sink{req, reqLength, rsp, rspLength};
    *reqLength = *rspLength = 0;
    if (!countFits(nb, max))
        return fail(EMBMDATA);
    return transfer(ctx, pdu, nb, dest, &sink);
}

} // namespace

int modbus_read_registers(ModbusContext *ctx, int addr, int nb, uint16_t *dest)
{
    return plainTransfer(
        ctx, nb, MODBUS_MAX_READ_REGISTERS, [&] { return ModbusFrames::readRequestPdu(0x03, addr, nb); }, dest,
        [&](modbus_t *mb) { return modbus_read_registers(mb, addr, nb, dest); });
}

int modbus_write_registers(ModbusContext *ctx, int addr, int nb, const uint16_t *data)
{
    return plainTransfer(
        ctx, nb, MODBUS_MAX_WRITE_REGISTERS,
        [&] { return ModbusFrames::writeRegistersPdu(addr, nb, data); }, nullptr,
        [&](modbus_t *mb) { return modbus_write_registers(mb, addr, nb, data); });
}

int modbus_write_register(ModbusContext *ctx, int addr, uint16_t value)
{
    return plainTransfer(
        ctx, 1, 1, [&] { return ModbusFrames::writeRegisterPdu(addr, value); }, nullptr,
        [&](modbus_t *mb) { return modbus_write_register(mb, addr, value); });
}

int modbus_read_bits(ModbusContext *ctx, int addr, int nb, uint8_t *dest)
{
    return plainTransfer(
        ctx, nb, MODBUS_MAX_READ_BITS, [&] { return ModbusFrames::readRequestPdu(0x01, addr, nb); }, dest,
        [&](modbus_t *mb) { return modbus_read_bits(mb, addr, nb, dest); });
}

int modbus_read_input_bits(ModbusContext *ctx, int addr, int nb, uint8_t *dest)
{
    return plainTransfer(
        ctx, nb, MODBUS_MAX_READ_BITS, [&] { return ModbusFrames::readRequestPdu(0x02, addr, nb); }, dest,
        [&](modbus_t *mb) { return modbus_read_input_bits(mb, addr, nb, dest); });
}

int modbus_write_bits(ModbusContext *ctx, int addr, int nb, const uint8_t *data)
{
    return plainTransfer(
        ctx, nb, MODBUS_MAX_WRITE_BITS, [&] { return ModbusFrames::writeBitsPdu(addr, nb, data); }, nullptr,
        [&](modbus_t *mb) { return modbus_write_bits(mb, addr, nb, data); });
}

int modbus_read_registers_msgs(ModbusContext *ctx, int addr, int nb, uint16_t *dest,
                               uint8_t *req, int *reqLength, uint8_t *rsp, int *rspLength)
{
    return framedTransfer(ctx, nb, MODBUS_MAX_READ_REGISTERS, ModbusFrames::readRequestPdu(0x03, addr, nb),
                          dest, req, reqLength, rsp, rspLength);
}

int modbus_write_registers_msgs(ModbusContext *ctx, int addr, int nb, const uint16_t *data,
                                uint8_t *req, int *reqLength, uint8_t *rsp, int *rspLength)
{
    return framedTransfer(ctx, nb, MODBUS_MAX_WRITE_REGISTERS, ModbusFrames::writeRegistersPdu(addr, nb, data),
                          nullptr, req, reqLength, rsp, rspLength);
}

int modbus_read_bits_msgs(ModbusContext *ctx, int addr, int nb, uint8_t *dest,
                          uint8_t *req, int *reqLength, uint8_t *rsp, int *rspLength)
{
    return framedTransfer(ctx, nb, MODBUS_MAX_READ_BITS, ModbusFrames::readRequestPdu(0x01, addr, nb),
                          dest, req, reqLength, rsp, rspLength);
}

int modbus_write_bits_msgs(ModbusContext *ctx, int addr, int nb, const uint8_t *data,
                           uint8_t *req, int *reqLength, uint8_t *rsp, int *rspLength)
{
    return framedTransfer(ctx, nb, MODBUS_MAX_WRITE_BITS, ModbusFrames::writeBitsPdu(addr, nb, data),
                          nullptr, req, reqLength, rsp, rspLength);
}
