#pragma once

#include <QString>

// The look of one navigation bar, turned into a style sheet and glyph pictures
// by IconHelper::styleNavBar.
struct NavButtonStyle
{
    QString edge = "left";
    bool plainFrame = false;
    int minButtonWidth = 0;
    int minButtonHeight = 0;
    // Every button of the bar exactly this high; 0 leaves the height free.
    int fixedButtonHeight = 0;
    int glyphSize = 12;
    int pixmapWidth = 15;
    int pixmapHeight = 15;
    int edgeWidth = 3;
    QString edgeColor = "#029FEA";
    QString normalBg = "#292F38";
    QString normalText = "#54626F";
    QString hoverBg = "#40444D";
    QString hoverText = "#FDFDFD";
    QString pressedBg = "#404244";
    QString pressedText = "#FDFDFD";
    QString checkedBg = "#44494F";
    QString checkedText = "#FDFDFD";

    void applyPalette(const QString& normalBgColor, const QString& normalTextColor,
                      const QString& darkBgColor, const QString& darkTextColor);
    // The bar's whole style sheet; navName is the bar widget's object name.
    QString styleSheet(const QString& navName) const;
};
