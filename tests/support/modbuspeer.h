#pragma once

#include "peerprocess.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTemporaryDir>

class WrapperLibModbus;

// Runs the module simulator (peers/modbus_sim.py on Debian's pymodbus) as a
// Modbus TCP, UDP or RTU slave on loopback or a socat pty pair, and reads the
// requests it logs. Everything it starts is killed by its destructor.
class ModbusPeer
{
public:
    // Only bounds a failure: the simulator answers within it with every core busy.
    static constexpr int AnswerTimeoutMs = 30000;

    ModbusPeer() = default;
    ~ModbusPeer();
    ModbusPeer(const ModbusPeer&) = delete;
    ModbusPeer& operator=(const ModbusPeer&) = delete;

    // units: {"1": {"map": "zemko62.json", "holding": {"128": [..]}, "coils": {...}, "discrete": {...}}};
    // faults: as the simulator takes them; host: the loopback address a TCP or
    // UDP simulator serves on (127.0.0.1 when empty). Returns false when it
    // did not come up.
    bool start(const QString& transport, const QJsonObject& units, const QJsonArray& faults = {},
               const QString& host = QString());
    // Before start: ids of other devices on the line, which refuse every
    // request with an exception at once; their requests are logged too.
    void setRefusingUnits(const QList<int>& units) { m_refusing = units; }
    void stop();
    // Only the pty pair, for tests of the line itself.
    bool startPtyPair();
    // Ends the pty pair alone: the line vanishes under whoever holds it.
    void endSocat();

    // Replace the fault list, or set values ({"1": {"holding": {"128": [1, 2]}}});
    // each returns once the simulator has taken it.
    bool setFaults(const QJsonArray& faults);
    bool setValues(const QJsonObject& units);
    // TCP: the module hangs up (resets every connection, then answers no
    // connect: its SYN goes unanswered, as with a module gone from the
    // network), or answers connects again.
    bool setHungUp(bool hungUp);
    // TCP: the connect tries left unanswered so far (a connect that waits
    // counts once for each SYN it sent); -1 when the simulator did not tell.
    int unansweredConnects();
    // The replies a "held" fault keeps back go out now, late.
    bool releaseHeldReplies();

    quint16 port() const { return m_port; }
    QString host() const { return m_host; }
    // RTU: the pty end the master opens (an absolute path).
    QString masterDevice() const;
    // Every request the simulator has logged so far, oldest first.
    QList<QJsonObject> requests();
    // Reads register `address` of `unit` through `master` and waits until the
    // simulator's log shows that read: every request sent before it is then
    // in requests() too. False when the marker did not show.
    bool syncLog(WrapperLibModbus& master, int unit, int address);

    // A port on host ("tcp" or "udp") that nothing holds at this moment.
    static quint16 freeLoopbackPort(const QString& transport, const QString& host);

private:
    bool startSimulator(const QJsonObject& config);
    bool control(const QJsonObject& command);
    void readOutput();

    QTemporaryDir m_dir;
    PeerProcess m_socat;
    PeerProcess m_sim;
    quint16 m_port = 0;
    QString m_host = "127.0.0.1";
    int m_acks = 0;
    int m_unansweredConnects = -1;
    QByteArray m_output;
    QList<QJsonObject> m_requests;
    QList<int> m_refusing;
};

// The ids of [first, last] that are not keys of `units`: the other devices on
// a swept line, so that every address answers at once.
QList<int> otherUnits(const QJsonObject& units, int first = 1, int last = 255);
// The unit id of each request, in order.
QList<int> unitsOf(const QList<QJsonObject>& requests);
// Waits (up to waitMs) until the requests logged from index `from` on cover
// spanMs of the simulator's clock, and gives those inside that span: a
// worker's pace judged by the peer's clock, which a loaded machine can only
// slow. Empty when the log did not get that far.
QList<QJsonObject> requestsOverSpan(ModbusPeer& peer, int from, int spanMs, int waitMs);

// Opens master on the peer as the program would (RTU: 9600 8N1 on the pty)
// with the given response time-out, by default one the simulator meets on a
// loaded machine; 0 or -1 as the init returns.
int openPeerMaster(WrapperLibModbus& master, const ModbusPeer& peer, const QString& transport,
                   int timeoutMs = 1000);
