#pragma once

#include <QtGlobal>

// Steps the system time as this test program sees it, as an administrator or
// a time service would step it, without touching the machine's clock: the
// wall clock (CLOCK_REALTIME, gettimeofday, time) moves by ms, the monotonic
// clocks do not. Linking this file puts its clock calls in place of the C
// library's for the whole program.
void shiftWallClock(qint64 ms);
void resetWallClock();
