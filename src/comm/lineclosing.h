#pragma once

#include "comm/workerretirement.h"
#include "comm/wrapperlibmodbus.h"

#include <memory>

// Closes a serial port's or a network endpoint's line: its search thread is
// retired first (a transfer under way ends by its own time-out; nothing waits
// for it), then the master is let go. A line or fixed local port that the
// transfer still holds is let go once it ends: a new open of it waits for
// that, off the GUI thread. GUI thread only.
template <typename SearchThread>
void closeLine(SearchThread*& searchThread, std::shared_ptr<WrapperLibModbus>& master)
{
    retireWorker(searchThread);
    searchThread = nullptr;
    master.reset();
}
