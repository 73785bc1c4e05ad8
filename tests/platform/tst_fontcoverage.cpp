/*
 * Gathers the texts the program can show from three places, the strings of the .ui forms, the
 * non-ASCII string literals of the sources and the entries of the range, type and unit tables, and
 * gives each its own data row. The test of each row reduces the texts to their distinct code
 * points and asks a raw form of the application font, set once in initTestCase, for one glyph with
 * a drawn outline per code point.
 */
#include "app/uihelper.h"
#include "netconfig/rangetable.h"
#include "panels/zemko41x/zemko41xvalues.h"
#include "panels/zemko61_62/zemko62model.h"
#include "serial/praluranges.h"

#include <QApplication>
#include <QDirIterator>
#include <QFontInfo>
#include <QPainterPath>
#include <QRawFont>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QtTest>

#include <set>

// Every character the program shows must be drawn by the UI font. A font
// that claims a character but carries an empty glyph for it (as WenQuanYi
// Micro Hei does for "℃") leaves a blank, and Qt never falls back past it.
namespace {

// The sources are read from one level above the test's source folder, whose path the build passes
// in as TEST_SOURCE_DIR.
const QString sourceDir = QStringLiteral(TEST_SOURCE_DIR "/../src");

QString readFile(const QString& path)
{
    QFile file(path);
    // A file that will not open reads as empty, so a form that cannot be read gives no texts
    // instead of failing the test.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// Every <string> of every form: captions, titles, tool tips, combo items.
QStringList formTexts()
{
    QStringList texts;
    QDirIterator it(sourceDir + "/forms", {"*.ui"}, QDir::Files);
    while (it.hasNext()) {
        QXmlStreamReader xml(readFile(it.next()));
        while (!xml.atEnd()) {
            // readElementText reads up to the closing tag, so a <string> holding markup gives its
            // text alone.
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("string"))
                texts << xml.readElementText();
        }
    }
    return texts;
}

// Every string literal of the code that holds more than ASCII: messages,
// titles, column headers and table entries.
QStringList codeLiterals()
{
    // A double quote, then any run of escape pairs or characters other than a quote, backslash or
    // newline, then a quote: an escaped quote does not end a literal, and no literal spans two
    // lines. Escapes stay as written, so only characters typed into the source are checked.
    static const QRegularExpression literal(QStringLiteral("\"((?:[^\"\\\\\n]|\\\\.)*)\""));
    QStringList texts;
    QDirIterator it(sourceDir, {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        auto matches = literal.globalMatch(readFile(it.next()));
        while (matches.hasNext()) {
            const QString text = matches.next().captured(1);
            if (std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() > 0x7f; }))
                texts << text;
        }
    }
    return texts;
}

QStringList tableTexts()
{
    QStringList texts;
    for (const auto& range : rangeTable())
        texts << range.first;
    for (const auto& type : zemko41xInputTypes())
        texts << type.first;
    texts << zemko62::rangeTexts();
    for (const PraluRange& range : praluRangeTable())
        texts << range.text;
    // csvHeader takes one code per channel; more codes than channelCount would not compile, and
    // fewer would leave the rest zero.
    const quint16 codes[zemko62::channelCount] = {112, 16, 18, 19, 20, 21, 113, 23};
    texts << zemko62::csvHeader(codes);
    return texts;
}

} // namespace

class TestFontCoverage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Every row reads QApplication::font(), so the font must be set here before any row runs.
        UiHelper::applyAppFont(12);
    }

    void uiFontIsACjkFont()
    {
        const QString family = QFontInfo(QApplication::font()).family();
        QVERIFY2(family.contains("CJK") || family.contains("Fallback") || family.contains("AR PL"),
                 qPrintable(family));
    }

    void everyCharacterHasAGlyph_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("forms") << formTexts();
        QTest::newRow("code literals") << codeLiterals();
        QTest::newRow("range, type and unit tables") << tableTexts();
        QTest::newRow("degree sign") << QStringList{QStringLiteral("℃")};
    }
    void everyCharacterHasAGlyph()
    {
        QFETCH(QStringList, texts);
        // An empty row would pass without checking anything, as it would if the forms folder
        // moved.
        QVERIFY(!texts.isEmpty());
        // A set checks each character once and lists the blank ones in code point order.
        std::set<uint> characters;
        for (const QString& text : texts) {
            // toUcs4 keeps a character beyond U+FFFF as one code point instead of two surrogates.
            for (uint c : text.toUcs4())
                characters.insert(c);
        }
        const QRawFont font = QRawFont::fromFont(QApplication::font());
        QVERIFY(font.isValid());
        QStringList blank;
        for (uint c : characters) {
            const QString one = QString::fromUcs4(&c, 1);
            // Blanks and control characters draw nothing in any font, so they are not counted as
            // blank.
            if (one.trimmed().isEmpty() || QChar::category(c) == QChar::Other_Control)
                continue;
            const QVector<quint32> glyphs = font.glyphIndexesForString(one);
            // Blank means the character maps to other than one glyph, to glyph 0 (the font's
            // missing glyph) or to a glyph with an empty outline; "℃" with no outline is listed as
            // "℃ (U+2103)".
            if (glyphs.size() != 1 || glyphs.first() == 0 || font.pathForGlyph(glyphs.first()).isEmpty())
                blank << QStringLiteral("%1 (U+%2)").arg(one).arg(c, 4, 16, QLatin1Char('0'));
        }
        QVERIFY2(blank.isEmpty(), qPrintable(font.familyName() + ": " + blank.join(", ")));
    }
};

QTEST_MAIN(TestFontCoverage)
#include "tst_fontcoverage.moc"
