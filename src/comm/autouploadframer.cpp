/*
 * Holds the bytes of one auto-upload stream across reads and cuts them into frames of 2 × count
 * bytes, handing back only the newest whole frame while the remainder waits for later chunks.
 */
#include "comm/autouploadframer.h"

bool AutoUploadFramer::layoutValid(int firstChannel, int count)
{
    // Written so that no sum can overflow, whatever the module's registers hold.
    return firstChannel >= 0 && firstChannel <= channelCount && count > 0 && count <= channelCount - firstChannel;
}

QVector<quint16> AutoUploadFramer::append(const QByteArray& chunk, int firstChannel, int count)
{
    buffer += chunk;
    // With an impossible layout bytes still pile up, and all of them go at once past maxPending.
    if (!layoutValid(firstChannel, count)) {
        if (buffer.size() > maxPending)
            buffer.clear();
        return {};
    }
    const int frameSize = 2 * count;
    const int frames = buffer.size() / frameSize;
    if (frames == 0)
        return {};
    // Count 3 with 14 bytes buffered: frameSize 6, two frames, the last starts at byte 6, and 12
    // bytes are removed, leaving 2.
    const int last = (frames - 1) * frameSize;
    QVector<quint16> words(count);
    for (int i = 0; i < count; ++i) {
        words[i] = static_cast<quint16>((static_cast<quint8>(buffer[last + 2 * i]) << 8)
                                        | static_cast<quint8>(buffer[last + 2 * i + 1]));
    }
    buffer.remove(0, frames * frameSize);
    return words;
}

void AutoUploadFramer::clear()
{
    buffer.clear();
}

int AutoUploadFramer::pendingBytes() const
{
    return buffer.size();
}
