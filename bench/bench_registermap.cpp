// The register-map panels side by side with a baseline, in one run:
// 1. poll cycle: the worker's acquisition passes ("2_1" discrete inputs and
//    "3_1" registers, interval 0, reports drained by the event loop) against
//    a raw loop of the same two reads on a context of its own, same server, run
//    like the worker on a thread of its own while the GUI thread waits in
//    its event loop; goal at least 0.95x. The same loop on the GUI thread is
//    reported beside it;
// 2. GUI cost: one pass's reports and one refresh tick of a Zemko-62 panel
//    acquiring with CSV on (chart replot excluded) against setting the same
//    32 edit texts in a bare widget; goal at most 1.5x;
// 3. auto-upload: 16-word frames pushed over loopback by a writer thread in
//    chunks of one to four frames, taken by the panel (server, framer,
//    edits) against a bare QTcpSocket reader counting frames in the same
//    event loop; goal at least 0.8x;
// 4. the dial-in road: the worker's passes relayed through TcpServer to a
//    module that dialled in, against a raw loop of the same two reads
//    through the connection's master alone (RelaySocket) on a connection of
//    its own that the same module dialled in on; goal at least 0.8x.
// Debug output is discarded in every run.

#include "app/globals.h"
#include "benchdialinmodule.h"
#include "benchevents.h"
#include "benchmodbusserver.h"
#include "benchaccepted.h"
#include "benchoffscreen.h"
#include "benchregisterread.h"
#include "benchrounds.h"
#include "comm/mbapframe.h"
#include "comm/registries.h"
#include "comm/relaysocket.h"
#include "comm/tcpserver.h"
#include "comm/tcprequest.h"
#include "comm/wrapperlibmodbus.h"
#include "panels/registermap/registermapthread.h"
#include "panels/zemko61_62/zemko62.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace {

constexpr int RunMs = 800;
constexpr int Rounds = 5;
// A pass is two loopback round trips, whose time varies round by round with
// where the scheduler puts the threads: more rounds steady the medians.
constexpr int PollRounds = 11;
constexpr int Channels = 16;
// An upload round is a few tenths of a second of loopback bursts, whose
// pace varies with the scheduler as a pass does: long rounds and more of them.
constexpr int UploadFrames = 600000;
constexpr int UploadRounds = 11;

// The raw loop's passes per second on a master of its own, on the calling
// thread or on a thread of its own while this one runs its event loop, as
// the worker's side does.
double rawRate(uint16_t port, bool ownThread)
{
    WrapperLibModbus master;
    if (master.initNet("127.0.0.1", port, 0, QString(), 0) != 0)
        return -1;
    ModbusContext* ctx = master.ctx.get();
    modbus_set_slave(ctx, 1);
    const auto pass = [ctx] {
        uint8_t bits[Channels];
        uint16_t registers[Channels];
        return modbus_read_input_bits(ctx, 0, Channels, bits) == Channels
            && modbus_read_registers(ctx, 0, Channels, registers) == Channels;
    };
    std::atomic<bool> running{true}, failed{false};
    std::atomic<long> passes{0};
    QElapsedTimer clock;
    clock.start();
    if (!ownThread) {
        while (clock.elapsed() < RunMs && pass())
            ++passes;
        return clock.elapsed() < RunMs ? -1 : passes * 1000.0 / double(clock.elapsed());
    }
    std::thread loop([&] {
        while (running) {
            if (!pass()) {
                failed = true;
                return;
            }
            ++passes;
        }
    });
    runEvents(RunMs);
    const double rate = passes * 1000.0 / double(clock.elapsed());
    running = false;
    loop.join();
    return failed ? -1 : rate;
}

uint16_t freeLoopbackPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

std::shared_ptr<RegisterMap> acquisitionMap()
{
    auto map = buildRegisterMap({{"断偶状态", 2, 1, Channels, 1}, {"模拟量采集值", 3, 1, Channels, 0}});
    for (const auto& item : *map)
        item->setReadRequest(1, 1);
    return map;
}

// Passes per second of a set-up worker at interval 0, counted from its
// second pass.
double passRate(RegisterMapThread& worker)
{
    worker.setPollInterval(0);
    emit worker.sigQuerySetup("127.0.0.1", 0, "Zemko-62", 1, 700);
    long reports = 0;
    QObject counter; // in this thread: the reports are taken by its event loop
    QObject::connect(&worker, &RegisterMapThread::sigUpdateBoard, &counter, [&] { ++reports; });
    worker.start();
    runEvents(200);
    reports = 0;
    QElapsedTimer clock;
    clock.start();
    runEvents(RunMs);
    const double elapsed = double(clock.elapsed());
    worker.stop();
    return reports / 2 * 1000.0 / elapsed;
}

// The worker's passes per second on a master of its own.
double workerRate(uint16_t port)
{
    WrapperLibModbus master;
    if (master.initNet("127.0.0.1", port, 0, QString(), 0) != 0)
        return -1;
    RegisterMapThread worker;
    worker.setup(master.ctx, 1, master.mutex, acquisitionMap(), "Zemko-62", "127.0.0.1");
    return passRate(worker);
}

// Fills what a module needs to be taken for a Zemko-62.
void zemko62Image(modbus_mapping_t* map)
{
    const char name[] = "Zemko-62";
    for (int i = 0; i + 1 < int(sizeof name); i += 2)
        map->tab_registers[2000 + i / 2] = uint16_t(name[i] << 8 | name[i + 1]);
    map->tab_input_bits[2] = 1;
}

// Passes per second of the same two reads through the connection's master
// alone (RelaySocket::exchange) on a connection the module dialled in on, in
// this thread, each request sent when the previous reply came.
double connectionMasterPassRate()
{
    QTcpServer listener;
    if (!listener.listen(QHostAddress::LocalHost, 0))
        return -1;
    BenchDialInModule module(listener.serverPort(), 2100, Channels, zemko62Image);
    if (!listener.waitForNewConnection(5000))
        return -1;
    RelaySocket master(takeDescriptor(listener.nextPendingConnection()));
    long passes = 0;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < RunMs) {
        QByteArray reply;
        if (!master.exchange(tcpRequestFrame(2, 0, Channels), reply, 0, QString())
            || !master.exchange(tcpRequestFrame(3, 0, Channels), reply, 0, QString()))
            return -1;
        ++passes;
    }
    return passes * 1000.0 / double(clock.elapsed());
}

// One module dials in to a TcpServer on a free port; passes per second of
// the worker through the relay.
double relayedPassRate()
{
    double rate = -1;
    TcpServer server;
    const uint16_t port = freeLoopbackPort();
    if (server.startServer("127.0.0.1", port) != 0)
        return rate;
    QString clientKey;
    QObject::connect(&server, &TcpServer::sigTCPServerBoardFind,
                     [&](QString, int, QString ip, int remotePort) { clientKey = ip + "_" + QString::number(remotePort); });
    BenchDialInModule module(port, 2100, Channels, zemko62Image);
    QElapsedTimer waited;
    waited.start();
    while (clientKey.isEmpty() && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const QString key = "127.0.0.1_" + QString::number(port);
    const RemoteBoardContext board = g_tcpServerBoardMap.value(key).value(clientKey);
    if (board.connection) {
        RegisterMapThread worker;
        worker.setupRemote(board.relay, 1, acquisitionMap(), "Zemko-62", "127.0.0.1");
        rate = passRate(worker);
    }
    server.stopServer();
    g_tcpServerBoardMap.clear();
    g_tcpServerMap.clear();
    return rate;
}

// Microseconds per call of `step`, over RunMs.
template<typename Step>
double microsecondsPer(Step step)
{
    QElapsedTimer clock;
    clock.start();
    long calls = 0;
    while (clock.elapsed() < RunMs) {
        step(calls);
        ++calls;
    }
    return clock.nsecsElapsed() / 1000.0 / double(calls);
}

// A live thermocouple value: raw words on range K that move every pass, so
// every value text changes as it does on a running module.
quint16 liveRaw(long pass, int channel)
{
    return quint16(pass * 331 + channel * 4099);
}

// The panel with what a benchmark needs that a user cannot do: reads stored
// as its worker stores them.
class BenchZemko62 : public Zemko62
{
public:
    using Zemko62::Zemko62;

    template<typename Value>
    void storeRead(const QString& key, Value value)
    {
        storeBenchRead(item(key), value);
    }
};

double panelTickCost(const QString& folder)
{
    // No record for this address: the panel has no worker, the calls below
    // stand in for its reports.
    BenchZemko62 panel("127.0.0.2", 502, "Zemko-62", "1", nullptr, 0);
    panel.storeRead("3_18", [](int) { return 112; });
    panel.slotOnUpdateBoard(QString(), 1, 18, 3);
    panel.findChild<QLineEdit*>("lineEdit_csv_path")->setText(folder);
    panel.findChild<QCheckBox*>("checkBox_save_csv")->setChecked(true);
    panel.on_pushButton_start_gather_clicked();
    // Clicked as a user does, so every channel shows its value.
    for (QCheckBox* box : panel.findChildren<QCheckBox*>(QRegularExpression("^checkbox_\\d+$")))
        box->click();
    panel.storeRead("2_1", [](int) { return 0; });
    return microsecondsPer([&](long pass) {
        panel.storeRead("3_1", [pass](int n) { return liveRaw(pass, n); });
        panel.slotOnUpdateBoard(QString(), 1, 1, 2);
        panel.slotOnUpdateBoard(QString(), 1, 1, 3);
        panel.slotRefreshValue();
    });
}

// The texts the panel shows, formatted from the same numbers: 16 break
// states, then 16 values on range K.
double bareEditCost()
{
    QWidget bare;
    auto* layout = new QVBoxLayout(&bare);
    QList<QLineEdit*> edits;
    for (int i = 0; i < 2 * Channels; ++i) {
        edits << new QLineEdit(&bare);
        layout->addWidget(edits.last());
    }
    return microsecondsPer([&](long pass) {
        for (int n = 0; n < Channels; ++n)
            edits.at(n)->setText(QString::number(0));
        for (int n = 0; n < Channels; ++n) {
            const float value = float(liveRaw(pass, n)) / 65535.0f * 1340.0f - 40.0f;
            edits.at(Channels + n)->setText(QString::asprintf("%.1f", double(value)));
        }
    });
}

// Pushes UploadFrames frames of 16 words in chunks of one to four frames;
// the last frame carries 0x0001 in every word, the others 0xffff.
void pushFrames(uint16_t port)
{
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return;
    QByteArray frame(2 * Channels, char(0xff));
    int sent = 0;
    while (sent < UploadFrames) {
        const int chunk = std::min(1 + sent % 4, UploadFrames - sent);
        QByteArray bytes = frame.repeated(chunk);
        if (sent + chunk == UploadFrames) {
            for (int w = 0; w < Channels; ++w) {
                bytes[bytes.size() - 2 * Channels + 2 * w] = 0;
                bytes[bytes.size() - 2 * Channels + 2 * w + 1] = 1;
            }
        }
        if (::send(s, bytes.constData(), size_t(bytes.size()), 0) != bytes.size())
            break;
        sent += chunk;
    }
    ::close(s);
}

template<typename Done>
double framesPerSecond(uint16_t port, Done done)
{
    QElapsedTimer clock;
    clock.start();
    std::thread writer([port] { pushFrames(port); });
    while (!done() && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    const double elapsed = double(clock.elapsed());
    writer.join();
    return done() ? UploadFrames * 1000.0 / elapsed : -1;
}

double panelUploadRate(uint16_t modbusPort, uint16_t uploadPort)
{
    auto master = std::make_shared<WrapperLibModbus>();
    if (master->initNet("127.0.0.1", modbusPort, 0, QString(), 0) != 0)
        return -1;
    g_tcpClientBoardMap["127.0.0.1_Zemko-62"].master = master;
    Zemko62 panel("127.0.0.1", modbusPort, "Zemko-62", "1", nullptr, 0);
    panel.setUploadListenAddress("127.0.0.1");
    QLineEdit* count = panel.findChild<QLineEdit*>("lineEdit_register_count");
    while (count->text() != "16")
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    panel.on_pushButton_auto_start_clicked();
    QLineEdit* last = panel.findChild<QLineEdit*>("lineEditvalue_15");
    // Word 1 on range K: the last frame's text.
    const double rate = framesPerSecond(uploadPort, [&] { return last->text() == "-40.0"; });
    g_tcpClientBoardMap.clear();
    return rate;
}

double bareUploadRate(uint16_t uploadPort)
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, uploadPort);
    long bytes = 0;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket* socket = server.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, [&bytes, socket] { bytes += socket->readAll().size(); });
    });
    return framesPerSecond(uploadPort, [&] { return bytes / (2 * Channels) >= UploadFrames; });
}

void discardDebug(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

int main(int argc, char** argv)
{
    useOffscreenUnlessChosen();
    QApplication app(argc, argv);
    qInstallMessageHandler(discardDebug);
    const uint16_t uploadPort = freeLoopbackPort();
    BenchModbusServer server(2100, 0, Channels, [&](modbus_mapping_t* map) {
        for (int i = 0; i < Channels; ++i)
            map->tab_registers[17 + i] = 112;
        map->tab_registers[62] = uploadPort;
        map->tab_registers[66] = Channels;
        map->tab_input_bits[2] = 1;
    });
    QTemporaryDir folder;

    printLoadAverage("before");
    std::printf("%d interleaved rounds of %d ms after one untimed each (poll cycle: %d, auto-upload: %d)\n",
                Rounds, RunMs, PollRounds, UploadRounds);
    std::printf("poll cycle (\"2_1\" + \"3_1\"), passes/s:\n");
    const std::vector<BenchSamples> poll = interleavedRounds(PollRounds, {[&] { return rawRate(server.port, true); },
                                                                       [&] { return workerRate(server.port); },
                                                                       [&] { return rawRate(server.port, false); }});
    printFigure("raw loop on a thread of its own", poll[0], "passes/s");
    printFigure("worker", poll[1], "passes/s");
    printFigure("raw loop on the GUI thread", poll[2], "passes/s");
    printRatio("worker / raw", poll[1], poll[0], "(goal >= 0.95)");

    std::printf("GUI cost of a pass, us:\n");
    const std::vector<BenchSamples> gui =
        interleavedRounds(Rounds, {bareEditCost, [&] { return panelTickCost(folder.path()); }});
    printPair("panel, CSV on", gui[1], "bare edits", gui[0], "us", "(goal <= 1.5)");

    std::printf("auto-upload, %d frames, frames/s:\n", UploadFrames);
    const std::vector<BenchSamples> upload =
        interleavedRounds(UploadRounds, {[&] { return bareUploadRate(uploadPort); },
                                   [&] { return panelUploadRate(server.port, uploadPort); }});
    printPair("panel", upload[1], "bare reader", upload[0], "frames/s", "(goal >= 0.8)");

    std::printf("dial-in road, passes/s:\n");
    const std::vector<BenchSamples> dialIn =
        interleavedRounds(Rounds, {connectionMasterPassRate, relayedPassRate});
    printPair("worker through the relay", dialIn[1], "connection master alone", dialIn[0], "passes/s", "(goal >= 0.8)");
    printLoadAverage("after");
    return 0;
}
