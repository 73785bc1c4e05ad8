#pragma once

#include <QString>

#include <functional>
#include <memory>

class QObject;
class WrapperLibModbus;

// Where a network master connects to: initNet's arguments.
struct NetMasterTarget
{
    QString address;
    int port = 0;
    int mode = 0; // 0 Modbus TCP, 1 Modbus over UDP
    QString localAddress;
    int localPort = 0;
};

// Connects a new network master off the GUI thread: at an address where no
// host answers, the connect waits out its whole time-out. done then runs in
// the GUI thread with the master, connected, or without ctx and with its
// errorText when the connect failed, handed over as a queued call on the
// application object; it does not run when owner is gone by then or the
// program is ending. A request for an endpoint (its key in
// g_modbusMasterMap) that is being connected starts nothing: it waits for
// that connect, whose target it shares, and its done runs after those of the
// earlier requests, with the same master. GUI thread only.
void openNetMaster(QObject* owner, const QString& endpoint, const NetMasterTarget& target,
                   const std::function<void(const std::shared_ptr<WrapperLibModbus>&)>& done);

// Whether a connect for the endpoint is under way.
bool netMasterOpening(const QString& endpoint);

// Before the program ends: connects not begun are dropped, those under way
// are waited for (each ends within its connect time-out); no result is
// handed over any more.
void endNetMasterOpens();
