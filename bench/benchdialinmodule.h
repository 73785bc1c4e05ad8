#pragma once

// An in-process module that dials in to a server of the program and answers
// its requests from a libmodbus map on the connection it opened, as a
// module in the field does.

#include <modbus/modbus.h>

#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <thread>

class BenchDialInModule
{
public:
    BenchDialInModule(uint16_t serverPort, int registers, int inputBits,
                      const std::function<void(modbus_mapping_t *)>& fill)
    {
        m_ctx = modbus_new_tcp("127.0.0.1", serverPort);
        m_map = modbus_mapping_new(0, inputBits, registers, 0);
        fill(m_map);
        if (modbus_connect(m_ctx) != 0)
            return;
        m_thread = std::thread([this] {
            uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
            int n;
            while ((n = modbus_receive(m_ctx, query)) > 0)
                modbus_reply(m_ctx, query, n, m_map);
        });
    }
    ~BenchDialInModule()
    {
        if (m_thread.joinable()) {
            shutdown(modbus_get_socket(m_ctx), SHUT_RDWR);
            m_thread.join();
        }
        modbus_close(m_ctx);
        modbus_mapping_free(m_map);
        modbus_free(m_ctx);
    }
    BenchDialInModule(const BenchDialInModule&) = delete;
    BenchDialInModule& operator=(const BenchDialInModule&) = delete;

private:
    modbus_t *m_ctx;
    modbus_mapping_t *m_map;
    std::thread m_thread;
};
