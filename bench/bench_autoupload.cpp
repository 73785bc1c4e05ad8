// Auto-upload receiver under connection churn: a module pushes a frame every
// 100 ms while idle connections come at 1000 a second for 10 s, each held
// 200 ms. Per round: the share of the module's frames from the churn's start
// on that reached the receiver, and how often its connection was closed.
// Goal: every frame but a few, and no close.

#include "benchrounds.h"
#include "comm/autouploadtcpserver.h"
#include "eventloopwait.h"
#include "uploadchurn.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

namespace {
constexpr int rounds = 5;
constexpr int churnRate = 1000;
constexpr int churnSeconds = 10;
constexpr quint16 uploadPort = 40124;

void churnRound(BenchSamples& sharePercent, BenchSamples& closes)
{
    // A listening address of its own: no connection of an earlier round reaches it.
    const QString listen = uniqueLoopbackAddress();
    AutoUpLoadTcpServer server;
    server.setFrameLayout(0, 1);
    if (server.startServer(listen, uploadPort) != 0)
        qFatal("the receiver did not start on %s", qPrintable(listen));
    UploadChurn churn(listen, uploadPort, "127.0.0.1", 1);
    QObject::connect(&server, &AutoUpLoadTcpServer::signal_on_frame,
                     [&](int, const QVector<quint16>& values) { churn.frameShown(values.value(0)); });
    if (!churn.startModule() || !waitInEventLoop([&] { return churn.anyShown(); }, 30000))
        qFatal("the module's first frame did not come");
    if (!churn.churn(churnRate, churnSeconds) || !churn.stopModule())
        qFatal("the churn or the module did not end");
    waitInEventLoop([&] { return churn.lastShown(); }, 2000);
    std::printf("    round: %d frames, %.1f %% delivered, %d closes; %d idle connections, %d closed by the receiver\n",
                churn.framesNumbered, churn.deliveredShare() * 100, churn.moduleCloses, churn.churnOpened,
                churn.churnClosedByReceiver);
    sharePercent.values.push_back(churn.deliveredShare() * 100);
    closes.values.push_back(churn.moduleCloses);
}
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    printLoadAverage("before");
    std::printf("streaming module under a churn of %d idle connections a second for %d s:\n", churnRate,
                churnSeconds);
    BenchSamples share, closes;
    for (int i = 0; i < rounds; ++i)
        churnRound(share, closes);
    printFigure("module's frames delivered", share, "%");
    printFigure("module's connection closed", closes, "times");
    printLoadAverage("after");
    return EXIT_SUCCESS;
}
