/*
 * Runs a streaming fake module and a churn of idle connections against one receiver, and scores
 * which numbered frames got through. The stream lives from startModule to stopModule. churn,
 * called in between, marks the highest frame shown so far. deliveredShare then weighs the frames
 * shown above that mark against the count the module reported at stop.
 */
#include "uploadchurn.h"

#include <algorithm>

UploadChurn::UploadChurn(const QString& listen, quint16 port, const QString& moduleAddress, int words)
    : target(listen + ":" + QString::number(port)),
      module({"stream", "--connect", target, "--bind", moduleAddress, "--words", QString::number(words),
              "--interval-ms", "100"})
{
}

bool UploadChurn::startModule()
{
    return module.start();
}

bool UploadChurn::churn(int rate, int seconds)
{
    // With nothing shown yet, the mark is 0 and every frame the module numbers counts as sent
    // during the churn.
    lastBeforeChurn = shown.isEmpty() ? 0 : *std::max_element(shown.cbegin(), shown.cend());
    FakeModule idle({"churn", "--connect", target, "--rate", QString::number(rate), "--count",
                     QString::number(rate * seconds), "--seconds", QString::number(seconds)});
    if (!idle.start())
        return false;
    // The churn ends by itself; the margin only bounds a failure.
    const QStringList done = idle.waitForLine("DONE", seconds * 1000 + 60000).split(' ');
    // The churn's DONE line must carry exactly two counts: the connections it opened and those the
    // receiver closed.
    if (done.size() != 2)
        return false;
    churnOpened = done[0].toInt();
    churnClosedByReceiver = done[1].toInt();
    return true;
}

bool UploadChurn::stopModule()
{
    module.release();
    const QStringList done = module.waitForLine("DONE").split(' ');
    if (done.size() != 2)
        return false;
    framesNumbered = done[0].toInt();
    moduleCloses = done[1].toInt();
    return true;
}

void UploadChurn::frameShown(int number)
{
    shown.insert(number);
}

double UploadChurn::deliveredShare() const
{
    // Example: the module numbered 50 and the mark is 10, so 40 were sent; 30 shown above 10 give
    // 0.75. Before stopModule, framesNumbered is 0 and the share is 0.
    const int sent = framesNumbered - lastBeforeChurn;
    if (sent <= 0)
        return 0;
    const int delivered = int(std::count_if(shown.cbegin(), shown.cend(),
                                            [this](int number) { return number > lastBeforeChurn; }));
    return double(delivered) / sent;
}
