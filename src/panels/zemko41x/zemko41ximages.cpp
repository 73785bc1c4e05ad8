/*
 * Maps a pass-table row's image and offset to a position in the shared word or coil arrays, and
 * copies all four arrays out under the lock for the display.
 */
#include "panels/zemko41x/zemko41ximages.h"

#include <QMutexLocker>

#include <cstring>

// Neither lookup takes the lock: the worker holds images->lock for as long as it uses the returned
// pointer.
quint16* Zemko41XImages::words(Zemko41XImage image, int offset)
{
    switch (image) {
    case Zemko41XImage::Measured:
        return measuredValues + offset;
    case Zemko41XImage::Outputs:
        return outputValues + offset;
    case Zemko41XImage::Params:
        return paramImage + offset;
    default:
        // None, Coils and Scratch have no word array, so rows with those images move no registers.
        return nullptr;
    }
}

quint8* Zemko41XImages::bits(Zemko41XImage image, int offset)
{
    // Only the coil image has bits; every other image gives null here.
    return image == Zemko41XImage::Coils ? coilImage + offset : nullptr;
}

Zemko41XImages::Snapshot Zemko41XImages::snapshot()
{
    Snapshot copy;
    QMutexLocker locker(&lock);
    std::memcpy(copy.measuredValues, measuredValues, sizeof measuredValues);
    std::memcpy(copy.outputValues, outputValues, sizeof outputValues);
    std::memcpy(copy.coilImage, coilImage, sizeof coilImage);
    std::memcpy(copy.paramImage, paramImage, sizeof paramImage);
    return copy;
}
