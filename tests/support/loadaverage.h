#pragma once

#include <QString>

// The machine's load average over the last minute, as /proc/loadavg gives
// it, for the figures a test prints beside its time bounds.
QString loadAverage();
