#pragma once

#include <QByteArray>

// How far a JSON reply read from a module has come. The modules send one
// object per reply with no framing, so a reply split over several TCP segments
// is only known to be whole when its outer object or array closes.
enum class JsonReplyState {
    Incomplete, // nothing yet, or an object or array still open
    Complete,   // the outer object or array has closed
    NotJson     // does not start like an object or array; waiting will not help
};

JsonReplyState jsonReplyState(const QByteArray& bytes);
