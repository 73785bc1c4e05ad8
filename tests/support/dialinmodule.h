#pragma once

#include "peerprocess.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QStringList>

// Runs peers/dialin_peer.py dialling in to a listener of the program (a
// TcpServer on a loopback address), as a module in TCP client mode does.
// Its requests read as the simulator's (ModbusPeer::requests), and fault
// lists reach it through its standard input. Killed by the destructor.
class DialInModule
{
public:
    DialInModule() = default;
    ~DialInModule();
    DialInModule(const DialInModule&) = delete;
    DialInModule& operator=(const DialInModule&) = delete;

    // options: further arguments as the peer takes them (--map zemko63.json);
    // faults: a fault list as the simulator takes it. False when it did not run.
    bool start(const QString& host, int port, const QStringList& options = {}, const QJsonArray& faults = {});
    void stop();
    // Waits for the peer's line telling it has connected.
    bool waitForConnected(int timeoutMs = PeerProcess::StartTimeoutMs);
    // Waits, the event loop running, for the peer to end, as it does when
    // its connection ends.
    bool waitForDisconnected(int timeoutMs = 30000);
    // Replaces the fault list; returns once the peer has taken it.
    bool setFaults(const QJsonArray& faults);
    // Every request so far, oldest first: function, unit, address, count,
    // the values of a write (function 6 as [value]) and t, the milliseconds
    // since the peer started.
    QList<QJsonObject> requests();

private:
    void readOutput();

    PeerProcess process;
    QByteArray output;
    QList<QJsonObject> parsed;
    int acks = 0;
    bool connected = false;
};

// Peer options that make registers from `address` on hold `text` as a module
// holds its names (two characters a register, high byte first): its board
// name from 2000 on, its user id from 2016 on. An empty user id holds
// nothing: the module tells the map's, or none.
QStringList textHolding(int address, const QString& text);
QStringList userIdHolding(const QString& userId);

// One Modbus TCP request frame (MBAP header and PDU) as the simulator logs it.
QJsonObject describeRequestFrame(const QByteArray& frame);
