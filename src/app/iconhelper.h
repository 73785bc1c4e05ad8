/*
 * Declares a QObject that holds one loaded icon font with its index. Static functions find the
 * object for a glyph code, and each has an instance method of like shape: putGlyph and putGlyphOn,
 * glyphPixmap and paintGlyph, styleNavBar and styleBar. Each object also keeps a list of buttons
 * and four lists of pictures named after the normal, hover, pressed and checked looks. It watches
 * events through eventFilter and the toggled slot.
 */
#pragma once

#include "app/navbuttonstyle.h"

#include <QFont>
#include <QList>
#include <QObject>
#include <QPixmap>

class QAbstractButton;
class QLabel;
class QPushButton;
class QToolButton;
class QWidget;

// One loaded icon font, and the static entry points that choose the font by
// glyph code. Navigation buttons styled here follow the mouse and their
// checked state with ready-made glyph pictures.
class IconHelper : public QObject
{
    Q_OBJECT
public:
    static void loadIconFonts();
    static void forceFontIndex(int index);
    static IconHelper* instanceForGlyph(int code);
    static int fontIndexForGlyph(int code);

    static QFont iconfontFont();
    static QFont awesomeFont();
    static QFont awesome6Font();
    static QFont weatherFont();

    static void putGlyph(QLabel* label, int code, int size);
    static void putGlyph(QAbstractButton* button, int code, int size);
    // flags defaults to Qt::AlignCenter, which places the glyph in the middle of the width by
    // height picture unless the caller asks for other alignment.
    static QPixmap glyphPixmap(const QColor& color, int code, int size, int width, int height,
                               int flags = Qt::AlignCenter);
    static void putGlyphPixmap(QAbstractButton* button, const QColor& color, int code, int size,
                               int width, int height, int flags = Qt::AlignCenter);
    static void styleNavBar(QWidget* nav, const QList<QAbstractButton*>& buttons, const QList<int>& codes,
                            const NavButtonStyle& style);
    // The QPushButton and QToolButton overloads are needed because a QList of derived pointers
    // does not convert to QList<QAbstractButton*>.
    static void styleNavBar(QWidget* nav, const QList<QPushButton*>& buttons, const QList<int>& codes,
                            const NavButtonStyle& style);
    static void styleNavBar(QWidget* nav, const QList<QToolButton*>& buttons, const QList<int>& codes,
                            const NavButtonStyle& style);

    IconHelper(int fontIndex, const QString& fontFile, const QString& family, QObject* parent = nullptr);

    QFont currentFont() const { return iconFont; }
    void putGlyphOn(QLabel* label, int code, int size);
    void putGlyphOn(QAbstractButton* button, int code, int size);
    QPixmap paintGlyph(const QColor& color, int code, int size, int width, int height, int flags);
    void putGlyphPixmapOn(QAbstractButton* button, const QColor& color, int code, int size, int width,
                          int height, int flags);
    void styleBar(QWidget* nav, const QList<QAbstractButton*>& buttons, const QList<int>& codes,
                  const NavButtonStyle& style);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    // Its bool parameter matches the QAbstractButton::toggled signal.
    void toggled(bool checked);

private:
    QString glyphText(int code) const;
    void release(QAbstractButton* button);

    int fontIndex;
    QFont iconFont;
    QList<QAbstractButton*> buttons;
    QList<QPixmap> normalPixmaps;
    QList<QPixmap> hoverPixmaps;
    QList<QPixmap> pressedPixmaps;
    QList<QPixmap> checkedPixmaps;
};
