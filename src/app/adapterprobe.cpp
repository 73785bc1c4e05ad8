#include "app/adapterprobe.h"

#include <QString>

// Line breaks are removed before simplified(), which would turn them into spaces, so an "Error"
// split across a break still matches, case-sensitively.
bool adapterProbeWantsOpenGLES(const QByteArray& probeOutput)
{
    QString text = QString::fromLocal8Bit(probeOutput);
    text.remove('\r').remove('\n');
    return text.simplified().contains("Error", Qt::CaseSensitive);
}
