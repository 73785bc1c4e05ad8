/*
 * Turns a NavButtonStyle into style sheet text. applyPalette sets one dark colour pair for the
 * hover, pressed and checked looks. styleSheet concatenates rules for buttons inside the widget
 * whose flag property equals the edge name, for the bar widget named navName, and for buttons that
 * are direct children of a widget.
 */
#include "app/navbuttonstyle.h"

#include <QStringList>

void NavButtonStyle::applyPalette(const QString& normalBgColor, const QString& normalTextColor,
                                  const QString& darkBgColor, const QString& darkTextColor)
{
    normalBg = normalBgColor;
    normalText = normalTextColor;
    hoverBg = pressedBg = checkedBg = darkBgColor;
    hoverText = pressedText = checkedText = darkTextColor;
}

namespace {

QString edgeText(const QString& edge, int width)
{
    QString pattern;
    // The indicator border sits on one side only, with padding of its width on that side and twice
    // its width on the opposite side. An unknown edge gives empty text, so the rules then carry no
    // border width or padding.
    if (edge == "top")
        pattern = "border-width:%1px 0px 0px 0px;padding-top:%1px;padding-bottom:%2px;";
    else if (edge == "right")
        pattern = "border-width:0px %1px 0px 0px;padding-right:%1px;padding-left:%2px;";
    else if (edge == "bottom")
        pattern = "border-width:0px 0px %1px 0px;padding-bottom:%1px;padding-top:%2px;";
    else if (edge == "left")
        pattern = "border-width:0px 0px 0px %1px;padding-left:%1px;padding-right:%2px;";
    else
        return {};
    // Example: edge "right" with width 3 gives border-width:0px 3px 0px
    // 0px;padding-right:3px;padding-left:6px;.
    return pattern.arg(width).arg(width * 2);
}

} // namespace

QString NavButtonStyle::styleSheet(const QString& navName) const
{
    const QString border = edgeText(edge, edgeWidth);
    const QString stateRule = "QWidget[flag=\"%1\"] QAbstractButton:%2{border-style:solid;%3"
                              "border-color:%4;color:%5;background:%6;}";
    QStringList rules;
    // The plain frame keeps the edge border in the normal look but paints it in the background
    // colour, so a button has the same border and padding in the normal, hover, pressed and
    // checked looks.
    if (plainFrame) {
        rules << QString("QWidget[flag=\"%1\"] QAbstractButton{border-style:solid;border-radius:0px;"
                         "%2border-color:%3;color:%4;background:%5;}")
                     .arg(edge, border, normalBg, normalText, normalBg);
    } else {
        rules << QString("QWidget[flag=\"%1\"] QAbstractButton{border-style:none;border-radius:0px;"
                         "padding:5px;color:%2;background:%3;}")
                     .arg(edge, normalText, normalBg);
    }
    rules << stateRule.arg(edge, "hover", border, edgeColor, hoverText, hoverBg)
          << stateRule.arg(edge, "pressed", border, edgeColor, pressedText, pressedBg)
          << stateRule.arg(edge, "checked", border, edgeColor, checkedText, checkedBg)
          << QString("QWidget#%1{background:%2;}").arg(navName, normalBg)
          << QString("QWidget>QAbstractButton{border-width:0px;background-color:%1;color:%2;}")
                 .arg(normalBg, normalText)
          << QString("QWidget>QAbstractButton:hover{background-color:%1;color:%2;}").arg(hoverBg, hoverText)
          << QString("QWidget>QAbstractButton:pressed{background-color:%1;color:%2;}")
                 .arg(pressedBg, pressedText)
          << QString("QWidget>QAbstractButton:checked{background-color:%1;color:%2;}")
                 .arg(checkedBg, checkedText);
    if (minButtonWidth != 0)
        rules << QString("QWidget>QAbstractButton{min-width:%1px;}").arg(minButtonWidth);
    if (minButtonHeight != 0)
        rules << QString("QWidget>QAbstractButton{min-height:%1px;}").arg(minButtonHeight);
    // A fixed height sets min-height and max-height to the same value; a zero in any of the three
    // size fields leaves its rule out.
    if (fixedButtonHeight != 0)
        rules << QString("QWidget[flag=\"%1\"] QAbstractButton{min-height:%2px;max-height:%2px;}")
                     .arg(edge)
                     .arg(fixedButtonHeight);
    return rules.join(QString());
}
