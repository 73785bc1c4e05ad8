#pragma once

#include <QStringList>

// Threads of this process, as the kernel lists them. These helpers leave out
// the thread and descriptors of a GuiProbe's sampler: they are the test's.
int threadCount();
// The names of the process's threads (at most 15 characters, as the kernel
// keeps them: a QThread takes its class name), but for the pool Qt keeps
// aside and those a display connection starts when it first needs them.
QStringList threadNames();

// Descriptors this process has open, as the kernel lists them.
int descriptorCount();
// Of them, the sockets (connections and listeners).
int socketCount();
// True when this process has no descriptor free (at its RLIMIT_NOFILE).
bool descriptorTableFull();
