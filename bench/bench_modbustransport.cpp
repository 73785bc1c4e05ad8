// Transactions per second on loopback: a raw libmodbus read loop against an
// in-process libmodbus TCP server, then the worker transaction readRegisters
// on the same server plain and with frame capture, then our UDP transport
// against an in-process UDP peer. Each loop runs for a fixed time.
// Goal: plain at least 0.95x raw, frame capture at least 0.85x raw.

#include "app/globals.h"
#include "comm/modbusthreadbase.h"
#include "comm/wrapperlibmodbus.h"

#include "benchmodbusserver.h"
#include "benchrounds.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <cstdio>
#include <functional>
#include <thread>

namespace {

constexpr int RunMs = 600;
constexpr int Rounds = 6;
constexpr int Registers = 10;

// Answers function-3 requests carried one per datagram.
class UdpPeer
{
public:
    UdpPeer()
    {
        m_socket = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof address);
        port = boundPort(m_socket);
        m_thread = std::thread([this] { serve(); });
    }
    ~UdpPeer()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_socket);
    }
    uint16_t port = 0;

private:
    void serve()
    {
        while (!m_stop) {
            pollfd p{m_socket, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            uint8_t in[260], out[260] = {};
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            const ssize_t n = recvfrom(m_socket, in, sizeof in, 0, reinterpret_cast<sockaddr *>(&from), &fromLength);
            if (n < 12 || in[7] != 3)
                continue;
            const int count = in[11];
            memcpy(out, in, 4);
            out[5] = uint8_t(3 + 2 * count);
            out[6] = in[6];
            out[7] = 3;
            out[8] = uint8_t(2 * count);
            sendto(m_socket, out, size_t(9 + 2 * count), 0, reinterpret_cast<sockaddr *>(&from), fromLength);
        }
    }

    int m_socket;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Runs transaction for RunMs; returns transactions per second (-1 on a failure).
double rate(const std::function<int()>& transaction)
{
    QElapsedTimer clock;
    clock.start();
    long done = 0;
    while (clock.elapsed() < RunMs) {
        if (transaction() != Registers)
            return -1;
        if (++done % 1000 == 0)
            g_packetQueue.takeAll(); // as the main window's drain timer does
    }
    return done * 1000.0 / double(clock.elapsed());
}

double workerRate(uint16_t port, int mode, int logMode)
{
    WrapperLibModbus master;
    if (master.initNet("127.0.0.1", port, mode, QString(), 0) != 0)
        return -1;
    ModbusThreadBase worker;
    worker.initNet(master.ctx, "127.0.0.1", port, master.mutex);
    uint16_t regs[Registers];
    return rate([&] {
        return worker.readRegisters(1, worker.mutex, worker.ctx, 0, Registers, regs, logMode, 0);
    });
}

double rawRate(uint16_t port)
{
    modbus_t *raw = modbus_new_tcp("127.0.0.1", port);
    modbus_connect(raw);
    modbus_set_slave(raw, 1);
    uint16_t regs[Registers];
    const double result = rate([&] { return modbus_read_registers(raw, 0, Registers, regs); });
    modbus_close(raw);
    modbus_free(raw);
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    BenchModbusServer server(100, 0);
    UdpPeer udpPeer;

    printLoadAverage("before");
    const std::vector<BenchSamples> rates =
        interleavedRounds(Rounds, {[&] { return rawRate(server.port); },
                                   [&] { return workerRate(server.port, 0, 0); },
                                   [&] { return workerRate(server.port, 0, 1); },
                                   [&] { return workerRate(udpPeer.port, 1, 0); }});
    printf("read of %d registers on loopback; %d interleaved rounds of %d ms, tx/s\n", Registers, Rounds, RunMs);
    printFigure("raw libmodbus TCP", rates[0], "tx/s");
    printFigure("readRegisters TCP, plain", rates[1], "tx/s");
    printFigure("readRegisters TCP, frame capture", rates[2], "tx/s");
    printFigure("readRegisters UDP transport", rates[3], "tx/s");
    printRatio("plain / raw", rates[1], rates[0], "(goal >= 0.95)");
    printRatio("frame capture / raw", rates[2], rates[0], "(goal >= 0.85)");
    printRatio("UDP transport / raw TCP", rates[3], rates[0], "(no goal)");
    printLoadAverage("after");
    return 0;
}
