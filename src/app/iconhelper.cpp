/*
 * Renders glyphs of several icon fonts onto labels, buttons and pixmaps. One IconHelper per font
 * lives in a static table filled lazily by loadIconFonts; the static entry points pick an instance
 * for a code with fontIndexForGlyph and delegate to it. For a navigation bar an instance
 * pre-paints four pixmaps per button (normal, hover, pressed, checked) into lists parallel to its
 * button list, then swaps icons from its event filter and its toggled slot. forceFontIndex
 * overrides the font choice for all later calls.
 */
#include "app/iconhelper.h"
#include "platform/logcategories.h"

#include "platform/iconfontfiles.h"

#include <QAbstractButton>
#include <QDebug>
#include <QEvent>
#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

namespace {

// Indexed by font number; nothing here deletes an entry, so each instance lasts for the whole run.
IconHelper* instances[iconFontCount] = {};
bool fontsLoaded = false;
// -1 means the font is chosen by code point.
int forcedIndex = -1;

QFont instanceFont(int index)
{
    // Fills the table before indexing it; index must be below iconFontCount.
    IconHelper::loadIconFonts();
    return instances[index]->currentFont();
}

template <typename Button>
QList<QAbstractButton*> abstractButtons(const QList<Button*>& list)
{
    QList<QAbstractButton*> result;
    for (Button* button : list)
        result << button;
    return result;
}

} // namespace

void IconHelper::loadIconFonts()
{
    if (fontsLoaded)
        return;
    // Set before the loop so the table is filled once; entries already present are kept.
    fontsLoaded = true;
    for (int i = 0; i < iconFontCount; ++i) {
        if (!instances[i]) {
            const IconFontFile file = iconFontFile(i);
            instances[i] = new IconHelper(i, file.resource, file.family);
        }
    }
}

void IconHelper::forceFontIndex(int index)
{
    forcedIndex = index;
}

int IconHelper::fontIndexForGlyph(int code)
{
    // A forced index outside the table falls back to font 1; for example forcing 9 with four fonts
    // gives 1.
    if (forcedIndex >= 0)
        return forcedIndex < iconFontCount ? forcedIndex : 1;
    // Codes in these three ranges go to font 0 and all others to font 1, e.g. 0xE600 gives 0 and
    // 0xF000 gives 1; fonts 2 and 3 are reached only by forcing or by their font getters.
    const bool iconfontRange = (code >= 0xE501 && code <= 0xE793) || (code >= 0xE8D5 && code <= 0xEA5D)
                               || (code >= 0xEB00 && code <= 0xEC00);
    return iconfontRange ? 0 : 1;
}

IconHelper* IconHelper::instanceForGlyph(int code)
{
    loadIconFonts();
    return instances[fontIndexForGlyph(code)];
}

QFont IconHelper::iconfontFont() { return instanceFont(0); }
QFont IconHelper::awesomeFont() { return instanceFont(1); }
QFont IconHelper::awesome6Font() { return instanceFont(2); }
QFont IconHelper::weatherFont() { return instanceFont(3); }

void IconHelper::putGlyph(QLabel* label, int code, int size)
{
    instanceForGlyph(code)->putGlyphOn(label, code, size);
}

void IconHelper::putGlyph(QAbstractButton* button, int code, int size)
{
    instanceForGlyph(code)->putGlyphOn(button, code, size);
}

QPixmap IconHelper::glyphPixmap(const QColor& color, int code, int size, int width, int height, int flags)
{
    return instanceForGlyph(code)->paintGlyph(color, code, size, width, height, flags);
}

void IconHelper::putGlyphPixmap(QAbstractButton* button, const QColor& color, int code, int size, int width,
                                int height, int flags)
{
    instanceForGlyph(code)->putGlyphPixmapOn(button, color, code, size, width, height, flags);
}

void IconHelper::styleNavBar(QWidget* nav, const QList<QAbstractButton*>& buttons, const QList<int>& codes,
                             const NavButtonStyle& style)
{
    // The first code picks the font for the whole bar; with no codes there is nothing to pick by,
    // so nothing is styled.
    if (codes.isEmpty())
        return;
    instanceForGlyph(codes.first())->styleBar(nav, buttons, codes, style);
}

void IconHelper::styleNavBar(QWidget* nav, const QList<QPushButton*>& buttons, const QList<int>& codes,
                             const NavButtonStyle& style)
{
    // The list is converted element by element into QAbstractButton pointers for the common
    // overload.
    styleNavBar(nav, abstractButtons(buttons), codes, style);
}

void IconHelper::styleNavBar(QWidget* nav, const QList<QToolButton*>& buttons, const QList<int>& codes,
                             const NavButtonStyle& style)
{
    styleNavBar(nav, abstractButtons(buttons), codes, style);
}

IconHelper::IconHelper(int fontIndex, const QString& fontFile, const QString& family, QObject* parent)
    : QObject(parent)
    , fontIndex(fontIndex)
{
    // The file is registered only when the family is not installed yet and the file exists; a
    // failed registration is logged and, as when the family stays absent, iconFont remains a
    // default QFont.
    if (!QFontDatabase().families().contains(family) && QFile::exists(fontFile)) {
        const int id = QFontDatabase::addApplicationFont(fontFile);
        if (QFontDatabase::applicationFontFamilies(id).isEmpty())
            qCDebug(lcApp) << QString("load %1 error").arg(family);
    }
    if (QFontDatabase().families().contains(family)) {
        iconFont = QFont(family);
        iconFont.setHintingPreference(QFont::PreferNoHinting);
    }
}

QString IconHelper::glyphText(int code) const
{
    // The code goes through substituteGlyph with this instance's font index before becoming a
    // single character.
    return QString(QChar(substituteGlyph(fontIndex, code)));
}

void IconHelper::putGlyphOn(QLabel* label, int code, int size)
{
    // The pixel size is set on the member font, so it keeps the last size used until the next call
    // sets one.
    iconFont.setPixelSize(size);
    label->setFont(iconFont);
    label->setText(glyphText(code));
}

void IconHelper::putGlyphOn(QAbstractButton* button, int code, int size)
{
    iconFont.setPixelSize(size);
    button->setFont(iconFont);
    button->setText(glyphText(code));
}

QPixmap IconHelper::paintGlyph(const QColor& color, int code, int size, int width, int height, int flags)
{
    QPixmap pixmap(width, height);
    // Transparent, so only the glyph shows on the button or label.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter.setPen(color);
    iconFont.setPixelSize(size);
    painter.setFont(iconFont);
    painter.drawText(pixmap.rect(), flags, glyphText(code));
    return pixmap;
}

void IconHelper::putGlyphPixmapOn(QAbstractButton* button, const QColor& color, int code, int size, int width,
                                  int height, int flags)
{
    button->setIcon(QIcon(paintGlyph(color, code, size, width, height, flags)));
}

void IconHelper::release(QAbstractButton* button)
{
    // A button not registered here is ignored; otherwise the same index leaves all five lists,
    // keeping them parallel.
    const int index = buttons.indexOf(button);
    if (index < 0)
        return;
    disconnect(button, &QAbstractButton::toggled, this, &IconHelper::toggled);
    button->removeEventFilter(this);
    buttons.removeAt(index);
    normalPixmaps.removeAt(index);
    hoverPixmaps.removeAt(index);
    pressedPixmaps.removeAt(index);
    checkedPixmaps.removeAt(index);
}

void IconHelper::styleBar(QWidget* nav, const QList<QAbstractButton*>& list, const QList<int>& codes,
                          const NavButtonStyle& style)
{
    // Mismatched counts leave everything untouched, the style sheet included.
    if (list.isEmpty() || codes.size() != list.size())
        return;
    nav->setStyleSheet(style.styleSheet(nav->objectName()));
    // Releasing first lets the same buttons be styled again without a second filter, a second
    // connection or duplicate list entries.
    for (QAbstractButton* button : list)
        release(button);

    QAbstractButton* checkedButton = nullptr;
    const QSize iconSize(style.pixmapWidth, style.pixmapHeight);
    for (int i = 0; i < list.size(); ++i) {
        QAbstractButton* button = list.at(i);
        const auto paint = [&](const QString& color) {
            return paintGlyph(QColor(color), codes.at(i), style.glyphSize, style.pixmapWidth,
                              style.pixmapHeight, Qt::AlignCenter);
        };
        const QPixmap normal = paint(style.normalText);
        // With several checked buttons, the last one in the list wins.
        if (button->isChecked())
            checkedButton = button;
        button->setIcon(QIcon(normal));
        button->setIconSize(iconSize);
        button->installEventFilter(this);
        connect(button, &QAbstractButton::toggled, this, &IconHelper::toggled);
        // Appended to all five lists in the same order, so a button's index in buttons also finds
        // its pixmaps.
        buttons << button;
        normalPixmaps << normal;
        hoverPixmaps << paint(style.hoverText);
        pressedPixmaps << paint(style.pressedText);
        checkedPixmaps << paint(style.checkedText);
    }
    // Every button was just given its normal pixmap; emitting toggled(true) makes the slot give
    // the checked one its checked pixmap, and any other receiver of that signal hears it too.
    if (checkedButton)
        QMetaObject::invokeMethod(checkedButton, "toggled", Qt::AutoConnection, Q_ARG(bool, true));
}

bool IconHelper::eventFilter(QObject* watched, QEvent* event)
{
    auto* button = qobject_cast<QAbstractButton*>(watched);
    // Events of objects not registered pass through without an icon change.
    const int index = button ? buttons.indexOf(button) : -1;
    if (index >= 0) {
        const bool checked = button->isChecked();
        const QPixmap* picture = nullptr;
        switch (event->type()) {
        case QEvent::Enter:
            // A checked button keeps its checked pixmap whatever the mouse does.
            picture = checked ? &checkedPixmaps.at(index) : &hoverPixmaps.at(index);
            break;
        case QEvent::Leave:
            picture = checked ? &checkedPixmaps.at(index) : &normalPixmaps.at(index);
            break;
        case QEvent::MouseButtonPress:
            // Only a left press changes the icon; a release has no case, so the icon changes again
            // on a toggle or on Leave.
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
                picture = checked ? &checkedPixmaps.at(index) : &pressedPixmaps.at(index);
            break;
        default:
            break;
        }
        if (picture)
            button->setIcon(QIcon(*picture));
    }
    // The event is never consumed; the button still handles it.
    return QObject::eventFilter(watched, event);
}

void IconHelper::toggled(bool checked)
{
    // sender() tells which registered button toggled; a button not in the list does nothing.
    const int index = buttons.indexOf(qobject_cast<QAbstractButton*>(sender()));
    if (index < 0)
        return;
    auto* button = buttons.at(index);
    button->setIcon(QIcon(checked ? checkedPixmaps.at(index) : normalPixmaps.at(index)));
}
