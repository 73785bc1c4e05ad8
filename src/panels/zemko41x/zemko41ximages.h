#pragma once

#include "panels/zemko41x/zemko41xpasstable.h"

#include <QMutex>

// The raw words and coils of one controller, shared by its panel (GUI thread)
// and its worker. Whoever touches a member holds `lock`: the worker reads
// into a buffer of its own and copies in after success, and copies a block
// out before it writes it, so a frame never mixes old and new words.
struct Zemko41XImages
{
    QMutex lock;
    quint16 measuredValues[12] = {};
    quint16 outputValues[12] = {};
    quint8 coilImage[60] = {}; // states, breaks, alarms, control, self-tuning
    quint16 paramImage[256] = {};
    int pollInterval = 500;
    // Per item: a read succeeded since the panel opened; whole-block writes
    // of an item never read would send words the module never had.
    bool readOnce[zemko41xItemCount] = {};
    // Per item: the panel stored entries that no write has taken yet; a read
    // must neither overtake that write nor overwrite the entries.
    bool stored[zemko41xItemCount] = {};

    // A copy of the four images, taken under the lock, for the display.
    struct Snapshot
    {
        quint16 measuredValues[12];
        quint16 outputValues[12];
        quint8 coilImage[60];
        quint16 paramImage[256];
    };
    Snapshot snapshot();

    // The image positions a row moves (registers), or null for coils.
    quint16* words(Zemko41XImage image, int offset);
    quint8* bits(Zemko41XImage image, int offset);
};
