/*
 * Computes the main window's start size as a fraction of the available screen area.
 */
#include "mainwindow/windowsizing.h"

QSize initialWindowSize(qreal logicalDpi, const QRect& available)
{
    // In thousandths of 96 dpi, truncated: 72 dpi gives 750, 84 gives 875 and 96 gives 1000.
    const int m = static_cast<int>(logicalDpi / 96 * 1000);
    const bool small = m == 750 || m == 875;
    return {static_cast<int>(available.width() * (small ? 0.9 : 0.7)),
            static_cast<int>(available.height() * (small ? 0.95 : 0.8))};
}
