#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <optional>
#include <vector>

class QComboBox;
class QLineEdit;
class QWidget;

// An entry of an item (key, index) as the page knows it; nothing while it is
// not known.
using EntryLookup = std::function<std::optional<quint16>(const QString& key, int index)>;

// What a codec may look at besides the field's own entries.
struct FieldContext
{
    int channel = 0;
    EntryLookup entry; // as the page shows it: the module's value with the user's staged changes
    EntryLookup held; // as the module holds it
};

// A typed text as the entries to stage from the field's first on (fewer than
// the field covers, or none, is allowed), or nothing with why it cannot be
// written; an empty reason gives the field's own.
struct FieldEncoding
{
    std::optional<std::vector<quint16>> words;
    QString refusal = {};
};

// One entry, or nothing for a text that cannot be written.
FieldEncoding oneEntry(const std::optional<quint16>& word);

// How a settings field's text and its entries map. A combo's text is the
// index of its item as a decimal number.
struct FieldCodec
{
    int words = 1;
    // The text of the field's entries, all known; nothing shows an empty field.
    std::function<std::optional<QString>(const quint16* words, const FieldContext&)> decode;
    std::function<FieldEncoding(const QString& text, const FieldContext&)> encode;
};

// A settings field as a model declares it, next to its register map.
struct SettingsField
{
    QString widget; // object name; with rows, "%1" takes the row number
    QString key;
    int first = 0; // entry of channel 0
    int stride = 0; // entries per channel; 0 for a field of the whole page
    FieldCodec codec = {};
    QString refusal = {}; // told when a typed text cannot be written
    QStringList shownWith = {}; // other items the text depends on
    int rows = 0; // a table column: one field per row, row n for channel n
};

// One field of a page bound to its entries: it shows what the module holds
// (nothing while unknown), keeps what the user typed until it is written or
// the user leaves it, and stages exactly what was typed.
class FieldBinding
{
public:
    // A QLineEdit or a QComboBox; row -1 for a field that follows the page's channel.
    FieldBinding(const SettingsField& declaration, QWidget* widget, int row);

    const SettingsField& declared() const { return declaredField; }
    QWidget* widget() const { return field; }
    bool followsPage() const { return declaredField.stride != 0 && row < 0; }
    // The field's channel when the page shows `pageChannel`.
    int channel(int pageChannel) const { return row < 0 ? pageChannel : row; }

    // True when the user changed the field since it was last shown.
    bool changed() const;
    // Shows the entries, unless the user changed the field; `leaving` drops
    // the change (the page turns to another channel).
    void show(const FieldContext& context, int itemCount, bool leaving = false);
    // The entries to stage for the user's change: an empty list when there
    // is none, nothing when the text is refused (`refusal` then tells why).
    // A table row that shows nothing is taken as it stands: its own button
    // has nothing to write.
    std::optional<std::vector<std::pair<int, quint16>>> encode(const FieldContext& context, int itemCount,
                                                               QString* refusal) const;
    // The change was staged: what the field shows now counts as shown.
    void staged();

private:
    QString text() const;
    void setText(const QString& text);
    // The field's first entry, or -1 when the item has no such entries.
    int firstEntry(int channel, int itemCount) const;

    SettingsField declaredField;
    QWidget* field;
    QLineEdit* edit;
    QComboBox* combo;
    int row;
    QString shown;
};
