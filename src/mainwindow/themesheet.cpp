/*
 * Maps menu texts and theme names to style sheet resources, and reads a sheet's text and the
 * seven-character colour values it carries. Unknown names give empty strings, and an empty
 * resource reads as not opened.
 */
#include "mainwindow/themesheet.h"

#include <QFile>

QString themeResource(const QString& themeName)
{
    // Only these four names have a resource; "gray", for example, gives ":/qss/gray.css", and any
    // other name gives an empty string.
    if (themeName == "blacksoft" || themeName == "flatgray" || themeName == "lightblue" || themeName == "gray")
        return QString(":/qss/%1.css").arg(themeName);
    return {};
}

QString themeNameForMenuText(const QString& menuText)
{
    if (menuText == "灰色")
        return "blacksoft";
    if (menuText == "浅灰色")
        return "flatgray";
    if (menuText == "浅蓝色")
        return "lightblue";
    if (menuText == "黑灰色")
        return "gray";
    return {};
}

QString readSheetText(const QString& resource, bool* opened)
{
    QFile file(resource);
    const bool ok = !resource.isEmpty() && file.open(QFile::ReadOnly);
    if (opened)
        *opened = ok;
    if (!ok)
        return {};
    const QByteArray bytes = file.readAll();
    // Cuts the text at the first zero byte; with no zero byte, indexOf returns -1 and the whole
    // file is kept.
    return QString::fromLatin1(bytes.left(bytes.indexOf('\0') < 0 ? bytes.size() : bytes.indexOf('\0')));
}

QString sheetPaletteColor(const QString& sheet)
{
    // A sheet shorter than 27 characters yields fewer characters, or none, as QString::mid clips.
    return sheet.mid(20, 7);
}

void readQssValue(const QString& qss, const QString& key, QString& out)
{
    const int index = qss.indexOf(key, 0, Qt::CaseSensitive);
    // Takes the seven characters right after the key; a missing key leaves out unchanged, so the
    // caller's earlier value stays.
    if (index >= 0)
        out = qss.mid(index + key.length(), 7);
}

void readQssColors(const QString& qss, QString& text, QString& panel, QString& border, QString& normalStart,
                   QString& normalEnd, QString& darkStart, QString& darkEnd, QString& high)
{
    readQssValue(qss, "TextColor:", text);
    readQssValue(qss, "PanelColor:", panel);
    readQssValue(qss, "BorderColor:", border);
    readQssValue(qss, "NormalColorStart:", normalStart);
    readQssValue(qss, "NormalColorEnd:", normalEnd);
    readQssValue(qss, "DarkColorStart:", darkStart);
    readQssValue(qss, "DarkColorEnd:", darkEnd);
    readQssValue(qss, "HighColor:", high);
}

QssColors readQssColors(const QString& qss)
{
    QssColors c;
    readQssColors(qss, c.text, c.panel, c.border, c.normalStart, c.normalEnd, c.darkStart, c.darkEnd, c.high);
    return c;
}
