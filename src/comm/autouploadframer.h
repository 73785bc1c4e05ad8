#pragma once

#include <QByteArray>
#include <QVector>

// Cuts a Zemko-62 auto-upload stream into frames. The stream has no header or
// delimiter: every frame is `count` big-endian words for the channels from
// `firstChannel` on, and frames may be split or merged across reads.
class AutoUploadFramer
{
public:
    static constexpr int channelCount = 16;
    // Bytes kept while no frame can be cut (count 0 or an impossible layout).
    static constexpr int maxPending = 4096;

    // True when the frames of this layout lie within the module's 16 channels.
    static bool layoutValid(int firstChannel, int count);

    // Appends chunk and cuts every whole frame; returns the words of the last
    // frame cut (earlier ones of the same chunk are superseded), or nothing.
    QVector<quint16> append(const QByteArray& chunk, int firstChannel, int count);
    void clear();
    int pendingBytes() const;

private:
    QByteArray buffer;
};
