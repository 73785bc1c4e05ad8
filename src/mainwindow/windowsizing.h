#pragma once

#include <QRect>
#include <QSize>

// The main window's size at start from the primary screen's logical dpi and
// the available area: small-dpi screens (72 and 84 dpi) get 90 % x 95 %, all
// others 70 % x 80 %.
QSize initialWindowSize(qreal logicalDpi, const QRect& available);
