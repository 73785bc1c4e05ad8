#pragma once

#include <QByteArray>

// Output of the system's video-adapter status query, waited for at most
// timeoutMs. Linux has no such query; the result is empty, so OpenGL ES is
// never requested on this platform.
QByteArray queryVideoAdapterStatus(int timeoutMs);
