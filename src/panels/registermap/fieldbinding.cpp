/*
 * Binds one line edit or combo box of a register page to the item entries it covers. show() reads
 * the field's words through the context and decodes them into text. encode() turns the user's text
 * back into (entry, word) pairs, and staged() then records that text as shown. The shown text is
 * the baseline changed() compares against, so a field keeps the user's typing across refreshes
 * until it is staged or left.
 */
#include "panels/registermap/fieldbinding.h"

#include <QComboBox>
#include <QLineEdit>

FieldEncoding oneEntry(const std::optional<quint16>& word)
{
    return FieldEncoding{word ? std::optional<std::vector<quint16>>(std::vector<quint16>{*word}) : std::nullopt};
}

FieldBinding::FieldBinding(const SettingsField& declaration, QWidget* widget, int row)
    : declaredField(declaration), field(widget), edit(qobject_cast<QLineEdit*>(widget)),
      combo(qobject_cast<QComboBox*>(widget)), row(row), shown(text())
{
}

QString FieldBinding::text() const
{
    if (combo)
        return combo->currentIndex() < 0 ? QString() : QString::number(combo->currentIndex());
    return edit->text();
}

void FieldBinding::setText(const QString& text)
{
    if (combo) {
        bool ok = false;
        const int index = text.toInt(&ok);
        // A text that is not a number, or is out of the combo's range, clears the selection to -1;
        // for example "5" on a three-item combo.
        combo->setCurrentIndex(ok && index >= 0 && index < combo->count() ? index : -1);
    } else if (edit->text() != text) {
        // A repeated value is not set again, so the user's selection stays.
        edit->setText(text);
    }
    shown = this->text();
}

bool FieldBinding::changed() const
{
    // A combo showing no item is never a change.
    return text() != shown && !(combo && combo->currentIndex() < 0);
}

int FieldBinding::firstEntry(int channel, int itemCount) const
{
    const int first = declaredField.first + declaredField.stride * channel;
    // The field's entries start at first + stride × channel. With first 4, stride 2, channel 3 and
    // 2 words, it starts at entry 10 and needs an item of at least 12 entries.
    return first >= 0 && first + declaredField.codec.words <= itemCount ? first : -1;
}

void FieldBinding::show(const FieldContext& context, int itemCount, bool leaving)
{
    if (changed() && !leaving)
        return;
    const int first = firstEntry(context.channel, itemCount);
    std::vector<quint16> words;
    for (int i = 0; first >= 0 && i < declaredField.codec.words; ++i) {
        const std::optional<quint16> word = context.entry(declaredField.key, first + i);
        if (!word)
            break;
        words.push_back(*word);
    }
    // A missing entry, or a field beyond the item, shows an empty field, as does a codec that
    // returns nothing.
    const bool known = first >= 0 && int(words.size()) == declaredField.codec.words;
    setText(known ? declaredField.codec.decode(words.data(), context).value_or(QString()) : QString());
}

std::optional<std::vector<std::pair<int, quint16>>> FieldBinding::encode(const FieldContext& context,
                                                                         int itemCount, QString* refusal) const
{
    const int first = firstEntry(context.channel, itemCount);
    // A table field has a button of its own: pressed on a field that shows
    // nothing, it has nothing to write and says so.
    const bool blankRow = row >= 0 && text().isEmpty();
    if ((!changed() && !blankRow) || first < 0)
        return std::vector<std::pair<int, quint16>>();
    const FieldEncoding encoding = declaredField.codec.encode(text(), context);
    if (!encoding.words) {
        const QString reason = encoding.refusal.isEmpty() ? declaredField.refusal : encoding.refusal;
        *refusal = row >= 0 && reason.contains("%1") ? reason.arg(row) : reason;
        return std::nullopt;
    }
    std::vector<std::pair<int, quint16>> entries;
    // Words from the codec beyond the field's width are dropped.
    for (std::size_t i = 0; i < encoding.words->size() && int(i) < declaredField.codec.words; ++i)
        entries.emplace_back(first + int(i), (*encoding.words)[i]);
    return entries;
}

void FieldBinding::staged()
{
    shown = text();
}
