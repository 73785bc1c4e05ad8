/*
 * Builds a Zemko-41 panel against a simulated module on a serial line, on TCP or UDP, or dialled
 * in to a TcpServer, and reports what the module received. startModule chooses the transport and
 * must run before the matching open call. The serial and network opens fill the global port or
 * board entry with the master before constructing the panel. reset, also run by the destructor,
 * tears it all down and empties those maps. The free functions reduce logged requests to
 * (function, address) pairs and value lists, to compare them with the expected start-up reads.
 */
#include "zemko41xharness.h"

#include "comm/registries.h"
#include "comm/tcpserver.h"
#include "comm/wrapperlibmodbus.h"
#include "modulemaps.h"
#include "serverdialin.h"
#include "widgetlookup.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

namespace {
// The server reads the board name and the user id of a module that dials in.
constexpr int identificationReads = 2;
} // namespace

Zemko41XHarness::~Zemko41XHarness()
{
    reset();
}

bool Zemko41XHarness::startModule(const QString& transport, const QJsonArray& faults, bool behaviour)
{
    // Dial-in takes no fault list: a non-empty one fails at once, and nothing is started.
    if (transport == "dial-in")
        return faults.isEmpty() && startDialIn(behaviour);
    peer = std::make_unique<ModbusPeer>();
    QJsonObject unit{{"map", "zemko41x.json"}};
    if (behaviour)
        unit["behaviour"] = "zemko41x";
    // The line addresses unit 7 and the network links unit 1, and the simulator's unit map is
    // keyed by that id.
    const QString id = transport == "rtu" ? QString::number(zemko41xUnit) : "1";
    if (!peer->start(transport, QJsonObject{{id, unit}}, faults))
        return false;
    master = std::make_shared<WrapperLibModbus>();
    return openPeerMaster(*master, *peer, transport, zemko41xResponseTimeoutMs) == 0;
}

void Zemko41XHarness::openSerialPanel(const QString& slaveText)
{
    g_netSerialPortMap[zemko41xPortName].portName = zemko41xPortName;
    g_netSerialPortMap[zemko41xPortName].master = master;
    panel = std::make_unique<Zemko41X>(zemko41xPortName, slaveText, "Zemko-41", nullptr);
}

void Zemko41XHarness::openNetPanel(const QString& transport)
{
    // The link is registered under address_model in the TCP or UDP client map, matching the
    // panel's arguments; the last argument is 0 for tcp and 1 otherwise.
    QMap<QString, NetBoardInfo>& boards = transport == "tcp" ? g_tcpClientBoardMap : g_udpClientBoardMap;
    NetBoardInfo& board = boards["127.0.0.1_Zemko-41"];
    board.address = "127.0.0.1";
    board.port = peer->port();
    board.master = master;
    panel = std::make_unique<Zemko41X>("127.0.0.1", int(peer->port()), "Zemko-41", "1", nullptr,
                                       transport == "tcp" ? 0 : 1);
}

bool Zemko41XHarness::startDialIn(bool behaviour)
{
    server = std::make_unique<TcpServer>();
    dialIn = std::make_unique<DialInModule>();
    QStringList options{"--map", "zemko41x.json"};
    if (behaviour)
        options << "--behaviour" << "zemko41x";
    return dialInToServer(*server, *dialIn, options, &dialledIn);
}

void Zemko41XHarness::openDialInPanel()
{
    // The panel takes the server's and the remote module's endpoints from the dial-in, with type
    // 2.
    panel = std::make_unique<Zemko41X>(dialledIn.serverAddress, dialledIn.serverPort, dialledIn.remoteAddress,
                                       dialledIn.remotePort, "Zemko-41", "1", nullptr, 2);
}

QList<QJsonObject> Zemko41XHarness::requests()
{
    if (peer)
        return peer->requests();
    // Dropping the server's two identification reads lines the list up with the peer transports.
    // With neither transport started, the list is empty.
    return dialIn ? dialIn->requests().mid(identificationReads) : QList<QJsonObject>();
}

bool Zemko41XHarness::waitForStartUpReads()
{
    // Each wait has its own limit, so the whole can take twice zemko41xTrafficWaitMs. The second
    // wait checks that the panel has applied the reads, not just that they were served.
    return QTest::qWaitFor([this] { return requests().size() >= zemko41xStartUpReads().size(); },
                           zemko41xTrafficWaitMs)
           && QTest::qWaitFor([this] { return text("lineEdit_dead_area_set") == "3.0"; }, zemko41xTrafficWaitMs);
}

void Zemko41XHarness::reset()
{
    // The panel is released first, while the master and simulator it used still exist.
    panel.reset();
    master.reset();
    peer.reset();
    dialIn.reset();
    server.reset();
    g_netSerialPortMap.clear();
    g_netSerialBoardMap.clear();
    g_tcpClientBoardMap.clear();
    g_udpClientBoardMap.clear();
    g_tcpServerBoardMap.clear();
    g_tcpServerMap.clear();
}

QString Zemko41XHarness::text(const char* edit) const
{
    return childWidget<QLineEdit>(*panel, edit)->text();
}

void Zemko41XHarness::setText(const char* edit, const QString& text)
{
    childWidget<QLineEdit>(*panel, edit)->setText(text);
}

void Zemko41XHarness::click(const char* button)
{
    childWidget<QAbstractButton>(*panel, button)->click();
}

void Zemko41XHarness::selectChannel(int channel)
{
    childWidget<QComboBox>(*panel, "comboBox_channel_num")->setCurrentText(QString::number(channel));
}

const QList<QPair<int, int>>& zemko41xStartUpReads()
{
    static const QList<QPair<int, int>> reads{
        {1, 36},  {1, 48},  {3, 12},  {3, 212}, {3, 224}, {3, 236}, {3, 248}, {3, 260},
        {3, 440}, {3, 284}, {3, 296}, {3, 308}, {3, 320}, {3, 452}, {3, 356}, {3, 368},
        {3, 380}, {3, 514}, {3, 513}, {3, 344}, {3, 392}, {3, 404}, {3, 416}, {3, 428}};
    return reads;
}

QList<QPair<int, int>> requestsOf(const QList<QJsonObject>& requests)
{
    QList<QPair<int, int>> list;
    for (const QJsonObject& request : requests)
        list << qMakePair(request["function"].toInt(), request["address"].toInt());
    return list;
}

QVector<int> valuesOf(const QJsonObject& request, const char* member)
{
    QVector<int> values;
    for (const QJsonValue& value : request[member].toArray())
        values << value.toInt();
    return values;
}

QJsonObject lastRequest(const QList<QJsonObject>& requests, int function, int address)
{
    // Searching from the end returns the latest of repeated requests.
    for (auto it = requests.rbegin(); it != requests.rend(); ++it)
        if ((*it)["function"].toInt() == function && (*it)["address"].toInt() == address)
            return *it;
    return {};
}

QJsonObject lastRequest(ModbusPeer& peer, int function, int address)
{
    return lastRequest(peer.requests(), function, address);
}

QVector<int> zemko41xMapWords(int address, int count)
{
    // Takes the holding area up to address+count, then cuts out the wanted words; address 10 with
    // count 4 gives words 10 to 13.
    return mapArea(moduleMap("zemko41x.json"), "holding", address + count).mid(address, count);
}
