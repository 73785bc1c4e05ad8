#pragma once

#include <QString>

#include <memory>

class SearchNetBoardCardThread;
class WrapperLibModbus;

// One shared network master, kept in g_modbusMasterMap under connection type
// text + address + port joined without separators.
struct ModbusMasterEntry
{
    QString endpoint;
    int port = 0;
    SearchNetBoardCardThread* searchThread = nullptr;
    // Resetting it ends this entry's claim only; the boards' records and the
    // workers keep the master alive until they let go too.
    std::shared_ptr<WrapperLibModbus> master;
};
