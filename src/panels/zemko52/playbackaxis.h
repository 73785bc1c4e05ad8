#pragma once

// The playback chart's x axis: a window of the last 50 rows played.
namespace PlaybackAxis {

constexpr int WindowRows = 50;

// Tick count of a file's rows, bounded so that a huge file never asks the
// chart for a label per row.
int tickCount(int rows);
// Lower and upper end of the window once the row at playPos was added.
double windowLower(int playPos);
double windowUpper(int playPos);

} // namespace PlaybackAxis
