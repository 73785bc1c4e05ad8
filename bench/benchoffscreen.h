#pragma once

#include <QByteArray>

// Widgets benchmarks run without a display: the offscreen platform unless
// the caller chose one. Called before the application object is made.
inline void useOffscreenUnlessChosen()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}
