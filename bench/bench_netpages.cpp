// Network pages side by side with the plain calls under them, one run.
// 1. Search replies: 100 modules on their own loopback addresses answer one
//    search; time until the search page lists all 100, against the same 100
//    module_info reads with TcpClient and parseJson in a loop. Goal <= 1.2x.
// 2. Dial-in identification: 50 modules dial in at once; time until the TCP
//    server has announced all 50, against the same 100 name reads with
//    RelaySocket exchanges over 50 connections a bare QTcpServer accepted.
//    Goal <= 1.2x.

#include "app/globals.h"
#include "app/uihelper.h"
#include "benchaccepted.h"
#include "benchoffscreen.h"
#include "benchrounds.h"
#include "comm/registries.h"
#include "comm/relaysocket.h"
#include "comm/tcpclient.h"
#include "comm/tcpserver.h"
#include "comm/tcprequest.h"
#include "comm/udpbroadcastwrapper.h"
#include "fakemodule.h"
#include "netconfig/jsoncommand.h"
#include "netconfig/netmoduleinfo.h"
#include "netconfig/netsearchform.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <memory>
#include <vector>

namespace {
constexpr int modules = 100;
constexpr int dialIns = 50;
constexpr int rounds = 5;
// A dial-in round is short and its pace follows where the scheduler puts 50
// connection threads and the peer's: more rounds steady the median.
constexpr int dialInRounds = 11;

void quiet(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type != QtDebugMsg)
        fprintf(stderr, "%s\n", qPrintable(text));
}

qint64 plainModuleInfoReads(const QStringList& addresses)
{
    g_netModuleInfoMap.clear();
    QElapsedTimer timer;
    timer.start();
    for (const QString& ip : addresses) {
        TcpClient client;
        if (!client.connectToServer(ip, 60000))
            qFatal("module %s not reached", qPrintable(ip));
        QByteArray buffer(TcpClient::getInfoLimit + 1, '\0');
        int count = 0;
        client.getInfo(readModuleInfoCommand(), buffer.data(), count);
        parseJson(ip, TcpClient::replyText(buffer, count));
    }
    return timer.elapsed();
}

qint64 searchPageRows(const QStringList& addresses)
{
    g_netModuleInfoMap.clear();
    NetSearchForm page;
    auto* table = page.findChild<QTableView*>("tableView_net_search");
    auto* socket = page.findChild<UdpBroadCastWrapper*>();
    QElapsedTimer timer;
    timer.start();
    for (const QString& ip : addresses)
        emit socket->sigFindBoard("Zemko-62", ip);
    while (table->model()->rowCount() < addresses.size())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const qint64 elapsed = timer.elapsed();
    g_logQueue.takeAll();
    return elapsed;
}

// dialIns connections from the dial-in peer to host:port, all started. They
// tell no user id: modules of one model from one address that tell the same
// one would be one module dialling in again, and take one entry over.
std::unique_ptr<FakeModule> dialInModules(const QString& host, quint16 port)
{
    auto peer = std::make_unique<FakeModule>(QStringList{"dialin", "--connect", host + ":" + QString::number(port),
                                                         "--connections", QString::number(dialIns), "--userid", ""});
    if (!peer->start())
        qFatal("dial-in peer did not start");
    return peer;
}

qint64 serverIdentification(const QString& host, quint16 port)
{
    g_tcpServerBoardMap.clear();
    TcpServer server;
    if (server.startServer(host, port) != 0)
        qFatal("server did not start");
    int found = 0;
    QObject::connect(&server, &TcpServer::sigTCPServerBoardFind, [&] { ++found; });
    QElapsedTimer timer;
    timer.start();
    const std::unique_ptr<FakeModule> peer = dialInModules(host, port);
    while (found < dialIns)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const qint64 elapsed = timer.elapsed();
    server.stopServer();
    g_tcpServerBoardMap.clear();
    g_tcpServerMap.clear();
    return elapsed;
}

qint64 plainNameReads(const QString& host, quint16 port)
{
    QTcpServer server;
    if (!server.listen(QHostAddress(host), port))
        qFatal("bare server did not listen");
    std::vector<std::unique_ptr<RelaySocket>> sockets;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = server.nextPendingConnection())
            sockets.push_back(std::make_unique<RelaySocket>(takeDescriptor(socket)));
    });
    QElapsedTimer timer;
    timer.start();
    const std::unique_ptr<FakeModule> peer = dialInModules(host, port);
    int read = 0;
    while (read < dialIns) {
        while (read < int(sockets.size())) {
            QByteArray reply;
            sockets[size_t(read)]->exchange(tcpRequestFrame(3, 2000, 16), reply, 0, QString());
            sockets[size_t(read)]->exchange(tcpRequestFrame(3, 2016, 16), reply, 0, QString());
            ++read;
        }
        if (read < dialIns)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return timer.elapsed();
}
}

int main(int argc, char** argv)
{
    useOffscreenUnlessChosen();
    QApplication app(argc, argv);
    qInstallMessageHandler(quiet);
    QTemporaryDir dir;
    g_config.setPath(dir.filePath("config.json"));
    UiHelper::setLocalIpv4Source([] { return QStringList{"127.0.0.1"}; });

    QStringList addresses;
    for (int i = 0; i < modules; ++i)
        addresses.append(uniqueLoopbackAddress());
    FakeModule json({"json", "--host", addresses.join(','), "--port", "60000", "--ports", "0:502,1:501,1:503,2:504"});
    if (!json.start())
        qFatal("fake modules did not start");

    printLoadAverage("before");
    const std::vector<BenchSamples> search =
        interleavedRounds(rounds, {[&] { return double(plainModuleInfoReads(addresses)); },
                                   [&] { return double(searchPageRows(addresses)); }});
    printf("search replies, %d modules, %d interleaved rounds:\n", modules, rounds);
    printPair("search page", search[1], "plain reads", search[0], "ms", "(goal <= 1.2)");

    // Every run listens on a port of its own, so no connection of an earlier
    // run can reach it.
    const QString host = uniqueLoopbackAddress();
    quint16 nextPort = 23000;
    const std::vector<BenchSamples> dialIn =
        interleavedRounds(dialInRounds, {[&] { return double(plainNameReads(host, nextPort++)); },
                                   [&] { return double(serverIdentification(host, nextPort++)); }});
    printf("dial-in identification, %d modules, %d interleaved rounds:\n", dialIns, dialInRounds);
    printPair("TcpServer", dialIn[1], "bare server reads", dialIn[0], "ms", "(goal <= 1.2)");
    printLoadAverage("after");
    return 0;
}
