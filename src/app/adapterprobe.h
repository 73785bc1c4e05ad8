#pragma once

#include <QByteArray>

// Decides from the video-adapter probe's output whether OpenGL ES is asked for:
// a probe that reports "Error" anywhere means the desktop GL driver is unusable.
bool adapterProbeWantsOpenGLES(const QByteArray& probeOutput);
