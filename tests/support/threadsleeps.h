#pragma once

#include <QString>

// How often the thread of this name (its OS name, from the QThread's object
// name) went to sleep so far: its voluntary context switches. -1 when the
// process has no such thread.
qint64 sleepsOfThread(const QString& name);
// True while the thread of this name sleeps in a futex wait: a wait condition,
// or a lock that another thread holds.
bool threadWaitsOnFutex(const QString& name);
// True while the thread of this name sleeps in poll(): waiting for a socket.
bool threadWaitsInPoll(const QString& name);
// True while the thread of this name sleeps in read(): waiting for a pipe.
bool threadWaitsInRead(const QString& name);
