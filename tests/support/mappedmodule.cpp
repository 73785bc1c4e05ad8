/*
 * Puts one module, described by a map file, behind one of three roads: a simulated peer over TCP
 * or UDP opened by a libmodbus master and entered in the program's client board table, or the
 * dial-in peer connecting to a TcpServer. The map's unit answers as unit 1, beside the images
 * given to addUnit before start. Request logs come from whichever peer runs, and requestText gives
 * the compact form tests compare. The destructor stops the dial-in peer and clears the program's
 * four global board and server tables, so one test's boards do not reach the next.
 */
#include "mappedmodule.h"

#include "app/globals.h"
#include "comm/wrapperlibmodbus.h"
#include "modulemaps.h"
#include "serverdialin.h"

#include <QLineEdit>
#include <QTcpSocket>
#include <QTest>

MappedModule::MappedModule(const QString& road, const QString& mapFile, const QString& boardName)
    : road(road), boardName(boardName), unit(moduleMap(mapFile))
{
}

MappedModule::~MappedModule()
{
    dialIn.stop();
    g_tcpClientBoardMap.clear();
    g_udpClientBoardMap.clear();
    g_tcpServerMap.clear();
    g_tcpServerBoardMap.clear();
}

void MappedModule::addUnit(int unitId, const QJsonObject& image)
{
    units.insert(QString::number(unitId), image);
}

bool MappedModule::start(const QJsonArray& faults)
{
    if (road == "dial-in")
        return startDialIn();
    // Unit 1 is the map's, replacing any image addUnit gave for 1.
    units.insert("1", unit);
    if (!peer.start(road, units, faults))
        return false;
    master = std::make_shared<WrapperLibModbus>();
    if (openPeerMaster(*master, peer, road) != 0)
        return false;
    enterBoard(boardName);
    return true;
}

void MappedModule::enterBoard(const QString& board)
{
    // The udp road uses the UDP table and every other road the TCP one; the key joins address and
    // board with an underscore.
    NetBoardInfo& record = (road == "udp" ? g_udpClientBoardMap : g_tcpClientBoardMap)[address + "_" + board];
    record.address = address;
    record.port = port();
    record.master = master;
}

int MappedModule::port() const
{
    return peer.port();
}

bool MappedModule::startDialIn()
{
    server = std::make_unique<TcpServer>();
    QStringList options;
    // Each area entry becomes a peer option of a start address and its values: holding
    // {"100":[1,2]} gives --holding 100=1,2, while coil and discrete bits run together, as in 101.
    for (const QString area : {"holding", "coils", "discrete"}) {
        const QJsonObject block = unit.value(area).toObject();
        for (auto entry = block.begin(); entry != block.end(); ++entry) {
            QStringList values;
            for (const QJsonValue& value : entry.value().toArray())
                values << QString::number(value.toInt());
            options << "--" + area << entry.key() + "=" + values.join(area == "holding" ? "," : "");
        }
    }
    // A user id of its own, so that dialling in again gives it its entry back.
    dialInOptions = options + userIdHolding("DTU001");
    ServerDialIn where;
    where.serverPort = dialInPort;
    // On success, `where` carries the server's address and the module's remote address and port.
    if (!dialInToServer(*server, dialIn, dialInOptions, &where))
        return false;
    serverAddress = where.serverAddress;
    remoteAddress = where.remoteAddress;
    remotePort = where.remotePort;
    return true;
}

bool MappedModule::silence()
{
    const QJsonArray faults{QJsonObject{{"kind", "silence"}}};
    return road == "dial-in" ? dialIn.setFaults(faults) : peer.setFaults(faults);
}

void MappedModule::hangUp()
{
    dialIn.stop();
}

bool MappedModule::dialAgain(const QStringList& options)
{
    // The same server and port, with the first dial's options and the new ones.
    if (!dialIn.start(serverAddress, dialInPort, dialInOptions + options))
        return false;
    const QString serverKey = serverAddress + "_" + QString::number(dialInPort);
    // The entry follows the port the module dials from now.
    return QTest::qWaitFor(
        [&] {
            for (const RemoteBoardContext& board : g_tcpServerBoardMap.value(serverKey)) {
                // The module comes back from the same remote address on a new port; the open
                // connection's port replaces the stored one.
                if (board.remoteAddress == remoteAddress && board.connection && board.connection->isOpen()) {
                    remotePort = board.remotePort;
                    return true;
                }
            }
            return false;
        },
        30000);
}

QList<QJsonObject> MappedModule::loggedRequests()
{
    return road == "dial-in" ? dialIn.requests() : peer.requests();
}

QStringList MappedModule::requests(int first)
{
    QStringList texts;
    for (const QJsonObject& request : loggedRequests().mid(first))
        texts << requestText(request);
    return texts;
}

int MappedModule::afterFirstPass(int count)
{
    // Only a warning: the caller still gets count, and a short log shows in the test's own checks.
    if (!QTest::qWaitFor([&] { return loggedRequests().size() >= count; }, 10000))
        qWarning() << "the first pass was not logged:" << loggedRequests().size() << "of" << count << "requests";
    return count;
}

int MappedModule::mark()
{
    constexpr int markerAddress = 60000;
    // -1 without a master, as on the dial-in road, or when syncLog fails; otherwise the peer's log
    // size once it returns.
    if (!master || !peer.syncLog(*master, 1, markerAddress))
        return -1;
    return peer.requests().size();
}

QString requestText(const QJsonObject& r)
{
    // Example: function 3 at address 100 for 2 on unit 1 gives "3@100x2"; function 6 at 10 writing
    // 7 on unit 2 gives "u2 6@10x1: 7".
    QString text = QString("%1@%2x%3").arg(r["function"].toInt()).arg(r["address"].toInt()).arg(r["count"].toInt());
    if (r["unit"].toInt() != 1)
        text.prepend(QString("u%1 ").arg(r["unit"].toInt()));
    if (r["function"].toInt() >= 5) {
        QStringList values;
        for (const QJsonValue& v : r["values"].toArray())
            values << QString::number(v.toInt());
        text += ": " + values.join(' ');
    }
    return text;
}

QString editText(QWidget* panel, const QString& name)
{
    QLineEdit* edit = widget<QLineEdit>(panel, name);
    return edit ? edit->text() : QString();
}

QString joinedValues(const QVector<int>& values, int first, int count)
{
    QStringList texts;
    for (int i = first; i < first + count; ++i)
        texts << QString::number(values.at(i));
    return texts.join(' ');
}

QList<LogEntry> takeLogRows(int level)
{
    QList<LogEntry> rows;
    // Only rows of the given level are returned; rows of other levels taken with them are not.
    for (const LogEntry& entry : g_logQueue.takeAll()) {
        if (entry.kind == level)
            rows << entry;
    }
    return rows;
}
