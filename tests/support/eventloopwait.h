#pragma once

#include <functional>

// Runs an event loop until ready() holds or timeoutMs pass, checking every
// few milliseconds. Unlike QTest's waits it never sleeps outside the loop, so
// the thread only waits in the dispatcher, which GuiProbe does not count.
bool waitInEventLoop(const std::function<bool()>& ready, int timeoutMs);
