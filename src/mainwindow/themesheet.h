#pragma once

#include <QString>

// Reading the theme style sheets: which resource a theme uses and the colours
// kept in the sheet's closing comment block.
QString themeResource(const QString& themeName);
// The theme a menu text selects ("灰色" is blacksoft, "黑灰色" is gray).
QString themeNameForMenuText(const QString& menuText);

// The sheet's text up to its first zero byte, as Latin-1; empty when the
// resource cannot be opened.
QString readSheetText(const QString& resource, bool* opened = nullptr);
// The palette colour the sheet starts with (seven characters at index 20).
QString sheetPaletteColor(const QString& sheet);

void readQssValue(const QString& qss, const QString& key, QString& out);

struct QssColors
{
    QString text, panel, border, normalStart, normalEnd, darkStart, darkEnd, high;
};
void readQssColors(const QString& qss, QString& text, QString& panel, QString& border, QString& normalStart,
                   QString& normalEnd, QString& darkStart, QString& darkEnd, QString& high);
QssColors readQssColors(const QString& qss);
