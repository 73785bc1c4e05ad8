/*
 * Holds the fixed curve colours and maps any curve index, negative ones included, onto one of the
 * 60 entries, so a curve's colour depends only on its position.
 */
#include "charts/graphpalette.h"

const QColor g_graphPalette[graphPaletteSize] = {
    QColor(255, 128, 128), QColor(255, 255, 128), QColor(128, 255, 128), QColor(128, 255, 255), QColor(0, 128, 255),
    QColor(255, 128, 192), QColor(0, 255, 64), QColor(0, 128, 192), QColor(128, 128, 192), QColor(255, 0, 255),
    QColor(128, 64, 64), QColor(255, 128, 64), QColor(0, 128, 128), QColor(0, 64, 128), QColor(128, 128, 255),
    QColor(255, 0, 128), QColor(0, 128, 0), QColor(0, 0, 255), QColor(128, 0, 128), QColor(0, 64, 0),
    QColor(102, 51, 102), QColor(255, 102, 0), QColor(204, 102, 51), QColor(64, 0, 64), QColor(223, 175, 162),
    QColor(142, 190, 107), QColor(64, 108, 101), QColor(134, 168, 196), QColor(174, 9, 108), QColor(45, 156, 176),
    QColor(101, 102, 126), QColor(52, 75, 70), QColor(220, 230, 155), QColor(241, 239, 143), QColor(94, 87, 43),
    QColor(251, 150, 96), QColor(78, 100, 105), QColor(204, 153, 215), QColor(252, 222, 242), QColor(162, 115, 89),
    QColor(193, 175, 162), QColor(142, 160, 107), QColor(64, 108, 71), QColor(104, 168, 196), QColor(174, 39, 108),
    QColor(45, 156, 146), QColor(71, 102, 126), QColor(52, 45, 70), QColor(220, 230, 125), QColor(211, 239, 143),
    QColor(94, 57, 43), QColor(251, 150, 66), QColor(48, 100, 105), QColor(204, 123, 215), QColor(252, 222, 212),
    QColor(122, 115, 89), QColor(193, 205, 162), QColor(142, 160, 137), QColor(104, 108, 71), QColor(104, 198, 196),
};

QColor paletteColor(int index)
{
    // The second modulo folds negative indexes into range: -1 % 60 is -1, plus 60 is 59, so index
    // -1 gives colour 59. Index 61 gives 1, and index 60 gives 0.
    return g_graphPalette[((index % graphPaletteSize) + graphPaletteSize) % graphPaletteSize];
}
