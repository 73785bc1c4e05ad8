#pragma once

#include "peerprocess.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// This test program run again, running only `function`, with the environment
// variable `variable` set so that the function knows it runs there: for what
// must not happen to the test program itself (quitting, running out of
// descriptors). Standard output and error come merged and are read as they come.
// The child's temporary files go in a folder of this object's, removed with
// it: a child that is killed or fails never removes its own.
class ChildTest
{
public:
    ChildTest(const char* variable, const QString& function);

    // What follows `text` on the first whole line of output holding it
    // (trimmed); a null string when the child ended first.
    QString waitForLine(const QByteArray& text);
    // Waits for the child's end: true when it ended on its own, with its
    // function passed.
    bool passed(int timeoutMs = 120000);
    const QByteArray& output() const { return text; }

private:
    QTemporaryDir folder;
    PeerProcess child;
    QString function;
    QByteArray text;
};

// Why a test function that runs its part in a child short of descriptors is
// skipped here: in that child itself, and in a sanitized build, whose own
// checks need descriptors the child runs out of. Null where it runs.
const char* descriptorShortageSkip(const char* variable);
