#pragma once

#include <QString>

// The four icon fonts the program draws its glyphs from, by index. Debian packages
// FontAwesome 4.7 only; the other three indices load the nearest packaged icon
// font, copied into the resources when the build is configured.
struct IconFontFile
{
    QString resource;
    QString family;
};

constexpr int iconFontCount = 4;
IconFontFile iconFontFile(int index);

// The code to draw for a glyph code under a font index: the code itself, or the
// substitute font's nearest picture where the Windows font had its own.
int substituteGlyph(int index, int code);
