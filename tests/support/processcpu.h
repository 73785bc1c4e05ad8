#pragma once

// The share of one core that this process used (user and system time) while
// the event loop ran for `spanMs`: the measured span, not a wait for an event.
double cpuShareOver(int spanMs);
