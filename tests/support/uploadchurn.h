#pragma once

#include "fakemodule.h"

#include <QSet>
#include <QString>

// A module pushing numbered auto-upload frames (fake_module.py stream) to a
// receiver while idle connections come and go there (fake_module.py churn).
// Frame n carries n in its first word, 0 in the others; the first is 1.
class UploadChurn
{
public:
    // The receiver listens at listen:port; the module pushes frames of
    // `words` words every 100 ms from moduleAddress.
    UploadChurn(const QString& listen, quint16 port, const QString& moduleAddress, int words);

    bool startModule();
    // Opens `rate` idle connections a second, each held 200 ms, for `seconds`
    // (fewer when the host cannot keep up); false when the churn did not end.
    bool churn(int rate, int seconds);
    // Ends the module's stream; false when it did not say how it went.
    bool stopModule();

    // Frame `number` of the module reached the receiver.
    void frameShown(int number);
    bool anyShown() const { return !shown.isEmpty(); }
    bool lastShown() const { return shown.contains(framesNumbered); }
    // Of the frames the module numbered from the churn's start on, the share
    // that reached the receiver.
    double deliveredShare() const;

    int framesNumbered = 0;
    // Times the receiver closed the module's connection.
    int moduleCloses = 0;
    int churnOpened = 0;
    // Idle connections the receiver closed before they left.
    int churnClosedByReceiver = 0;

private:
    const QString target;
    FakeModule module;
    QSet<int> shown;
    int lastBeforeChurn = 0;
};
