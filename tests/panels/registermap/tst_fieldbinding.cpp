/*
 * Tests FieldBinding, which ties one declared field of a register item to a line edit or combo
 * box. show() fills the widget from the entries in a FieldContext, text the user has typed
 * survives later reports, and encode() turns the widget back into index-to-value entries or a
 * refusal. contextOf fakes the module's entries from a map, and encoded renders what a write would
 * stage as text so data rows can compare it. Each case shows once with the extra true argument,
 * may type, then shows again as a later report would.
 */
#include "panels/registermap/fieldbinding.h"
#include "panels/registermap/fieldcodecs.h"

#include <QComboBox>
#include <QLineEdit>
#include <QtTest>

#include <map>

namespace {

using Entries = std::map<int, quint16>; // of item "3_1", by index

FieldContext contextOf(const Entries& entries, int channel)
{
    // The lambda copies the map, so the context stays valid after the caller's map is gone; it
    // ignores the item name, so every item answers from the same map.
    const EntryLookup entry = [entries](const QString&, int index) -> std::optional<quint16> {
        const auto found = entries.find(index);
        return found == entries.end() ? std::nullopt : std::optional<quint16>(found->second);
    };
    // The same lookup fills both lookups a FieldContext carries.
    return FieldContext{channel, entry, entry};
}

QString encoded(const FieldBinding& field, const FieldContext& context, int itemCount)
{
    QString refusal;
    // A refusal gives an empty optional and the text to show; an empty list of entries is a
    // success that stages nothing and renders as "".
    const auto entries = field.encode(context, itemCount, &refusal);
    if (!entries)
        return "refused: " + refusal;
    QStringList texts;
    for (const auto& [index, value] : *entries)
        texts << QString("%1=%2").arg(index).arg(value);
    return texts.join(' ');
}

} // namespace

// A field bound to its entries: what it shows, what the user's typing
// survives, and what a write stages.
class TestFieldBinding : public QObject
{
    Q_OBJECT

private slots:
    void lineEdit_data()
    {
        QTest::addColumn<int>("row"); // -1: follows the page's channel
        QTest::addColumn<int>("channel");
        QTest::addColumn<Entries>("known");
        QTest::addColumn<QString>("typed"); // "-" nothing typed
        QTest::addColumn<Entries>("later"); // known at the next report
        QTest::addColumn<QString>("shown"); // after that report
        QTest::addColumn<QString>("staged");

        QTest::newRow("unknown shows nothing and stages nothing")
            << -1 << 0 << Entries{} << "-" << Entries{} << "" << "";
        QTest::newRow("a report shows the newest value")
            << -1 << 1 << Entries{{1, 30}} << "-" << Entries{{1, 31}} << "31" << "";
        QTest::newRow("typed text survives a report and is staged")
            << -1 << 1 << Entries{{1, 30}} << "45" << Entries{{1, 31}} << "45" << "1=45";
        // 70000 is above 65535, the largest quint16, so nothing is staged and the refusal names
        // the field's label.
        QTest::newRow("typed text beyond the range is refused")
            << -1 << 0 << Entries{{0, 30}} << "70000" << Entries{{0, 30}} << "70000" << "refused: “看门狗”";
        // With itemCount 4 the item has indexes 0 to 3, so channel 4 finds no entry and encode
        // stages nothing without refusing.
        QTest::newRow("a channel the item lacks shows and stages nothing")
            << -1 << 4 << Entries{{0, 30}} << "45" << Entries{{0, 30}} << "45" << "";
        // The row, not the page's channel 0, picks the index: known holds index 2, and the staged
        // entry is "2=7".
        QTest::newRow("a table row stages its own channel")
            << 2 << 0 << Entries{{2, 1}} << "7" << Entries{{2, 1}} << "7" << "2=7";
        // A table row's label carries %1, so row 3 fills it in; index 3 has no entry and nothing
        // was typed, so the write is refused rather than skipped.
        QTest::newRow("a blank table row is refused")
            << 3 << 0 << Entries{} << "-" << Entries{} << "" << "refused: “看门狗3”";
    }

    void lineEdit()
    {
        QFETCH(int, row);
        QFETCH(int, channel);
        QFETCH(Entries, known);
        QFETCH(QString, typed);
        QFETCH(Entries, later);
        QFETCH(QString, shown);
        QFETCH(QString, staged);
        QLineEdit edit;
        const SettingsField declaration{"edit", "3_1", 0, 1, numberCodec(), row < 0 ? "“看门狗”" : "“看门狗%1”"};
        FieldBinding field(declaration, &edit, row);
        const int itemCount = 4;
        field.show(contextOf(known, field.channel(channel)), itemCount, true);
        if (typed != "-")
            edit.setText(typed);
        field.show(contextOf(later, field.channel(channel)), itemCount);
        QCOMPARE(edit.text(), shown);
        QCOMPARE(encoded(field, contextOf(later, field.channel(channel)), itemCount), staged);
    }

    // Turning to another channel drops what was typed; a staged change
    // counts as shown, so the next report shows the module's value.
    void leavingAndStaging()
    {
        QLineEdit edit;
        FieldBinding field({"edit", "3_1", 0, 1, numberCodec()}, &edit, -1);
        field.show(contextOf({{0, 30}, {1, 40}}, 0), 2, true);
        edit.setText("45");
        field.show(contextOf({{0, 30}, {1, 40}}, 1), 2, true);
        QCOMPARE(edit.text(), QString("40"));
        QVERIFY(!field.changed());
        edit.setText("46");
        field.staged();
        field.show(contextOf({{1, 46}}, 1), 2);
        QCOMPARE(edit.text(), QString("46"));
        QVERIFY(!field.changed());
    }

    // A combo's text is its item's index; one showing no item is no change.
    void comboByCode()
    {
        QComboBox combo;
        combo.addItems({"K", "J", "T"});
        // codeCodec lists the code stored for each combo index: 0 is 112, 1 is 16, 2 is 18; 99
        // matches none, so the combo shows no item.
        FieldBinding field({"combo", "3_1", 0, 0, codeCodec({112, 16, 18})}, &combo, -1);
        field.show(contextOf({{0, 99}}, 0), 1, true);
        QCOMPARE(combo.currentIndex(), -1);
        QVERIFY(!field.changed());
        field.show(contextOf({{0, 16}}, 0), 1);
        QCOMPARE(combo.currentIndex(), 1);
        // The user's choice survives the report of 112 and is what encode stages: index 2 gives
        // code 18 at entry 0.
        combo.setCurrentIndex(2);
        field.show(contextOf({{0, 112}}, 0), 1);
        QCOMPARE(combo.currentIndex(), 2);
        QCOMPARE(encoded(field, contextOf({{0, 112}}, 0), 1), QString("0=18"));
    }
};

QTEST_MAIN(TestFieldBinding)
#include "tst_fieldbinding.moc"
