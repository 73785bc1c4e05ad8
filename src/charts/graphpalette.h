#pragma once

#include <QColor>

// Curve i of the live chart and of the playback window takes colour i.
constexpr int graphPaletteSize = 60;
extern const QColor g_graphPalette[graphPaletteSize];

// Curves past the 60th start the palette over.
QColor paletteColor(int index);
