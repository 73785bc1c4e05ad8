/*
 * Tests IconHelper: loading the icon fonts, picking a font by glyph code, forcing a font index,
 * the style sheet built by NavButtonStyle, and styleNavBar, which gives each button a glyph icon
 * whose colour follows hover, press and checked states. Colours are checked by rendering the
 * button's icon and taking its most opaque pixel. plainStyle gives every state a distinct colour
 * so that the state shown can be told from the pixel.
 */
#include "app/iconhelper.h"

#include <QApplication>
#include <QFontDatabase>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

// Exposes how many receivers the button's toggled signal has.
class CountingButton : public QToolButton
{
public:
    using QToolButton::QToolButton;
    // receivers() is protected in QObject, so this subclass makes it visible to the test.
    int toggledReceivers() const { return receivers(SIGNAL(toggled(bool))); }
};

class TestIconHelper : public QObject
{
    Q_OBJECT

    static QColor iconCentre(const QAbstractButton* button)
    {
        // pixmap() asks for the default mode and state, so a change of colour seen here means the
        // button's icon object itself was replaced.
        const QImage image = button->icon().pixmap(button->iconSize()).toImage();
        // The most opaque pixel stands for the glyph's colour.
        QColor best(Qt::transparent);
        // The comparison is strict, so when several pixels are equally opaque the first one found
        // is kept.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y).alpha() > best.alpha())
                    best = image.pixelColor(x, y);
        // Alpha is forced to opaque so the comparison with plain colours ignores edge
        // antialiasing.
        best.setAlpha(255);
        return best;
    }

    static NavButtonStyle plainStyle(const QString& normalText, const QString& checkedText)
    {
        NavButtonStyle style;
        // A 16-pixel glyph is drawn in 20 by 20 pixmaps.
        style.glyphSize = 16;
        style.pixmapWidth = 20;
        style.pixmapHeight = 20;
        style.normalText = normalText;
        // Hover and pressed colours are the same in every call; only the normal and checked
        // colours vary between tests.
        style.hoverText = "#00FF00";
        style.pressedText = "#0000FF";
        style.checkedText = checkedText;
        return style;
    }

private slots:
    void everyIndexLoadsAnIconFont()
    {
        IconHelper::loadIconFonts();
        for (const QFont& font : {IconHelper::iconfontFont(), IconHelper::awesomeFont(),
                                  IconHelper::awesome6Font(), IconHelper::weatherFont()})
            QVERIFY2(QFontDatabase().families().contains(font.family()), qPrintable(font.family()));
        QCOMPARE(IconHelper::awesomeFont().family(), QString("FontAwesome"));
    }

    void glyphCodeChoosesTheFont_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("index");
        // The rows pin the edges of the ranges: E793 gives 0 and E794 gives 1, E8D4 gives 1 and
        // E8D5 gives 0, EC00 gives 0 and EC01 gives 1.
        QTest::newRow("E793") << 0xE793 << 0;
        QTest::newRow("E794") << 0xE794 << 1;
        QTest::newRow("E8D4") << 0xE8D4 << 1;
        QTest::newRow("E8D5") << 0xE8D5 << 0;
        QTest::newRow("EC00") << 0xEC00 << 0;
        QTest::newRow("EC01") << 0xEC01 << 1;
        QTest::newRow("E501") << 0xE501 << 0;
        QTest::newRow("F00B") << 0xF00B << 1;
    }
    void glyphCodeChoosesTheFont()
    {
        QFETCH(int, code);
        QFETCH(int, index);
        QCOMPARE(IconHelper::fontIndexForGlyph(code), index);
    }

    void forcedIndexOverridesTheRanges()
    {
        // A forced index of 2 wins over the range for E600; with 9 and -1 the same code yields 1
        // and 0.
        IconHelper::forceFontIndex(2);
        QCOMPARE(IconHelper::fontIndexForGlyph(0xE600), 2);
        IconHelper::forceFontIndex(9);
        QCOMPARE(IconHelper::fontIndexForGlyph(0xE600), 1);
        IconHelper::forceFontIndex(-1);
        QCOMPARE(IconHelper::fontIndexForGlyph(0xE600), 0);
    }

    void edgeTextFollowsTheEdge_data()
    {
        QTest::addColumn<QString>("edge");
        QTest::addColumn<QString>("edgeText");
        QTest::newRow("left") << "left" << "border-width:0px 0px 0px 4px;padding-left:4px;padding-right:8px;";
        QTest::newRow("top") << "top" << "border-width:4px 0px 0px 0px;padding-top:4px;padding-bottom:8px;";
        // Edge names are matched case-sensitively: "Left" adds no border or padding text.
        QTest::newRow("Left") << "Left" << "";
    }
    void edgeTextFollowsTheEdge()
    {
        QFETCH(QString, edge);
        QFETCH(QString, edgeText);
        NavButtonStyle style;
        style.edge = edge;
        style.edgeWidth = 4;
        const QString sheet = style.styleSheet("widgetLeftMain");
        QVERIFY(sheet.contains(QString("QWidget[flag=\"%1\"] QAbstractButton:hover{border-style:solid;%2border-color:#029FEA;")
                                   .arg(edge, edgeText)));
        QVERIFY(sheet.contains("QWidget#widgetLeftMain{background:#292F38;}"));
        // Size rules appear only once minButtonWidth or fixedButtonHeight is set.
        QVERIFY(!sheet.contains("min-width"));
        QVERIFY(!sheet.contains("min-height"));
        style.minButtonWidth = 7;
        // The width rule goes at the end; once a fixed height is set, the height rule is appended
        // after it.
        QVERIFY(style.styleSheet("w").endsWith("QWidget>QAbstractButton{min-width:7px;}"));
        style.fixedButtonHeight = 30;
        QVERIFY(style.styleSheet("w").endsWith(
            QString("QWidget[flag=\"%1\"] QAbstractButton{min-height:30px;max-height:30px;}").arg(edge)));
    }

    void restylingLeavesOneSetOfPicturesAndOneConnection()
    {
        QWidget bar;
        bar.setObjectName("bar");
        bar.setProperty("flag", "left");
        auto* first = new CountingButton(&bar);
        auto* second = new CountingButton(&bar);
        first->setCheckable(true);
        second->setCheckable(true);
        // The second button is checked before styling, so its first icon already uses the checked
        // colour.
        second->setChecked(true);
        const QList<QAbstractButton*> buttons{first, second};

        IconHelper::styleNavBar(&bar, buttons, {0xF013, 0xF233}, plainStyle("#FF0000", "#FFFF00"));
        QCOMPARE(iconCentre(second), QColor("#FFFF00"));
        // The second call must replace the first call's colours for both buttons.
        IconHelper::styleNavBar(&bar, buttons, {0xF013, 0xF233}, plainStyle("#00FFFF", "#FF00FF"));
        QCOMPARE(iconCentre(first), QColor("#00FFFF"));
        QCOMPARE(iconCentre(second), QColor("#FF00FF"));
        // Restyling replaces the bar's sheet rather than appending to it.
        QVERIFY(bar.styleSheet().startsWith("QWidget[flag=\"left\"] QAbstractButton{border-style:none;"));

        // Two styleNavBar calls still leave a single toggled connection.
        QCOMPARE(first->toggledReceivers(), 1);
        first->setChecked(true);
        // Toggling swaps the icon between the checked and normal colours of the latest style.
        QCOMPARE(iconCentre(first), QColor("#FF00FF"));
        first->setChecked(false);
        QCOMPARE(iconCentre(first), QColor("#00FFFF"));
    }

    void mouseFollowsStatesButRightPressChangesNothing()
    {
        QWidget bar;
        bar.setObjectName("bar");
        auto* button = new QToolButton(&bar);
        button->setCheckable(true);
        IconHelper::styleNavBar(&bar, QList<QAbstractButton*>{button}, {0xF013}, plainStyle("#FF0000", "#FFFF00"));

        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(button, &enter);
        QCOMPARE(iconCentre(button), QColor("#00FF00"));
        // A right-button press must keep the hover colour; only the left-button press below
        // switches to the pressed colour.
        QMouseEvent right(QEvent::MouseButtonPress, QPointF(2, 2), Qt::RightButton, Qt::RightButton, Qt::NoModifier);
        QApplication::sendEvent(button, &right);
        QCOMPARE(iconCentre(button), QColor("#00FF00"));
        QMouseEvent left(QEvent::MouseButtonPress, QPointF(2, 2), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(button, &left);
        QCOMPARE(iconCentre(button), QColor("#0000FF"));
        button->setChecked(true);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(button, &leave);
        // On leaving, a checked button shows the checked colour, not the normal one.
        QCOMPARE(iconCentre(button), QColor("#FFFF00"));
    }

    void mismatchedListsChangeNothing()
    {
        QWidget bar;
        bar.setObjectName("bar");
        bar.setStyleSheet("kept");
        auto* button = new QToolButton(&bar);
        // One button against two glyph codes: styleNavBar returns without touching the sheet or
        // the icon.
        IconHelper::styleNavBar(&bar, QList<QAbstractButton*>{button}, {0xF013, 0xF233}, NavButtonStyle());
        QCOMPARE(bar.styleSheet(), QString("kept"));
        QVERIFY(button->icon().isNull());
    }
};

// Uses a full application object, since buttons and pixmaps are drawn.
QTEST_MAIN(TestIconHelper)
#include "tst_iconhelper.moc"
