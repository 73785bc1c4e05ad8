/*
 * Runs the Python module simulator and, for RTU, a socat pty pair in a temporary directory, then
 * follows the simulator through its standard output. startSimulator writes the configuration to
 * sim.json and waits for a READY line. After that, readOutput turns each output line into a logged
 * request, an acknowledgement count or a connect count. Control commands go to the simulator's
 * standard input as one compact JSON line each. Each call waits until the acknowledgement count
 * passes the value it had before the command was sent.
 */
#include "modbuspeer.h"

#include "comm/lockedtransaction.h"
#include "comm/wrapperlibmodbus.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTest>
#include <QThread>
#include <QUdpSocket>

namespace {

// Kills only a process that still runs, and waits up to 3 s so it is reaped before the caller goes
// on.
void killAndReap(QProcess& process)
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(3000);
    }
}

} // namespace

ModbusPeer::~ModbusPeer()
{
    stop();
}

void ModbusPeer::stop()
{
    killAndReap(m_sim);
    killAndReap(m_socat);
}

QString ModbusPeer::masterDevice() const
{
    return m_dir.filePath("master");
}

// Binding port 0 lets the system choose a port; the socket closes when this returns, so the port
// is free only at that moment.
quint16 ModbusPeer::freeLoopbackPort(const QString& transport, const QString& host)
{
    if (transport == "udp") {
        QUdpSocket socket;
        socket.bind(QHostAddress(host), 0);
        return socket.localPort();
    }
    QTcpServer server;
    server.listen(QHostAddress(host), 0);
    return server.serverPort();
}

void ModbusPeer::endSocat()
{
    killAndReap(m_socat);
}

// Both links appear only some time after socat starts, so their existence is polled every 10 ms
// until the start time-out.
bool ModbusPeer::startPtyPair()
{
    if (!m_dir.isValid())
        return false;
    m_socat.setStandardErrorFile(QProcess::nullDevice());
    m_socat.start("socat", {"pty,raw,echo=0,link=" + m_dir.filePath("master"),
                            "pty,raw,echo=0,link=" + m_dir.filePath("peer")});
    if (!m_socat.waitForStarted(PeerProcess::StartTimeoutMs)) {
        qWarning() << "socat did not start:" << m_socat.errorString();
        return false;
    }
    const QDeadlineTimer deadline(PeerProcess::StartTimeoutMs);
    while (!deadline.hasExpired()) {
        if (QFile::exists(m_dir.filePath("master")) && QFile::exists(m_dir.filePath("peer")))
            return true;
        QThread::msleep(10);
    }
    qWarning() << "socat made no pty pair; running:" << (m_socat.state() == QProcess::Running);
    return false;
}

bool ModbusPeer::startSimulator(const QJsonObject& config)
{
    QFile file(m_dir.filePath("sim.json"));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(config).toJson());
    file.close();
    // A fresh simulator starts a fresh log, so output, requests and acknowledgements of any
    // earlier run are dropped.
    m_output.clear();
    m_requests.clear();
    m_acks = 0;
    m_sim.setStandardErrorFile(m_dir.filePath("sim.log"));
    m_sim.start("/usr/bin/python3", {QString(TEST_PEERS_DIR) + "/modbus_sim.py", file.fileName()});
    const QDeadlineTimer deadline(PeerProcess::StartTimeoutMs);
    while (!deadline.hasExpired() && m_sim.state() != QProcess::NotRunning) {
        // The wait is kept at least 1 ms, since 0 would return at once and -1 would wait without
        // end.
        m_sim.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        m_output += m_sim.readAllStandardOutput();
        const int ready = m_output.indexOf("READY\n");
        if (ready >= 0) {
            // ready + 6 also drops the six bytes of "READY\n"; anything after it stays for
            // readOutput.
            m_output.remove(0, ready + 6);
            return true;
        }
    }
    // What the simulator said, for the test's log: it did not come up.
    qWarning() << "simulator not ready; running:" << (m_sim.state() == QProcess::Running)
               << "exit code:" << m_sim.exitCode();
    killAndReap(m_sim);
    QFile log(m_dir.filePath("sim.log"));
    if (log.open(QIODevice::ReadOnly))
        qWarning().noquote() << log.readAll();
    return false;
}

bool ModbusPeer::start(const QString& transport, const QJsonObject& units, const QJsonArray& faults,
                       const QString& host)
{
    if (!host.isEmpty())
        m_host = host;
    if (!m_dir.isValid())
        return false;
    QJsonObject config{{"transport", transport}, {"units", units}, {"faults", faults}};
    QJsonArray refusing;
    for (int unit : m_refusing)
        refusing.append(unit);
    config["refusing"] = refusing;
    if (transport == "rtu") {
        // The simulator serves on the peer end; the master opens the master end.
        config["device"] = m_dir.filePath("peer");
        return startPtyPair() && startSimulator(config);
    }
    // The port is chosen free here and handed over; should another program
    // take it in between, the next try picks another.
    for (int attempt = 0; attempt < 3; ++attempt) {
        m_port = freeLoopbackPort(transport, m_host);
        config["host"] = m_host;
        config["port"] = m_port;
        if (startSimulator(config))
            return true;
    }
    return false;
}

// A trailing part without a newline stays in m_output until a later read completes it; lines of
// any other kind are ignored.
void ModbusPeer::readOutput()
{
    m_output += m_sim.readAllStandardOutput();
    int end;
    while ((end = m_output.indexOf('\n')) >= 0) {
        const QByteArray line = m_output.left(end);
        m_output.remove(0, end + 1);
        // mid(4) skips "REQ " and mid(11) skips "UNANSWERED ".
        if (line.startsWith("REQ "))
            m_requests.append(QJsonDocument::fromJson(line.mid(4)).object());
        else if (line == "ACK")
            ++m_acks;
        else if (line.startsWith("UNANSWERED "))
            m_unansweredConnects = line.mid(11).toInt();
    }
}

QList<QJsonObject> ModbusPeer::requests()
{
    readOutput();
    return m_requests;
}

bool ModbusPeer::syncLog(WrapperLibModbus& master, int unit, int address)
{
    quint16 ignored = 0;
    // The read's own result is ignored; only its appearance in the simulator's log counts.
    lockedTransaction(master.ctx, master.mutex, unit, 0,
                      [&](ModbusContext* c) { return modbus_read_registers(c, address, 1, &ignored); });
    // Requests already parsed lie before the marker, so the search starts after them.
    const int from = m_requests.size();
    return QTest::qWaitFor(
        [&] {
            const QList<QJsonObject> all = requests();
            for (int i = from; i < all.size(); ++i)
                if (all[i]["unit"].toInt() == unit && all[i]["address"].toInt() == address)
                    return true;
            return false;
        },
        AnswerTimeoutMs);
}

bool ModbusPeer::control(const QJsonObject& command)
{
    readOutput();
    // Output is read first so acknowledgements already sent are counted and cannot be taken for
    // this command's.
    const int wanted = m_acks + 1;
    m_sim.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
    const QDeadlineTimer deadline(AnswerTimeoutMs);
    while (m_acks < wanted && !deadline.hasExpired() && m_sim.state() == QProcess::Running) {
        m_sim.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        readOutput();
    }
    return m_acks >= wanted;
}

bool ModbusPeer::setFaults(const QJsonArray& faults)
{
    return control({{"faults", faults}});
}

bool ModbusPeer::setValues(const QJsonObject& units)
{
    return control({{"set", units}});
}

bool ModbusPeer::setHungUp(bool hungUp)
{
    return control({{"hang_up", hungUp}});
}

bool ModbusPeer::releaseHeldReplies()
{
    return control({{"release_held", true}});
}

int ModbusPeer::unansweredConnects()
{
    // Reset so that a reply without an UNANSWERED line gives -1 rather than an older count.
    m_unansweredConnects = -1;
    return control({{"unanswered_connects", true}}) ? m_unansweredConnects : -1;
}

int openPeerMaster(WrapperLibModbus& master, const ModbusPeer& peer, const QString& transport,
                   int timeoutMs)
{
    if (transport == "rtu")
        return master.initRtu(peer.masterDevice(), 9600, 'N', 8, 1, timeoutMs);
    // A failed init gives -1; otherwise the result of setting the time-out is returned.
    if (master.initNet(peer.host(), peer.port(), transport == "udp" ? 1 : 0, QString(), 0) != 0)
        return -1;
    return master.setTimeout(timeoutMs);
}

// For example, units with keys "1" and "3", first 1, last 4, give [2, 4].
QList<int> otherUnits(const QJsonObject& units, int first, int last)
{
    QList<int> others;
    for (int unit = first; unit <= last; ++unit)
        if (!units.contains(QString::number(unit)))
            others << unit;
    return others;
}

QList<int> unitsOf(const QList<QJsonObject>& requests)
{
    QList<int> units;
    for (const QJsonObject& request : requests)
        units << request["unit"].toInt();
    return units;
}

QList<QJsonObject> requestsOverSpan(ModbusPeer& peer, int from, int spanMs, int waitMs)
{
    QList<QJsonObject> logged;
    const auto covered = [&] {
        logged = peer.requests().mid(from);
        // Needs at least two entries; "t" is the simulator's timestamp.
        return logged.size() > 1 && logged.last()["t"].toInt() - logged.first()["t"].toInt() >= spanMs;
    };
    if (!QTest::qWaitFor(covered, waitMs))
        return {};
    // Example: t values 100, 150, 260 and 310 with spanMs 200 are covered (310 - 100 = 210); end
    // is 300, so 310 is dropped and three remain.
    const int end = logged.first()["t"].toInt() + spanMs;
    while (!logged.isEmpty() && logged.last()["t"].toInt() >= end)
        logged.removeLast();
    return logged;
}
