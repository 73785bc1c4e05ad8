#include "app/fieldwidth.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLayout>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>

namespace {

// QLineEdit keeps this much blank on each side of its text, and one pixel
// for the cursor.
constexpr int lineEditMargin = 2;
// The widest value most fields hold: a register as signed tenths.
const QString numberSample = QStringLiteral("-0000.0");

void raiseMinimum(QWidget* widget, const QSize& size)
{
    widget->setMinimumSize(widget->minimumSize().expandedTo(size));
    widget->setMaximumSize(widget->maximumSize().expandedTo(size));
}

// A container whose maximum size is below what its layout needs would cut
// the fields it holds.
void letContainersHold(QWidget* field, const QWidget* root)
{
    for (QWidget* w = field->parentWidget(); w && w != root->parentWidget(); w = w->parentWidget()) {
        if (w->layout())
            w->setMaximumSize(w->maximumSize().expandedTo(w->layout()->totalMinimumSize()));
    }
}

// Fields named for an address or a port take its longest form; all others
// at least a register's signed tenths.
QString widestValue(const QLineEdit* edit)
{
    const QStringList words = edit->objectName().toLower().split(QLatin1Char('_'));
    for (const char* address : {"ip", "destip", "gate", "sub", "dns"}) {
        if (words.contains(QLatin1String(address)))
            return QStringLiteral("255.255.255.255");
    }
    if (words.contains(QLatin1String("mac")))
        return QStringLiteral("FF:FF:FF:FF:FF:FF");
    if (std::any_of(words.begin(), words.end(), [](const QString& word) { return word.endsWith("port"); }))
        return QStringLiteral("65535");
    return numberSample;
}

bool partOfAnotherField(const QWidget* edit)
{
    const QWidget* parent = edit->parentWidget();
    return qobject_cast<const QComboBox*>(parent) || qobject_cast<const QAbstractSpinBox*>(parent);
}

} // namespace

int editWidthFor(const QLineEdit* edit, const QString& text)
{
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    option.state |= QStyle::State_Sunken;
    const QMargins textMargins = edit->textMargins();
    const QFontMetrics metrics = edit->fontMetrics();
    const QSize contents(metrics.horizontalAdvance(text) + 2 * lineEditMargin + 1 + textMargins.left()
                             + textMargins.right(),
                         metrics.height() + textMargins.top() + textMargins.bottom());
    return edit->style()->sizeFromContents(QStyle::CT_LineEdit, &option, contents, edit).width();
}

void reserveTextWidth(QLineEdit* edit, const QString& longest)
{
    raiseMinimum(edit, QSize(editWidthFor(edit, longest), 0));
}

void fitFields(QWidget* root)
{
    // Measured with the style sheet's fonts and frames, which a widget takes
    // only once it is polished.
    root->ensurePolished();
    QList<QWidget*> fields;
    for (QLineEdit* edit : root->findChildren<QLineEdit*>()) {
        if (partOfAnotherField(edit))
            continue;
        const QString widest = widestValue(edit);
        const QString& text = edit->text().size() > widest.size() ? edit->text() : widest;
        raiseMinimum(edit, QSize(editWidthFor(edit, text), edit->minimumSizeHint().height()));
        fields << edit;
    }
    for (QComboBox* combo : root->findChildren<QComboBox*>()) {
        if (combo->sizeAdjustPolicy() == QComboBox::AdjustToContentsOnFirstShow)
            combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        raiseMinimum(combo, QSize(combo->sizeHint().width(), combo->minimumSizeHint().height()));
        fields << combo;
    }
    for (QWidget* field : fields)
        letContainersHold(field, root);
}
