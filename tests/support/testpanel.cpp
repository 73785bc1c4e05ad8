/*
 * Provides a test module panel whose worker polls two registers in a background loop, counting
 * successful and failed reads. Each constructor records its arguments as text and looks up the
 * master or relay that the program registered for that board. startWorker then starts the thread
 * only if the worker's running flag is set by that point. The destructor deletes the worker, whose
 * own destructor stops the loop. The static counters alive and liveLoops let tests check that
 * panels and their loops go away.
 */
#include "testpanel.h"

#include "comm/registries.h"
#include "comm/remoterelay.h"
#include "comm/wrapperlibmodbus.h"
#include "mainwindow/panelopeners.h"

std::atomic<int> TestPanelWorker::liveLoops{0};
int TestPanel::alive = 0;

TestPanelWorker::~TestPanelWorker()
{
    stop();
}

void TestPanelWorker::run()
{
    ++liveLoops;
    quint16 values[2] = {};
    while (running) {
        // With a relay, the read goes through relayReadRegisters and the running flag is passed
        // along. Without one, it uses the shared master context and its mutex.
        const int result = relay ? relayReadRegisters(*relay, 0, 2, values, RelayCall{0, QString(), &running})
                                 : readRegisters(slaveId, mutex, ctx, 0, 2, values, 0, 0);
        // Only a result of 2, both registers read, counts as a read; any other result, including
        // an error, counts as a failure.
        ++(result == 2 ? reads : failures);
        // A false from sleepFor ends the loop at once, without waiting for running to be checked
        // again.
        if (!sleepFor(100))
            break;
    }
    --liveLoops;
}

TestPanel::TestPanel(QString portName, QString slaveText, QString boardType, QWidget *parent)
    : QWidget(parent)
    , arguments{portName, slaveText, boardType}
{
    ++alive;
    worker = new TestPanelWorker;
    // Every port is listed in both trees; the one whose line is open serves.
    const SerialPortConfig *port = nullptr;
    // The first registry holding a record for this port that has a master wins. Without one,
    // initSerial is never called for this worker.
    for (const QMap<QString, SerialPortConfig> *ports : {&g_comPortMap, &g_netSerialPortMap}) {
        const auto found = ports->constFind(portName);
        if (!port && found != ports->constEnd() && found->master)
            port = &found.value();
    }
    if (port)
        worker->initSerial(port->master->ctx, portName, slaveText.toInt(), port->master->mutex);
    startWorker();
}

TestPanel::TestPanel(QString address, int port, QString boardName, QString slaveText, QWidget *parent, int netType)
    : QWidget(parent)
    , arguments{address, QString::number(port), boardName, slaveText, QString::number(netType)}
{
    ++alive;
    worker = new TestPanelWorker;
    const auto& boards = netType == 1 ? g_udpClientBoardMap : g_tcpClientBoardMap;
    const NetBoardInfo board = boards.value(address + "_" + boardName);
    if (board.master)
        worker->initNet(board.master->ctx, address, port, board.master->mutex);
    // The slave id is set even when no master was found.
    worker->slaveId = slaveText.toInt();
    startWorker();
}

TestPanel::TestPanel(QString serverAddress, int serverPort, QString remoteAddress, int remotePort,
                     QString boardName, QString slaveText, QWidget *parent, int netType)
    : QWidget(parent)
    , arguments{serverAddress, QString::number(serverPort), remoteAddress, QString::number(remotePort),
                boardName, slaveText, QString::number(netType)}
{
    ++alive;
    worker = new TestPanelWorker;
    // This is a nested lookup: first the server key "address_port", then the client key
    // "remoteAddress_remotePort". Any missing level yields a default-constructed record.
    const QString clientKey = remoteAddress + "_" + QString::number(remotePort);
    worker->relay = g_tcpServerBoardMap.value(serverAddress + "_" + QString::number(serverPort))
                        .value(clientKey)
                        .relay;
    // running is set here directly, so this worker always starts, whether or not a relay was
    // found.
    worker->running = true;
    startWorker();
}

void TestPanel::addRows()
{
    // Registers TestPanel under "Probe-1" on each network branch; the 0 and 1 are the netType that
    // selects the TCP or UDP map in the constructor.
    PanelOpeners::add(PanelBranch::TcpClient, "Probe-1", PanelOpeners::network<TestPanel>(0));
    PanelOpeners::add(PanelBranch::UdpClient, "Probe-1", PanelOpeners::network<TestPanel>(1));
    PanelOpeners::add(PanelBranch::TcpServer, "Probe-1", PanelOpeners::remote<TestPanel>());
    PanelOpeners::add(PanelBranch::NetSerial, "Probe-1", PanelOpeners::serial<TestPanel>());
    PanelOpeners::add(PanelBranch::SerialTree, "0021", PanelOpeners::serial<TestPanel>());
}

TestPanel::~TestPanel()
{
    delete worker;
    --alive;
}

void TestPanel::startWorker()
{
    if (worker->running)
        worker->start();
}
