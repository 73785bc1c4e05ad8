/*
 * Tests start-up helpers using widgets built in the test, with the modal runners swapped for
 * lambdas so no dialog, box or menu waits for a user. Mouse events are sent directly to drive
 * dragging of widgets marked canMove. Data-driven cases cover the centring arithmetic, the
 * adapter-output check and the network-interface filter. Each test that installs runners resets
 * them to null before returning, since its lambdas capture locals by reference.
 */
#include "app/adapterprobe.h"
#include "app/appinit.h"
#include "app/uihelper.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QMenu>
#include <QMouseEvent>
#include <QtTest>

namespace {

// Sends a mouse event with an explicit screen position, as a real press,
// move or release on that spot would arrive.
bool sendMouse(QWidget* widget, QEvent::Type type, Qt::MouseButton button, QPoint screenPos)
{
    // The local position is always (5, 5) and only the screen position changes between calls, so
    // any movement must come from screen positions. A release carries no pressed buttons, as a
    // real one would.
    QMouseEvent event(type, QPointF(5, 5), QPointF(5, 5), QPointF(screenPos), button,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button),
                      Qt::NoModifier);
    // True only when the event was delivered and left accepted.
    return QApplication::sendEvent(widget, &event) && event.isAccepted();
}

// Counts the events that reach the widget itself, so a test can tell which ones were consumed
// before arriving.
class EventCounter : public QWidget
{
public:
    int presses = 0;
    int releases = 0;
    int moves = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
    void mouseReleaseEvent(QMouseEvent*) override { ++releases; }
    void mouseMoveEvent(QMouseEvent*) override { ++moves; }
};

} // namespace

class TestAppInit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // start runs once for the whole class; the drag tests below rely on its effect.
        AppInit::shared()->start();
        // shared must return the same instance on every call.
        QCOMPARE(AppInit::shared(), AppInit::shared());
    }

    void leftDragMovesCanMoveWidget()
    {
        EventCounter widget;
        widget.setMouseTracking(true);
        widget.setProperty("canMove", true);
        widget.move(100, 100);
        sendMouse(&widget, QEvent::MouseButtonPress, Qt::LeftButton, {110, 120});
        sendMouse(&widget, QEvent::MouseMove, Qt::LeftButton, {150, 170});
        // The press at screen (110, 120) and the move to (150, 170) give a shift of (40, 50),
        // added to the start at (100, 100).
        QCOMPARE(widget.pos(), QPoint(140, 150));
        sendMouse(&widget, QEvent::MouseButtonRelease, Qt::LeftButton, {150, 170});
        // Press and release still reach the widget (title-bar buttons work);
        // the drag's move was consumed.
        QCOMPARE(widget.presses, 1);
        QCOMPARE(widget.releases, 1);
        QCOMPARE(widget.moves, 0);

        // With no button held, the move reaches the widget and the position stays where the drag
        // left it.
        sendMouse(&widget, QEvent::MouseMove, Qt::NoButton, {300, 300});
        QCOMPARE(widget.pos(), QPoint(140, 150));
        QCOMPARE(widget.moves, 1);
    }

    void otherWidgetsAndButtonsAreLeftAlone_data()
    {
        QTest::addColumn<QVariant>("canMove");
        QTest::addColumn<int>("button");
        // Three cases that must not drag: the right button, canMove set to false, and no property
        // at all.
        QTest::newRow("right button") << QVariant(true) << int(Qt::RightButton);
        QTest::newRow("property false") << QVariant(false) << int(Qt::LeftButton);
        QTest::newRow("no property") << QVariant() << int(Qt::LeftButton);
    }

    void otherWidgetsAndButtonsAreLeftAlone()
    {
        QFETCH(QVariant, canMove);
        QFETCH(int, button);
        EventCounter widget;
        widget.setMouseTracking(true);
        // An invalid QVariant marks the row that sets no property.
        if (canMove.isValid())
            widget.setProperty("canMove", canMove);
        widget.move(100, 100);
        sendMouse(&widget, QEvent::MouseButtonPress, Qt::MouseButton(button), {110, 120});
        sendMouse(&widget, QEvent::MouseMove, Qt::MouseButton(button), {150, 170});
        // The widget stays where it was and the move reaches it, unlike the left-button drag
        // above.
        QCOMPARE(widget.pos(), QPoint(100, 100));
        QCOMPARE(widget.moves, 1);
        sendMouse(&widget, QEvent::MouseButtonRelease, Qt::MouseButton(button), {150, 170});
    }

    void centring_data()
    {
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QPoint>("topLeft");
        // The expected corner is the area's corner plus half the free space: (1920 − 1200) / 2 =
        // 360 and (1040 − 800) / 2 = 120.
        QTest::newRow("primary") << QRect(0, 0, 1920, 1040) << QSize(1200, 800) << QPoint(360, 120);
        // Integer halving: (1001 − 201) / 2 = 400 and (701 − 101) / 2 = 300.
        QTest::newRow("odd halves truncate") << QRect(0, 0, 1001, 701) << QSize(201, 101) << QPoint(400, 300);
        // Offsets are added to the area's corner: 1920 + (1280 − 800) / 2 = 2160, and (1024 − 600)
        // / 2 = 212.
        QTest::newRow("second monitor") << QRect(1920, 0, 1280, 1024) << QSize(800, 600) << QPoint(2160, 212);
        // The area's top of 32 is added: 32 + (1048 − 800) / 2 = 156.
        QTest::newRow("below a top panel") << QRect(0, 32, 1920, 1048) << QSize(1200, 800) << QPoint(360, 156);
        // A window larger than the area is not clamped: (1024 − 1400) / 2 = −188 and (768 − 700) /
        // 2 = 34.
        QTest::newRow("wider than the area") << QRect(0, 0, 1024, 768) << QSize(1400, 700) << QPoint(-188, 34);
    }

    void centring()
    {
        QFETCH(QRect, area);
        QFETCH(QSize, window);
        QTEST(UiHelper::centredTopLeft(area, window), "topLeft");
    }

    void adapterProbeDecision_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<bool>("gles");
        // Empty output and output without "Error" give false, even with doubled carriage returns.
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("adapters ok") << QByteArray("Name  Status\r\r\nIntel HD  OK\r\r\n") << false;
        QTest::newRow("error status") << QByteArray("Name Status\r\nBasic Display  Error\r\n") << true;
        // Lower-case "error" gives false, so the match is case-sensitive.
        QTest::newRow("lower case") << QByteArray("Name Status\r\nBasic error\r\n") << false;
        // This row gives true, so line ends are removed before searching and a word split across
        // them still matches.
        QTest::newRow("split by line end") << QByteArray("Err\r\nor") << true;
    }

    void adapterProbeDecision()
    {
        QFETCH(QByteArray, output);
        QTEST(adapterProbeWantsOpenGLES(output), "gles");
    }

    void framelessReplacesFlags()
    {
        QWidget window(nullptr, Qt::Dialog);
        // With these arguments the window becomes frameless and movable, is marked as a form,
        // keeps a minimize hint, loses its dialog type and is not kept on top.
        UiHelper::makeFrameless(&window, false, false, true);
        QCOMPARE(window.property("canMove").toBool(), true);
        QCOMPARE(window.property("form").toBool(), true);
        const Qt::WindowFlags flags = window.windowFlags();
        QVERIFY(flags.testFlag(Qt::FramelessWindowHint));
        QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY((flags & Qt::WindowType_Mask) != Qt::Dialog);
        QVERIFY(!flags.testFlag(Qt::WindowStaysOnTopHint));
    }

    void dialogsAreConfiguredAndReturnTheChoice()
    {
        QString seenTitle;
        QString seenAccept;
        QSize seenSize;
        // The file-dialog runner receives the configured dialog, and whatever it returns becomes
        // the chooser's result.
        UiHelper::setModalRunners(nullptr, [&](QFileDialog& dialog) {
            seenTitle = dialog.windowTitle();
            seenAccept = dialog.labelText(QFileDialog::Accept);
            seenSize = dialog.size();
            return QString("/tmp/chosen.csv");
        });
        // The dialog reaches the runner already titled, labelled and sized 700×450.
        QCOMPARE(UiHelper::chooseOpenFile("*.csv", {}, {}), QString("/tmp/chosen.csv"));
        QCOMPARE(seenTitle, QString("打开文件"));
        QCOMPARE(seenAccept, QString("选择(&S)"));
        QCOMPARE(seenSize, QSize(700, 450));
        // The save and folder choosers go through the same runner, so only their titles and labels
        // are checked.
        UiHelper::chooseSaveFile({}, {}, "DataList.txt");
        QCOMPARE(seenTitle, QString("保存文件"));
        QCOMPARE(seenAccept, QString("保存(&S)"));
        UiHelper::chooseFolder({});
        QCOMPARE(seenTitle, QString("选择目录"));

        QString boxTitle;
        QString boxButton;
        UiHelper::setModalRunners([&](QMessageBox& box) {
            boxTitle = box.windowTitle();
            boxButton = box.button(QMessageBox::Yes)->text();
            return int(QMessageBox::Yes);
        }, nullptr);
        UiHelper::tellInfo("done");
        QCOMPARE(boxTitle, QString("提示"));
        QCOMPARE(boxButton, QString("确 定"));
        // Both runners are reset because the lambdas capture locals of this test.
        UiHelper::setModalRunners(nullptr, nullptr);
    }

    void captionNamesTheOpenDialog()
    {
        QString seenTitle;
        UiHelper::setModalRunners(nullptr, [&](QFileDialog& dialog) {
            seenTitle = dialog.windowTitle();
            return QString();
        });
        // The seventh argument replaces the default open-dialog title.
        UiHelper::chooseOpenFile("*.csv", {}, {}, false, 700, 450, "选择 CSV 文件");
        UiHelper::setModalRunners(nullptr, nullptr);
        QCOMPARE(seenTitle, QString("选择 CSV 文件"));
    }

    void boxesHaveTitleParentAndButtons_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("icon");
        QTest::newRow("information") << 0 << int(QMessageBox::Information);
        QTest::newRow("warning") << 1 << int(QMessageBox::Warning);
        QTest::newRow("critical") << 2 << int(QMessageBox::Critical);
    }

    void boxesHaveTitleParentAndButtons()
    {
        QFETCH(int, kind);
        QFETCH(int, icon);
        QWidget parent;
        QMessageBox::Icon seenIcon = QMessageBox::NoIcon;
        QString seen;
        UiHelper::setModalRunners([&](QMessageBox& box) {
            seenIcon = box.icon();
            seen = box.windowTitle() + "|" + box.text() + "|" + box.button(QMessageBox::Yes)->text();
            // Answers Yes only when the box's parent is the widget passed in.
            return box.parentWidget() == &parent ? int(QMessageBox::Yes) : 0;
        }, nullptr);
        // qOverload picks the tellInfo overload that takes a parent, a title and a text, since a
        // one-argument form also exists.
        const std::function<void(QWidget*, const QString&, const QString&)> boxes[] = {
            qOverload<QWidget*, const QString&, const QString&>(&UiHelper::tellInfo), &UiHelper::tellWarning,
            &UiHelper::tellCritical};
        boxes[kind](&parent, "格式化结果", "text");
        UiHelper::setModalRunners(nullptr, nullptr);
        QCOMPARE(int(seenIcon), icon);
        // The title and text are the arguments given, and the single button reads the same for all
        // three kinds.
        QCOMPARE(seen, QString("格式化结果|text|确 定"));
    }

    void questionSaysYesOnlyForConfirm_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("yes");
        QTest::newRow("confirm") << int(QMessageBox::Yes) << true;
        QTest::newRow("cancel") << int(QMessageBox::No) << false;
        // Escape counts as a refusal, like No.
        QTest::newRow("closed") << int(QMessageBox::Escape) << false;
    }

    void questionSaysYesOnlyForConfirm()
    {
        QFETCH(int, answer);
        QFETCH(bool, yes);
        QWidget parent;
        QStringList buttons;
        UiHelper::setModalRunners([&](QMessageBox& box) {
            buttons = QStringList{box.windowTitle(), box.button(QMessageBox::Yes)->text(),
                                  box.button(QMessageBox::No)->text()};
            // A wrong parent would answer Yes, so the cancel and closed rows also check the
            // parent.
            return box.parentWidget() == &parent ? answer : int(QMessageBox::Yes);
        }, nullptr);
        const bool said = UiHelper::askYesNo(&parent, "询问", "sure?");
        UiHelper::setModalRunners(nullptr, nullptr);
        QCOMPARE(said, yes);
        // The box carries the given title and both a Yes and a No button.
        QCOMPARE(buttons, QStringList({"询问", "确 定", "取 消"}));
    }

    void dialogsAndMenusRunThroughTheirSeams()
    {
        QDialog dialog;
        QDialog* seenDialog = nullptr;
        UiHelper::setDialogRunner([&](QDialog& d) { seenDialog = &d; return int(QDialog::Accepted); });
        // runDialog returns the runner's result and passes the dialog itself, not a copy.
        QCOMPARE(UiHelper::runDialog(dialog), int(QDialog::Accepted));
        QCOMPARE(seenDialog, &dialog);

        QMenu menu;
        QAction* second = nullptr;
        menu.addAction("a");
        second = menu.addAction("b");
        QPoint seenPos;
        UiHelper::setMenuRunner([&](QMenu& m, const QPoint& pos) { seenPos = pos; return m.actions().value(1); });
        // runMenu returns whichever action the runner picks, here the second, and passes along the
        // position it was given.
        QCOMPARE(UiHelper::runMenu(menu, QPoint(3, 4)), second);
        QCOMPARE(seenPos, QPoint(3, 4));
        UiHelper::setDialogRunner(nullptr);
        UiHelper::setMenuRunner(nullptr);
    }

    void interfaceFilter_data()
    {
        using F = QNetworkInterface;
        // The flag set under which an ordinary name qualifies.
        const F::InterfaceFlags physical = F::IsUp | F::IsRunning | F::CanBroadcast | F::CanMulticast;
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("flags");
        QTest::addColumn<bool>("qualifies");
        QTest::newRow("ethernet") << "eth0" << int(physical) << true;
        // Two adapter names are refused by name alone, even though their flags match the
        // qualifying row.
        QTest::newRow("vmware") << "VMware Network Adapter VMnet8" << int(physical) << false;
        QTest::newRow("npcap") << "Npcap Loopback Adapter" << int(physical) << false;
        // Loopback, point-to-point, and not being up and running each disqualify an interface.
        QTest::newRow("loopback") << "lo" << int(F::IsUp | F::IsRunning | F::IsLoopBack) << false;
        QTest::newRow("point to point") << "ppp0" << int(physical | F::IsPointToPoint) << false;
        QTest::newRow("down") << "eth1" << int(F::CanBroadcast | F::CanMulticast) << false;
    }

    void interfaceFilter()
    {
        QFETCH(QString, name);
        QFETCH(int, flags);
        QTEST(UiHelper::ipv4InterfaceQualifies(name, QNetworkInterface::InterfaceFlags(flags)), "qualifies");
    }
};

QTEST_MAIN(TestAppInit)
#include "tst_appinit.moc"
