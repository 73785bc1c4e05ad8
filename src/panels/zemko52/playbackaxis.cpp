/*
 * Sizes the playback x axis: playPos 10 shows 0 to 50; playPos 80 shows 31 to 80.
 */
#include "panels/zemko52/playbackaxis.h"

#include <QtGlobal>

namespace PlaybackAxis {

int tickCount(int rows)
{
    return qBound(1, rows, WindowRows);
}

double windowLower(int playPos)
{
    return playPos < WindowRows ? 0 : playPos - (WindowRows - 1);
}

double windowUpper(int playPos)
{
    return playPos < WindowRows ? WindowRows : playPos;
}

} // namespace PlaybackAxis
