/*
 * Checks the theme style sheets and the initial window sizing. Each theme's sheet is read from the
 * resources and must carry its palette background and eight key colours, and every picture it
 * names must lie under that theme's own resource folder. Widgets are also rendered with each sheet
 * to check, pixel by pixel, that disabled edits differ from enabled ones and that scroll-bar
 * handles contrast with their groove. Smaller cases cover an unknown theme, key lookup in
 * readQssValue, a zero byte inside a sheet and initialWindowSize's dependence on dpi.
 */
#include "mainwindow/themesheet.h"
#include "mainwindow/windowsizing.h"

#include <QLineEdit>
#include <QScrollBar>
#include <QtTest>

#include <cmath>

class TestThemeSheet : public QObject
{
    Q_OBJECT

    static void themeRows()
    {
        QTest::addColumn<QString>("theme");
        // Four themes; each row is named by its theme.
        for (const char* theme : {"blacksoft", "flatgray", "lightblue", "gray"})
            QTest::newRow(theme) << theme;
    }

    // Relative luminance, as contrast ratios are reckoned.
    static double luminance(const QColor& colour)
    {
        // A channel at or below 0.03928 is divided by 12.92; otherwise the power curve applies.
        // For example, 0.5 gives (0.555 / 1.055)^2.4 ≈ 0.214.
        const auto linear = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
        // The weights sum to 1, so white gives 1 and black gives 0.
        return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
    }

private slots:
    void sheetsCarryTheirKeyColours_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QStringList>("colors"); // text panel border nStart nEnd dStart dEnd high
        QTest::newRow("blacksoft") << "blacksoft"
                                   << QStringList{"#DCDCDC", "#444444", "#242424", "#484848",
                                                  "#383838", "#646464", "#525252", "#AAAAAA"};
        QTest::newRow("flatgray") << "flatgray"
                                  << QStringList{"#57595B", "#FFFFFF", "#B6B6B6", "#E4E4E4",
                                                 "#E4E4E4", "#F6F6F6", "#F6F6F6", "#575959"};
        QTest::newRow("lightblue") << "lightblue"
                                   << QStringList{"#386487", "#EAF7FF", "#C0DCF2", "#DEF0FE",
                                                  "#C0DEF6", "#F2F9FF", "#DAEFFF", "#386488"};
        QTest::newRow("gray") << "gray"
                              << QStringList{"#000000", "#F0F0F0", "#A9A9A9", "#E4E4E4",
                                             "#A2A2A2", "#DBDBDB", "#C1C1C1", "#00BB9E"};
    }
    void sheetsCarryTheirKeyColours()
    {
        QFETCH(QString, theme);
        QFETCH(QStringList, colors);
        bool opened = false;
        const QString sheet = readSheetText(themeResource(theme), &opened);
        QVERIFY(opened);
        QVERIFY(sheet.startsWith("QPalette{background:"));
        // The panel entry, index 1, must equal the sheet's palette background.
        QCOMPARE(sheetPaletteColor(sheet), colors.at(1));
        const QssColors read = readQssColors(sheet);
        QCOMPARE(QStringList({read.text, read.panel, read.border, read.normalStart, read.normalEnd,
                              read.darkStart, read.darkEnd, read.high}),
                 colors);
        // Every picture the sheet names is among the resources.
        const QRegularExpression url(R"(url\((:/qss/[^)]+)\))");
        auto matches = url.globalMatch(sheet);
        int pictures = 0;
        while (matches.hasNext()) {
            const QString path = matches.next().captured(1);
            QVERIFY2(QFile::exists(path), qPrintable(path));
            // Each picture must lie in the theme's own folder, not in another theme's.
            QVERIFY(path.startsWith(":/qss/" + theme + "/"));
            ++pictures;
        }
        QVERIFY(pictures > 0);
    }

    void disabledEditsLookDisabled_data()
    {
        themeRows();
    }
    // A field the user cannot change must not look like one he can.
    void disabledEditsLookDisabled()
    {
        QFETCH(QString, theme);
        QWidget form;
        // The sheet is set on the parent, so both child edits are styled by it.
        form.setStyleSheet(readSheetText(themeResource(theme)));
        QLineEdit enabled("127.0.0.1", &form);
        QLineEdit disabled("127.0.0.1", &form);
        disabled.setEnabled(false);
        for (QLineEdit* edit : {&enabled, &disabled})
            edit->resize(120, 24);
        form.show();
        // Grabbing before the window is exposed could render without the sheet.
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Text drawn in the theme's text colour, and the background, tell them apart.
        const QColor text(readQssColors(form.styleSheet()).text);
        const QImage shownEnabled = enabled.grab().toImage();
        const QImage shownDisabled = disabled.grab().toImage();
        // Scans every pixel and stops at the first exact colour match.
        const auto hasColour = [](const QImage& image, const QColor& colour) {
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (image.pixelColor(x, y) == colour)
                        return true;
            return false;
        };
        QVERIFY(hasColour(shownEnabled, text));
        QVERIFY(!hasColour(shownDisabled, text));
        // This point is 6 px from the right edge at mid-height, past the short text, so it samples
        // only the background.
        const QPoint blank(enabled.width() - 6, enabled.height() / 2);
        QVERIFY(shownEnabled.pixelColor(blank) != shownDisabled.pixelColor(blank));
    }

    void scrollBarHandlesStandOut_data()
    {
        themeRows();
    }
    // A handle the colour of its groove cannot be seen, so nobody knows the
    // view scrolls.
    void scrollBarHandlesStandOut()
    {
        QFETCH(QString, theme);
        QWidget form;
        form.setStyleSheet(readSheetText(themeResource(theme)));
        QScrollBar bar(Qt::Vertical, &form);
        bar.setRange(0, 100);
        bar.setPageStep(10);
        bar.resize(12, 200);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // At value 0 the handle, at least 40 pixels long, lies at the top.
        const QImage shown = bar.grab().toImage();
        // Column 6 is the middle of the 12 px bar: y 20 falls within the handle, y 180 within the
        // groove.
        const double handle = luminance(shown.pixelColor(6, 20));
        const double groove = luminance(shown.pixelColor(6, 180));
        // The 0.05 offsets keep black from dividing by zero. For example, luminances 0.5 and 0.1
        // give 0.55 / 0.15 ≈ 3.67, which passes.
        const double contrast = (qMax(handle, groove) + 0.05) / (qMin(handle, groove) + 0.05);
        QVERIFY2(contrast >= 2, qPrintable(QString::number(contrast)));
    }

    void unknownThemeOpensNoSheet()
    {
        bool opened = true;
        // An unknown theme yields an empty text and reports that nothing was opened.
        QCOMPARE(readSheetText(themeResource("blue"), &opened), QString());
        QVERIFY(!opened);
        QCOMPARE(readQssColors(QString()).high, QString());
    }

    void missingKeyLeavesValueUnchanged()
    {
        QString out = "kept";
        // A key absent from the text leaves out unchanged.
        readQssValue("/*TextColor:#123456*/", "HighColor:", out);
        QCOMPARE(out, QString("kept"));
        readQssValue("/*TextColor:#123456*/", "TextColor:", out);
        QCOMPARE(out, QString("#123456"));
        // The key does not match a differently cased one, so the earlier value is kept.
        readQssValue("/*textcolor:#654321*/", "TextColor:", out);
        QCOMPARE(out, QString("#123456"));
    }

    void sheetTextStopsAtFirstZeroByte()
    {
        QTemporaryFile file;
        QVERIFY(file.open());
        // The explicit length of 38 keeps the zero byte and "trailing"; a plain C string would end
        // at the zero.
        file.write(QByteArray("QPalette{background:#ABCDEF;}\0trailing", 38));
        file.close();
        QCOMPARE(readSheetText(file.fileName()), QString("QPalette{background:#ABCDEF;}"));
    }

    void sizingRuleFollowsDpi_data()
    {
        QTest::addColumn<qreal>("dpi");
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QSize>("expected");
        // At 72 and 84 dpi the rows expect 90 % × 95 % of the available size; at 96 and 120 dpi
        // they expect 70 % × 80 %.
        QTest::newRow("72 dpi") << 72.0 << QRect(0, 0, 1000, 1000) << QSize(900, 950);
        QTest::newRow("84 dpi") << 84.0 << QRect(0, 0, 1000, 1000) << QSize(900, 950);
        QTest::newRow("96 dpi") << 96.0 << QRect(0, 0, 1000, 1000) << QSize(700, 800);
        QTest::newRow("120 dpi") << 120.0 << QRect(0, 0, 1000, 1000) << QSize(700, 800);
        // 1921 × 0.7 = 1344.7 and 1041 × 0.8 = 832.8, and both are truncated to 1344 × 832.
        QTest::newRow("truncated") << 96.0 << QRect(0, 0, 1921, 1041) << QSize(1344, 832);
        // Only the size of the available rectangle counts, not its position.
        QTest::newRow("origin ignored") << 96.0 << QRect(1920, 30, 1000, 1000) << QSize(700, 800);
    }
    void sizingRuleFollowsDpi()
    {
        QFETCH(qreal, dpi);
        QFETCH(QRect, available);
        QFETCH(QSize, expected);
        QCOMPARE(initialWindowSize(dpi, available), expected);
    }
};

QTEST_MAIN(TestThemeSheet)
#include "tst_themesheet.moc"
