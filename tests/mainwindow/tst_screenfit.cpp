#include "app/globals.h"
#include "app/uihelper.h"
#include "comm/registries.h"
#include "comm/wrapperlibmodbus.h"
#include "fakemodule.h"
#include "mainwindow/frmmain.h"
#include "mainwindow/treeitemdata.h"
#include "mainwindow/treeitems.h"
#include "modbuspeer.h"
#include "netconfig/correctdialog.h"
#include "platform/serialportenumerator.h"
#include "treetesting.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QJsonObject>
#include <QLineEdit>
#include <QAbstractButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QTableView>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

#include <qcustomplot.h>

#include <functional>

using namespace TreeTesting;

namespace {

// QLineEdit's blank on each side of its text; one pixel more for the cursor.
constexpr int lineEditMargin = 2;

QString where(const QWidget* widget)
{
    QStringList path;
    for (const QWidget* w = widget; w && !w->isWindow(); w = w->parentWidget()) {
        if (!w->objectName().isEmpty() && !w->objectName().startsWith("qt_"))
            path.prepend(w->objectName());
    }
    return path.join('/');
}

bool insideFieldOfItsOwn(const QWidget* edit)
{
    const QWidget* parent = edit->parentWidget();
    return qobject_cast<const QComboBox*>(parent) || qobject_cast<const QAbstractSpinBox*>(parent);
}

// Fields whose text the user cannot read whole, or that are squashed below
// their font's height.
QStringList cutFields(const QWidget* root)
{
    QStringList cut;
    for (const QLineEdit* edit : root->findChildren<QLineEdit*>()) {
        if (!edit->isVisible() || insideFieldOfItsOwn(edit))
            continue;
        QStyleOptionFrame option;
        option.initFrom(edit);
        option.rect = edit->rect();
        option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
        const QRect contents = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit)
                                   .marginsRemoved(edit->textMargins());
        const QFontMetrics metrics = edit->fontMetrics();
        const QString text = edit->text().isEmpty() ? edit->placeholderText() : edit->displayText();
        const int needed = metrics.horizontalAdvance(text) + 2 * lineEditMargin + 1;
        if (contents.width() < needed || contents.height() < metrics.height())
            cut << QString("%1 \"%2\" %3x%4, needs %5x%6")
                       .arg(where(edit), text)
                       .arg(contents.width())
                       .arg(contents.height())
                       .arg(needed)
                       .arg(metrics.height());
    }
    for (const QComboBox* combo : root->findChildren<QComboBox*>()) {
        if (!combo->isVisible())
            continue;
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.rect = combo->rect();
        option.editable = combo->isEditable();
        option.frame = combo->hasFrame();
        option.currentText = combo->currentText();
        option.subControls = QStyle::SC_All;
        const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                           QStyle::SC_ComboBoxEditField, combo);
        const QFontMetrics metrics = combo->fontMetrics();
        const int needed = metrics.horizontalAdvance(combo->currentText()) + 2;
        if (field.width() < needed || field.height() < metrics.height())
            cut << QString("%1 \"%2\" %3x%4, needs %5x%6")
                       .arg(where(combo), combo->currentText())
                       .arg(field.width())
                       .arg(field.height())
                       .arg(needed)
                       .arg(metrics.height());
    }
    return cut;
}

// Every top-level window lies within the available area.
QStringList windowsOffScreen()
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QStringList off;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && !available.contains(window->frameGeometry()))
            off << QString("%1 %2,%3 %4x%5")
                       .arg(window->metaObject()->className())
                       .arg(window->frameGeometry().x())
                       .arg(window->frameGeometry().y())
                       .arg(window->frameGeometry().width())
                       .arg(window->frameGeometry().height());
    }
    return off;
}

// Scroll areas below root that scroll sideways: their content is wider than
// they are.
QStringList scrolledSideways(const QWidget* root)
{
    QStringList wide;
    for (const QScrollArea* area : root->findChildren<QScrollArea*>()) {
        if (area->isVisible() && area->horizontalScrollBar()->maximum() > 0)
            wide << QString("%1 scrolls by %2 px").arg(where(area)).arg(area->horizontalScrollBar()->maximum());
    }
    return wide;
}

// The part of widget that the scroll areas around it can bring into view,
// in its own coordinates: what lies outside a parent that is no scroll
// area's viewport stays hidden at every scroll position.
QRect reachablePart(const QWidget* widget)
{
    QRect part = widget->rect();
    QPoint origin; // widget's origin in the coordinates of w
    for (const QWidget* w = widget; !w->isWindow(); w = w->parentWidget()) {
        const QWidget* parent = w->parentWidget();
        const auto* area = qobject_cast<const QAbstractScrollArea*>(parent->parentWidget());
        if (area && area->viewport() == parent)
            return reachablePart(parent) == parent->rect() ? part : QRect();
        origin += w->pos();
        part &= parent->rect().translated(-origin);
    }
    return part;
}

// Shown charts below root of which some part can never be brought into view.
QStringList chartsCut(const QWidget* root)
{
    QStringList cut;
    for (const QCustomPlot* plot : root->findChildren<QCustomPlot*>()) {
        const QRect reachable = reachablePart(plot);
        if (plot->isVisible() && reachable != plot->rect())
            cut << QString("%1 chart %2x%3 shows %4x%5 at most")
                       .arg(where(plot))
                       .arg(plot->width())
                       .arg(plot->height())
                       .arg(reachable.width())
                       .arg(reachable.height());
    }
    return cut;
}

// Shown scroll bars below root that lie outside the scroll area around root
// as it stands: a bar that has to be scrolled to is no help.
QStringList scrollBarsOutOfView(const QWidget* root)
{
    const QAbstractScrollArea* outer = nullptr;
    for (const QWidget* w = root->parentWidget(); w && !outer; w = w->parentWidget())
        outer = qobject_cast<const QAbstractScrollArea*>(w);
    QStringList out;
    for (const QAbstractScrollArea* area : root->findChildren<QAbstractScrollArea*>()) {
        for (const QScrollBar* bar : {area->horizontalScrollBar(), area->verticalScrollBar()}) {
            if (!bar->isVisible())
                continue;
            const QRect shown(bar->mapTo(outer->viewport(), QPoint()), bar->size());
            if (!outer->viewport()->rect().contains(shown))
                out << QString("%1 %2 scroll bar at %3,%4 outside %5x%6")
                           .arg(where(area), bar->orientation() == Qt::Horizontal ? "horizontal" : "vertical")
                           .arg(shown.x())
                           .arg(shown.y())
                           .arg(outer->viewport()->width())
                           .arg(outer->viewport()->height());
        }
    }
    return out;
}

// Widgets at root and below given less room than their layout needs, with
// their own frame and title: what they hold overlaps or is cut, and no
// scrolling shows it.
QStringList squashedWidgets(const QWidget* root)
{
    QList<const QWidget*> widgets{root};
    for (const QWidget* child : root->findChildren<QWidget*>())
        widgets << child;
    QStringList squashed;
    for (const QWidget* widget : widgets) {
        if (!widget->isVisible() || !widget->layout())
            continue;
        const QSize needed = widget->layout()->totalMinimumSize();
        if (widget->width() < needed.width() || widget->height() < needed.height())
            squashed << QString("%1 %2x%3, its layout needs %4x%5")
                            .arg(where(widget))
                            .arg(widget->width())
                            .arg(widget->height())
                            .arg(needed.width())
                            .arg(needed.height());
    }
    return squashed;
}

// Runs the event loop until no layout request is left. A page shown, or a
// field widened, changes the room its parents need one level per pass: the
// layout requests a pass delivers post the next level's for the pass after.
void settleLayouts()
{
    struct LayoutRequests : QObject
    {
        int seen = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::LayoutRequest)
                ++seen;
            return false;
        }
    } requests;
    qApp->installEventFilter(&requests);
    do {
        requests.seen = 0;
        QCoreApplication::processEvents();
    } while (requests.seen > 0);
    qApp->removeEventFilter(&requests);
}

// Shows every page of every stack below root in turn (tab pages included)
// and collects what check finds on each.
QStringList onEveryPage(QWidget* root, const std::function<QStringList(const QWidget*)>& check)
{
    QStringList found;
    const QList<QStackedWidget*> stacks = root->findChildren<QStackedWidget*>();
    QVector<int> shownAtFirst;
    for (const QStackedWidget* stack : stacks)
        shownAtFirst << stack->currentIndex();
    for (QStackedWidget* stack : stacks) {
        // The pages that hold this stack come forward first.
        for (QWidget* w = stack; w && w != root; w = w->parentWidget()) {
            if (auto* outer = qobject_cast<QStackedWidget*>(w->parentWidget()))
                outer->setCurrentWidget(w);
        }
        for (int i = 0; i < stack->count(); ++i) {
            stack->setCurrentIndex(i);
            settleLayouts();
            found << check(stack->widget(i));
        }
    }
    // Left as it was shown: a page brought forward for another stack goes back.
    for (int i = 0; i < stacks.size(); ++i)
        stacks.at(i)->setCurrentIndex(shownAtFirst.at(i));
    QCoreApplication::processEvents();
    found.removeDuplicates();
    return found;
}

// What is cut on every page; with sideways, also every page that must be
// scrolled sideways to be seen whole.
QStringList cutOnEveryPage(QWidget* root, bool sideways = false)
{
    return onEveryPage(root, [sideways](const QWidget* page) {
        QStringList cut = cutFields(page) + chartsCut(page);
        if (sideways)
            cut << scrolledSideways(page);
        return cut;
    });
}

// What is cut or squashed on every page, including what cutOnEveryPage finds.
// Squashed widgets are looked for once every page has been shown: a page
// shown for the first time settles its layout only then.
QStringList cutOrSquashedOnEveryPage(QWidget* root, bool sideways = false)
{
    QStringList faults = cutOnEveryPage(root, sideways);
    faults << onEveryPage(root, squashedWidgets);
    return faults;
}

// What is cut or squashed on the panel and its pages, its charts that are
// cut, and its scroll bars out of view.
QStringList panelFaults(QWidget* panel)
{
    QStringList faults = cutOrSquashedOnEveryPage(panel);
    faults << cutFields(panel) << chartsCut(panel) << squashedWidgets(panel) << scrollBarsOutOfView(panel);
    return faults;
}

QSize screenSizeAsked()
{
    const QStringList size = qEnvironmentVariable("SCREEN_SIZE").split('x');
    return size.size() == 2 ? QSize(size.at(0).toInt(), size.at(1).toInt()) : QSize();
}

} // namespace

// At the smallest common laptop screen and at full HD, every field of every
// page and panel shows its text whole and every window fits the screen.
class TestScreenFit : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QStringList infoTexts;
    std::unique_ptr<frmMain> window;
    QRect available;

    // The height of the chart part that can be brought into view, by model.
    QMap<QString, int> chartHeights;

    QTreeView* netView() { return qobject_cast<QTreeView*>(windowChild(*window, "NET")); }
    QStackedWidget* netStack()
    {
        return qobject_cast<QStackedWidget*>(windowChild(*window, "stackedWidget_net"));
    }

private slots:
    void initTestCase()
    {
        const QSize asked = screenSizeAsked();
        if (asked.isValid())
            QCOMPARE(QGuiApplication::primaryScreen()->size(), asked);
        available = QGuiApplication::primaryScreen()->availableGeometry();
        SerialPortEnumerator::setSystemPortsListed(false);
        g_config.setPath(dir.filePath("config.json"));
        useLoopbackEndpoints(uniqueLoopbackAddress());
        collectInfoTexts(&infoTexts);
        chooseFirstMenuItem();
        UiHelper::applyAppFont(12);
    }

    void init()
    {
        window = std::make_unique<frmMain>();
        UiHelper::centreOnScreen(window.get());
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    void cleanup()
    {
        window.reset();
        clearRegistries();
    }

    void everyPageAtTheStartSize()
    {
        QVERIFY(window->width() < available.width());
        const QStringList cut = cutOrSquashedOnEveryPage(window.get(), true);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join('\n')));
        QVERIFY2(windowsOffScreen().isEmpty(), qPrintable(windowsOffScreen().join('\n')));
    }

    // "地址" and "操作信息" of the message log, "通信数据" of the packet log.
    void logPanesShowTheirTextColumn()
    {
        for (const char* name : {"tableView_log", "tableView_packet"}) {
            auto* view = qobject_cast<QTableView*>(windowChild(*window, name));
            view->setVisible(true);
            QCoreApplication::processEvents();
            const int last = view->model()->columnCount() - 1;
            const QHeaderView* header = view->horizontalHeader();
            const int textStart = header->sectionViewportPosition(last);
            const QString title = view->model()->headerData(last, Qt::Horizontal).toString();
            const int titleWidth = view->fontMetrics().horizontalAdvance(title);
            QVERIFY2(textStart >= 0 && textStart + titleWidth + 16 <= view->viewport()->width(),
                     qPrintable(QString("%1: column %2 starts at %3 of %4")
                                    .arg(name)
                                    .arg(last)
                                    .arg(textStart)
                                    .arg(view->viewport()->width())));
        }
    }

    void calibrationDialogFitsTheScreen()
    {
        CorrectDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY2(windowsOffScreen().isEmpty(), qPrintable(windowsOffScreen().join('\n')));
        // Its bottom row can be scrolled to.
        auto* area = dialog.findChild<QScrollArea*>();
        QVERIFY(area);
        for (const char* text : {"校准信息", "清空日志"}) {
            QAbstractButton* button = nullptr;
            for (QAbstractButton* candidate : dialog.findChildren<QAbstractButton*>())
                if (candidate->text() == text)
                    button = candidate;
            QVERIFY2(button, text);
            area->ensureWidgetVisible(button);
            QCoreApplication::processEvents();
            const QRect shown = QRect(button->mapTo(area->viewport(), QPoint()), button->size());
            QVERIFY2(area->viewport()->rect().contains(shown), text);
        }
        const QStringList cut = cutFields(&dialog);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join('\n')));
    }

    // The scroll bars inside a panel are in view as it opens, with nothing
    // scrolled, and no page is squashed below what its layout needs.
    void panelsKeepTheWindowOnScreen_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("map");
        QTest::newRow("Zemko-61") << "Zemko-61" << "zemko61.json";
        QTest::newRow("Zemko-62") << "Zemko-62" << "zemko62.json";
        QTest::newRow("Zemko-63") << "Zemko-63" << "zemko63.json";
        QTest::newRow("Zemko-41") << "Zemko-41" << "zemko41x.json";
    }
    void panelsKeepTheWindowOnScreen()
    {
        QFETCH(QString, model);
        QFETCH(QString, map);
        const QRect before = window->geometry();
        ModbusPeer peer;
        QVERIFY(peer.start("tcp", {{"1", QJsonObject{{"map", map}}}}));
        QVERIFY(connectClientBoard(window.get(), peer.host(), peer.port(), model, "TCP Client"));
        const QModelIndex board = findText(netView(), "地址:" + peer.host() + " (" + model + ")");
        QVERIFY(board.isValid());
        click(netView(), board);
        QWidget* panel = netStack()->currentWidget();
        QTRY_VERIFY_WITH_TIMEOUT(peer.requests().size() >= 2, 10000);
        QCoreApplication::processEvents();
        QVERIFY2(window->width() <= available.width(), qPrintable(QString::number(window->width())));
        QVERIFY2(windowsOffScreen().isEmpty(), qPrintable(windowsOffScreen().join('\n')));
        for (const QCustomPlot* plot : panel->findChildren<QCustomPlot*>())
            if (plot->isVisible())
                chartHeights[model] = reachablePart(plot).height();
        const QStringList cut = panelFaults(panel);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join('\n')));

        // Maximised, every chart still shows whole or scrolls into view.
        QMetaObject::invokeMethod(window.get(), "on_btnMenu_Max_clicked");
        QCoreApplication::processEvents();
        QCOMPARE(window->geometry(), available);
        const QStringList cutMaximised = panelFaults(panel);
        QVERIFY2(cutMaximised.isEmpty(), qPrintable(cutMaximised.join('\n')));
        QMetaObject::invokeMethod(window.get(), "on_btnMenu_Max_clicked");
        QCoreApplication::processEvents();

        emit netView()->customContextMenuRequested(QPoint(1, 1));
        QCoreApplication::processEvents();
        QCOMPARE(window->geometry(), before);
    }

    // The charts of the two panels stand in the same place.
    void zemko63ChartAsTallAsZemko62s()
    {
        QVERIFY(chartHeights.contains("Zemko-62") && chartHeights.contains("Zemko-63"));
        QVERIFY2(chartHeights.value("Zemko-63") >= chartHeights.value("Zemko-62"),
                 qPrintable(QString("%1 < %2").arg(chartHeights.value("Zemko-63")).arg(chartHeights.value("Zemko-62"))));
    }

    void serialPanelsKeepTheWindowOnScreen_data()
    {
        QTest::addColumn<QString>("boardText");
        QTest::addColumn<QString>("map");
        QTest::addColumn<bool>("serialTree");
        QTest::newRow("Pralu-21") << "0021" << "pralu21.json" << true;
        QTest::newRow("Zemko-52") << "Zemko-52" << "zemko52.json" << false;
    }
    void serialPanelsKeepTheWindowOnScreen()
    {
        QFETCH(QString, boardText);
        QFETCH(QString, map);
        QFETCH(bool, serialTree);
        ModbusPeer peer;
        QVERIFY(peer.start("rtu", {{"1", QJsonObject{{"map", map}}}}));
        const QString port = peer.masterDevice();
        auto* view = qobject_cast<QTreeView*>(windowChild(*window, serialTree ? "COM" : "NET"));
        QStandardItem* board = openSerialBoard(*window, port, boardText, serialTree);
        QVERIFY(board);
        click(view, board->index());
        auto* stack = qobject_cast<QStackedWidget*>(
            windowChild(*window, serialTree ? "stackedWidget_com" : "stackedWidget_net"));
        QWidget* panel = stack->currentWidget();
        QTRY_VERIFY_WITH_TIMEOUT(peer.requests().size() >= 2, 10000);
        // The Zemko-52 panel widens its fields to the texts its first read
        // brings (a name of 32 characters among them): check once they are in.
        if (auto* name = panel->findChild<QLineEdit*>("lEdit_Name3"))
            QTRY_VERIFY_WITH_TIMEOUT(!name->text().isEmpty(), 60000);
        settleLayouts();
        QVERIFY2(windowsOffScreen().isEmpty(), qPrintable(windowsOffScreen().join('\n')));
        QStringList cut = cutOrSquashedOnEveryPage(panel);
        cut << squashedWidgets(panel) << cutFields(panel);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join('\n')));
        emit view->customContextMenuRequested(QPoint(1, 1));
        (serialTree ? g_comPortMap : g_netSerialPortMap).remove(port);
    }
};

QTEST_MAIN(TestScreenFit)
#include "tst_screenfit.moc"
