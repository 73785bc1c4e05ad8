#pragma once

// The in-process libmodbus TCP slave the benchmarks poll on loopback.

#include <modbus/modbus.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

inline uint16_t boundPort(int socket)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(socket, reinterpret_cast<sockaddr *>(&address), &length);
    return ntohs(address.sin_port);
}

// Serves one connection after another until destroyed, from a map of
// `registers` holding registers, `bits` coils and `inputBits` discrete
// inputs, all zero unless `fill` sets them before serving starts.
class BenchModbusServer
{
public:
    BenchModbusServer(int registers, int bits, int inputBits = 0,
                      const std::function<void(modbus_mapping_t *)>& fill = {})
    {
        m_ctx = modbus_new_tcp("127.0.0.1", 0);
        m_map = modbus_mapping_new(bits, inputBits, registers, 0);
        if (fill)
            fill(m_map);
        m_listen = modbus_tcp_listen(m_ctx, 4);
        port = boundPort(m_listen);
        m_thread = std::thread([this] { serve(); });
    }
    ~BenchModbusServer()
    {
        m_stop = true;
        shutdown(m_listen, SHUT_RDWR);
        m_thread.join();
        ::close(m_listen);
        modbus_mapping_free(m_map);
        modbus_free(m_ctx);
    }
    BenchModbusServer(const BenchModbusServer&) = delete;
    BenchModbusServer& operator=(const BenchModbusServer&) = delete;

    uint16_t port = 0;

private:
    void serve()
    {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            if (modbus_tcp_accept(m_ctx, &m_listen) < 0)
                return;
            uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
            int n;
            while ((n = modbus_receive(m_ctx, query)) > 0)
                modbus_reply(m_ctx, query, n, m_map);
            modbus_close(m_ctx);
        }
    }

    modbus_t *m_ctx;
    modbus_mapping_t *m_map;
    int m_listen;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};
