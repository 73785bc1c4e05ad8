#pragma once

#include "dialinmodule.h"
#include "modbuspeer.h"
#include "panels/zemko41x/zemko41x.h"
#include "serverdialin.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QVector>

#include <memory>

class TcpServer;
class WrapperLibModbus;

// The response time-out of the harness's line or link, as the panel sets on
// a link: the simulator behind socat answers a line in milliseconds on a
// quiet machine, and may take hundreds with every core busy.
constexpr int zemko41xResponseTimeoutMs = 2900;
// The most a test waits for the module's traffic, up to a set's batch of
// twenty-odd transactions: a few seconds on a quiet machine, on a 9600-baud
// line with its pause, and many times that with every core busy.
constexpr int zemko41xTrafficWaitMs = 60000;

// A Zemko-41 panel on a serial line or a network link against the module
// simulator holding tests/peers/maps/zemko41x.json (unit 7 on the line, 1 on
// the network), or dialled in: dialin_peer.py serving that map connects to a
// TcpServer on a loopback address of its own.
class Zemko41XHarness
{
public:
    ~Zemko41XHarness();

    // transport "rtu", "tcp", "udp" or "dial-in" (no faults there).
    // behaviour: the measured values advance and the initialise command
    // restores the parameters (tests/peers/behaviours/zemko41x.py).
    bool startModule(const QString& transport, const QJsonArray& faults = {}, bool behaviour = false);
    void openSerialPanel(const QString& slaveText = "007");
    void openNetPanel(const QString& transport);
    // The panel of the dialled-in module.
    void openDialInPanel();
    // What the module received, in the simulator's log form (the dialled-in
    // module's without "served" and without the server's reads of the board
    // name and user id).
    QList<QJsonObject> requests();
    // Until the start-up reads were served and the last of them (the dead
    // zones) reached the parameter page.
    bool waitForStartUpReads();
    // Deletes the panel, the master and the simulator and empties the registries.
    void reset();

    QString text(const char* edit) const;
    void setText(const char* edit, const QString& text);
    void click(const char* button);
    void selectChannel(int channel);

    std::unique_ptr<ModbusPeer> peer;
    std::shared_ptr<WrapperLibModbus> master;
    std::unique_ptr<Zemko41X> panel;

private:
    bool startDialIn(bool behaviour);

    std::unique_ptr<TcpServer> server;
    std::unique_ptr<DialInModule> dialIn;
    ServerDialIn dialledIn;
};

constexpr int zemko41xUnit = 7;
const char* const zemko41xPortName = "ttyZEMKO";

// The 24 start-up reads as (function, address), in the order of a pass.
const QList<QPair<int, int>>& zemko41xStartUpReads();
QList<QPair<int, int>> requestsOf(const QList<QJsonObject>& requests);
QVector<int> valuesOf(const QJsonObject& request, const char* member = "values");
// The last request (function, address) of the list, or an empty object.
QJsonObject lastRequest(const QList<QJsonObject>& requests, int function, int address);
// The last request (function, address) the simulator logged, or an empty object.
QJsonObject lastRequest(ModbusPeer& peer, int function, int address);
// Words of the controller's map from address on.
QVector<int> zemko41xMapWords(int address, int count);
