/*
 * Drives the main window through Qt Test, checking its starting pages, navigation between stacked
 * pages, theme switching and saving, the log and packet tables fed from other threads, window
 * sizing and the exit path. Each test slot builds its own frmMain after init() has reset the
 * shared globals: settings, the config file path, the log and packet queues, and the application
 * style sheet. init() also replaces modal message boxes and file dialogs with runners that record
 * texts and return scripted answers. Widgets are found by object name through child(), which picks
 * the match nearest the window. The theme-layout rows share modbus peers that are started once and
 * kept for the test object's lifetime.
 */
#include "app/applog.h"
#include "app/globals.h"
#include "app/uihelper.h"
#include "gatheringwindow.h"
#include "modbuspeer.h"
#include "comm/registries.h"
#include "mainwindow/frmmain.h"
#include "platform/serialportenumerator.h"
#include "mainwindow/themesheet.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <memory>
#include <vector>

class TestFrmMain : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Texts of each message box the window raised since init(). The modal runner appends here and
    // answers Yes, so tests compare this list against the notices they expect.
    QStringList infoTexts;
    // Path the file dialog runner returns. init() leaves it empty; a test sets it before choosing
    // save, so the window writes there without a dialog appearing.
    QString saveAnswer;
    // Modules for the panels of the theme change's rows, and their targets.
    std::vector<std::unique_ptr<ModbusPeer>> themePeers;
    // Filled once, in step with themePeers, as model@host:port strings for openNetPanel. Later
    // data rows reuse the same list.
    QStringList themeTargets;

    // The pages in the window's stacks reuse form names ("widget_5"), so the
    // window's own widget is the match nearest to the window.
    template <typename T>
    static T* child(const QWidget& window, const QString& name)
    {
        T* found = nullptr;
        int foundDepth = 0;
        for (T* candidate : window.findChildren<T*>(name)) {
            int depth = 0;
            // Counts parent hops from the candidate up to the window. findChildren returns only
            // descendants, so the walk always reaches the window. For example, a match at depth 2
            // beats one nested inside a page at depth 5.
            for (QObject* up = candidate; up != &window; up = up->parent())
                ++depth;
            // Only a strictly smaller depth replaces the current pick, so among equal depths the
            // first match found is kept.
            if (!found || depth < foundDepth) {
                found = candidate;
                foundDepth = depth;
            }
        }
        // qFatal aborts the whole test run, not just one slot, so a missing form name stops every
        // later test.
        if (!found)
            qFatal("no child %s", qPrintable(name));
        return found;
    }
    static QAbstractItemModel* tableModel(const frmMain& window, const char* name)
    {
        // The model pointer stays live, so row counts read later reflect drains that happen after
        // this call.
        return child<QTableView>(window, name)->model();
    }
    static QColor cellColor(const QAbstractItemModel* model, int row, int column)
    {
        const QVariant brush = model->index(row, column).data(Qt::ForegroundRole);
        // A cell with no foreground role yields an invalid QColor, which tests use to assert that
        // a cell carries no colour.
        return brush.isValid() ? brush.value<QBrush>().color() : QColor();
    }
    // Each entry of the theme menu and the theme it picks.
    static void themeRows()
    {
        // Shared by the _data functions of both theme tests. Rows are named by menu text, so a
        // failure shows which entry was picked.
        QTest::addColumn<QString>("menuText");
        QTest::addColumn<QString>("theme");
        QTest::newRow("灰色") << "灰色" << "blacksoft";
        QTest::newRow("浅灰色") << "浅灰色" << "flatgray";
        QTest::newRow("黑灰色") << "黑灰色" << "gray";
        QTest::newRow("浅蓝色") << "浅蓝色" << "lightblue";
    }
    QString writtenTheme() const
    {
        QFile file(g_config.filePath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        // Reads theme.color from the JSON config the window writes. An unreadable file gives an
        // empty string, and so does any missing key along the path.
        return QJsonDocument::fromJson(file.readAll()).object().value("theme").toObject().value("color").toString();
    }
    // Opens a table's context menu and picks one of its entries.
    static void chooseFromTableMenu(QTableView* view, const QString& text)
    {
        // Queued with zero delay, so it runs from the event loop after the signal below has opened
        // the menu. The menu must be the active popup by then, or the QVERIFY inside the lambda
        // fails.
        QTimer::singleShot(0, [text] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QVERIFY(menu);
            for (QAction* action : menu->actions()) {
                if (action->text() == text)
                    action->trigger();
            }
            // Closing ends the popup even when no entry matched, so the test is not left behind an
            // open menu.
            menu->close();
        });
        emit view->customContextMenuRequested(QPoint(1, 1));
    }

private slots:
    void initTestCase()
    {
        // No test lists, probes or opens a serial port of the machine.
        SerialPortEnumerator::setSystemPortsListed(false);
    }

    void init()
    {
        // Every test starts from default settings, with logs and the config file under the
        // temporary directory. Removing config.json keeps writtenTheme() empty until the window
        // writes the file.
        g_settings = ConfigSettings();
        g_settings.logPath = dir.path();
        g_config.setPath(dir.filePath("config.json"));
        QFile::remove(g_config.filePath());
        // Rows queued by an earlier test would otherwise be drained into this test's tables.
        g_logQueue.takeAll();
        g_packetQueue.takeAll();
        g_showPackets = false;
        // Theme tests set the application sheet, so clearing it keeps one test's theme from
        // leaking into the next.
        qApp->setStyleSheet(QString());
        infoTexts.clear();
        saveAnswer.clear();
        // Message boxes return Yes without blocking, and file dialogs return saveAnswer, so no
        // test waits on a modal loop.
        UiHelper::setModalRunners(
            [this](QMessageBox& box) {
                infoTexts << box.text();
                return int(QMessageBox::Yes);
            },
            [this](QFileDialog&) { return saveAnswer; });
    }

    void startsOnTheDeviceSectionWithTheNetworkTree()
    {
        frmMain window;
        // Default construction must land on main page 0, with the main top and left buttons
        // checked. The window also fills the baud rate and model maps, which are checked by one
        // entry each.
        QCOMPARE(child<QStackedWidget>(window, "stackedWidget")->currentIndex(), 0);
        QVERIFY(child<QToolButton>(window, "btnMain")->isChecked());
        QVERIFY(child<QToolButton>(window, "tbtnMain2")->isChecked());
        QCOMPARE(child<QStackedWidget>(window, "stackedWidget_netTree")->currentWidget()->objectName(),
                 QString("page_net"));
        QCOMPARE(child<QStackedWidget>(window, "stackedWidget_allCard")->currentWidget()->objectName(),
                 QString("page_net_card"));
        QCOMPARE(window.windowTitle(), QString("Orvane科技测控平台"));
        QVERIFY(window.property("canMove").toBool());
        QCOMPARE(g_baudRateMap.value(10), 230400);
        QVERIFY(g_modelInfoMap.contains("0021"));
    }

    // The device tree pane starts as narrow as it may be; the user widens it
    // by dragging its splitter, and resizing the window keeps his width.
    void treePaneWidensAndKeepsItsWidth()
    {
        frmMain window;
        // Room for the pages beside the wider pane.
        window.resize(1600, 900);
        // The window has to be exposed before the splitter has real sizes to compare.
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QWidget* pane = child<QWidget>(window, "widget");
        QCOMPARE(pane->width(), pane->minimumWidth());
        // handle(1) sits between the tree pane and the pages. QSplitter never shows handle 0.
        QSplitterHandle* handle = child<QSplitter>(window, "splitter_tree")->handle(1);
        const QPoint grip(handle->width() / 2, handle->height() / 2);
        const QPoint dragged = grip + QPoint(200, 0);
        // The drag is sent as raw events to the handle: a press at its centre, a move 200 px right
        // with the left button held, and a release there.
        QMouseEvent press(QEvent::MouseButtonPress, grip, handle->mapToGlobal(grip), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QMouseEvent move(QEvent::MouseMove, dragged, handle->mapToGlobal(dragged), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, dragged, handle->mapToGlobal(dragged), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        for (QMouseEvent* event : {&press, &move, &release})
            QApplication::sendEvent(handle, event);
        // The pane should grow by exactly the drag distance. For example, a 240 px minimum ends at
        // 440 px.
        const int wider = pane->minimumWidth() + 200;
        QCOMPARE(pane->width(), wider);
        QWidget* pages = child<QWidget>(window, "widget_2");
        const int pagesWidth = pages->width();
        // Shrinking the window by 100 px must come entirely out of the pages widget. QTRY waits
        // for the relayout.
        window.resize(window.width() - 100, window.height());
        QTRY_COMPARE(pages->width(), pagesWidth - 100);
        QCOMPARE(pane->width(), wider);
    }

    void navigationShowsTheRightPage_data()
    {
        // Each row clicks top and left buttons by object name in order. It then names the expected
        // main stack index, the stack to inspect, the class of that stack's current page, and the
        // message box texts expected.
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<int>("mainPage");
        QTest::addColumn<QString>("stack");
        QTest::addColumn<QString>("pageClass");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("系统设置") << QStringList{"btnConfig"} << 1 << "stackedWidgetSetup" << "SetUpNormalForm"
                              << QStringList();
        // Both playback-section rows expect exactly one notice text, even when its left button is
        // clicked after the top button.
        QTest::newRow("数据回放") << QStringList{"btnData"} << 2 << "stackedWidgetHistory" << "DataQueryForm"
                              << QStringList{"功能暂不支持，敬请期待！"};
        QTest::newRow("关于帮助") << QStringList{"btnHelp"} << 3 << "stackedWidgetHelp" << "AboutHelpForm"
                              << QStringList();
        QTest::newRow("使用手册") << QStringList{"btnHelp", "tbtnHelpConfig3"} << 3 << "stackedWidgetHelp"
                              << "AboutDocForm" << QStringList();
        QTest::newRow("关于信息 again") << QStringList{"btnHelp", "tbtnHelpConfig3", "tbtnHelpConfig1"} << 3
                                    << "stackedWidgetHelp" << "AboutHelpForm" << QStringList();
        QTest::newRow("基本设置") << QStringList{"btnConfig", "tbtnConfig1"} << 1 << "stackedWidgetSetup"
                              << "SetUpNormalForm" << QStringList();
        QTest::newRow("文件数据") << QStringList{"btnData", "tbtnDataConfig1"} << 2 << "stackedWidgetHistory"
                              << "DataQueryForm" << QStringList{"功能暂不支持，敬请期待！"};
        // Going back to the device section from another section must show a plain QWidget page in
        // the tree stack.
        QTest::newRow("模块设备") << QStringList{"btnHelp", "btnMain"} << 0 << "stackedWidget_netTree"
                              << "QWidget" << QStringList();
    }
    void navigationShowsTheRightPage()
    {
        QFETCH(QStringList, clicks);
        QFETCH(int, mainPage);
        QFETCH(QString, stack);
        QFETCH(QString, pageClass);
        QFETCH(QStringList, messages);
        frmMain window;
        for (const QString& name : clicks)
            child<QToolButton>(window, name)->click();
        QCOMPARE(child<QStackedWidget>(window, "stackedWidget")->currentIndex(), mainPage);
        // The class name is compared as a C string, so pageClass is converted to Latin-1 for the
        // match.
        QCOMPARE(child<QStackedWidget>(window, stack)->currentWidget()->metaObject()->className(),
                 pageClass.toLatin1().constData());
        QCOMPARE(infoTexts, messages);
        // Exactly the clicked top button is checked.
        int checked = 0;
        // Counts every button under widgetTop, so any other checked button there breaks the count
        // of one.
        for (QAbstractButton* button : child<QWidget>(window, "widgetTop")->findChildren<QAbstractButton*>())
            checked += button->isChecked();
        QCOMPARE(checked, 1);
    }

    void leftBarsStartWithTheSheetsHighColour()
    {
        // Set before construction so the window applies this theme's sheet while it starts up.
        g_settings.themeColor = "blacksoft";
        frmMain window;
        QVERIFY(child<QWidget>(window, "widgetLeftMain")->styleSheet().contains("border-color:#AAAAAA"));
        QCOMPARE(qApp->palette().color(QPalette::Window), QColor("#444444"));
    }

    void themeChoiceIsWrittenAndRestylesTheBars_data()
    {
        themeRows();
    }
    void themeChoiceIsWrittenAndRestylesTheBars()
    {
        QFETCH(QString, menuText);
        QFETCH(QString, theme);
        frmMain window;
        // Moves the help bar off its first entry, so the end of the test can show that a theme
        // change resets it.
        child<QToolButton>(window, "btnHelp")->click();
        child<QToolButton>(window, "tbtnHelpConfig3")->click();

        // The device bar's entries hold 60 px of contents, the other bars'
        // 30 px, in every theme; a widget is polished once its events have run.
        const auto heights = [&window] {
            QCoreApplication::processEvents();
            QList<int> limits;
            for (const char* entry : {"tbtnMain2", "tbtnConfig1", "tbtnDataConfig1", "tbtnHelpConfig3"})
                limits << child<QToolButton>(window, entry)->minimumHeight()
                       << child<QToolButton>(window, entry)->maximumHeight();
            return limits;
        };
        const QList<int> startHeights = heights();
        // Minimum and maximum come in pairs per entry: the device entry is fixed at 70, and the
        // other three at 40.
        QCOMPARE(startHeights, (QList<int>{70, 70, 40, 40, 40, 40, 40, 40}));

        auto* themeButton = child<QToolButton>(window, "toolButton_theme");
        QStringList texts;
        for (QAction* action : themeButton->actions())
            texts << action->text();
        // The menu's visible order differs from themeRows' order and is pinned here on its own.
        QCOMPARE(texts, QStringList({"浅灰色", "灰色", "黑灰色", "浅蓝色"}));
        // The checks below run straight after trigger with no wait, so the switch must complete
        // inside the action's handler.
        for (QAction* action : themeButton->actions()) {
            if (action->text() == menuText)
                action->trigger();
        }

        QCOMPARE(g_settings.themeColor, theme);
        QCOMPARE(writtenTheme(), theme);
        // The expected sheet and colours are parsed from the same resource the window applies, so
        // an edit to the sheet needs no change here.
        const QString sheet = readSheetText(themeResource(theme));
        QCOMPARE(qApp->styleSheet(), sheet);
        const QssColors colors = readQssColors(sheet);
        QCOMPARE(qApp->palette().color(QPalette::Window), QColor(colors.panel));
        for (const char* bar : {"widgetLeftMain", "widgetLeftConfig", "widget_data_select", "widget_help_config"}) {
            const QString barSheet = child<QWidget>(window, bar)->styleSheet();
            QVERIFY2(barSheet.contains("border-color:" + colors.border), bar);
            // Each bar's sheet must hold the text and normal-start colours as one exact run, e.g.
            // color:X;background:Y; with no spaces.
            QVERIFY2(barSheet.contains(QString("color:%1;background:%2;").arg(colors.text, colors.normalStart)), bar);
        }
        // Entry heights after the switch must equal those at start, so no size set by the old
        // theme may remain.
        QCOMPARE(heights(), startHeights);
        // Every left bar is back on its first entry.
        QVERIFY(child<QToolButton>(window, "tbtnHelpConfig1")->isChecked());
        QVERIFY(!child<QToolButton>(window, "tbtnHelpConfig3")->isChecked());
        QCOMPARE(child<QStackedWidget>(window, "stackedWidgetHelp")->currentWidget()->metaObject()->className(),
                 "AboutHelpForm");
    }

    // A theme picked with panels open lays them out to the pixel as a
    // window started in that theme does.
    void themeChangeLaysPanelsOutAsAFreshStart_data()
    {
        themeRows();
    }
    void themeChangeLaysPanelsOutAsAFreshStart()
    {
        QFETCH(QString, menuText);
        QFETCH(QString, theme);
        TreeTesting::useLoopbackEndpoints("127.0.0.1");
        // The modules serve every row: starting them is most of a row's time.
        if (themePeers.empty()) {
            for (const char* model : {"Zemko-62", "Zemko-63", "Zemko-61"}) {
                themePeers.push_back(std::make_unique<ModbusPeer>());
                ModbusPeer& peer = *themePeers.back();
                // The map file name is the model lowercased with its dash removed, e.g. AB-12
                // gives ab12.json.
                const QString map = QString(model).remove('-').toLower() + ".json";
                // A failed start fails this row and leaves themePeers partly filled for the next
                // row.
                QVERIFY(peer.start("tcp", {{"1", QJsonObject{{"map", map}}}}));
                // The target form model@host:port is what openNetPanel is given below.
                themeTargets << QString("%1@%2:%3").arg(model, peer.host()).arg(peer.port());
            }
        }
        // Copied into a local list so the lambda can capture it by reference.
        const QStringList targets = themeTargets;
        const auto panelLayouts = [&targets](frmMain& window) {
            window.show();
            QList<QWidget*> panels;
            for (const QString& target : targets)
                panels << openNetPanel(window, target);
            return panels;
        };
        // Makes each panel current and lets events run so its layout is applied. It then records
        // every visible descendant by panel class, parent and own names, and geometry.
        const auto geometries = [](frmMain& window, const QList<QWidget*>& panels) {
            auto* stack = child<QStackedWidget>(window, "stackedWidget_net");
            QStringList lines;
            for (QWidget* panel : panels) {
                stack->setCurrentWidget(panel);
                QCoreApplication::processEvents();
                for (const QWidget* widget : panel->findChildren<QWidget*>()) {
                    if (!widget->isVisible())
                        continue;
                    const QRect r = widget->geometry();
                    // A line reads e.g. "Panel widget_3/label_1 10,20 100x30", so any moved or
                    // resized child changes its text.
                    lines << QString("%1 %2/%3 %4,%5 %6x%7")
                                 .arg(panel->metaObject()->className(), widget->parentWidget()->objectName(),
                                      widget->objectName())
                                 .arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
                }
            }
            return lines;
        };

        // The first window starts in a different theme, lightblue unless that is the row's own
        // theme, so the trigger is a real change.
        g_settings.themeColor = theme == "lightblue" ? "flatgray" : "lightblue";
        QStringList changed;
        {
            // Scoped so this window and its panels are destroyed before the registries are cleared
            // and the fresh window is built.
            frmMain window;
            const QList<QWidget*> panels = panelLayouts(window);
            QCoreApplication::processEvents();
            for (QAction* action : child<QToolButton>(window, "toolButton_theme")->actions()) {
                if (action->text() == menuText)
                    action->trigger();
            }
            changed = geometries(window, panels);
        }
        TreeTesting::clearRegistries();
        // The fresh window must start with no sheet, as a real launch does, not with the sheet the
        // change left behind.
        qApp->setStyleSheet(QString());
        g_settings.themeColor = theme;
        frmMain window;
        const QStringList fresh = geometries(window, panelLayouts(window));
        TreeTesting::clearRegistries();
        // Lines are compared by index, so both windows must list panels and children in the same
        // order. A differing count fails before any line is compared.
        QCOMPARE(changed.size(), fresh.size());
        QStringList differing;
        for (int i = 0; i < fresh.size(); ++i) {
            if (changed.at(i) != fresh.at(i))
                differing << changed.at(i) + "  fresh: " + fresh.at(i);
        }
        // Only the first twelve differing lines go into the failure message.
        QVERIFY2(differing.isEmpty(), qPrintable(differing.mid(0, 12).join('\n')));
    }

    void unknownThemeAtStartAppliesNoSheet()
    {
        // A name with no theme resource leaves the application sheet empty and the bars with no
        // border colour.
        g_settings.themeColor = "blue";
        frmMain window;
        QCOMPARE(qApp->styleSheet(), QString());
        QVERIFY(!child<QWidget>(window, "widgetLeftMain")->styleSheet().contains("border-color:#"));
    }

    void drainKeepsOrderAndColoursRowsFromAPlainThread()
    {
        frmMain window;
        // QThread::create runs the lambda without an event loop in that thread, so addLog and
        // addPacket are called from a thread that cannot take queued calls.
        QScopedPointer<QThread> producer(QThread::create([] {
            // Levels cycle 0, 1, 2, so row i has level i % 3; for example, row 7 has level 1.
            for (int i = 0; i < 30; ++i)
                addLog(i % 3, "name", "addr", QString::number(i));
            addPacket(0, "读取", " 01 03");
            addPacket(1, "读取", " 01 03 02");
        }));
        producer->start();
        QVERIFY(producer->wait(5000));
        const QAbstractItemModel* log = tableModel(window, "tableView_log");
        const QAbstractItemModel* packets = tableModel(window, "tableView_packet");
        QTRY_COMPARE(log->rowCount(), 30);
        QTRY_COMPARE(packets->rowCount(), 2);
        // Indexed by level: a log row's first column takes its level's colour, and its other
        // columns take none.
        const QList<QColor> levelColors{QColor(51, 153, 204), QColor(255, 204, 0), QColor(204, 0, 51)};
        for (int i = 0; i < 30; ++i) {
            QCOMPARE(log->index(i, 3).data().toString(), QString::number(i));
            QCOMPARE(cellColor(log, i, 0), levelColors.at(i % 3));
            QCOMPARE(cellColor(log, i, 1), QColor());
        }
        QCOMPARE(log->headerData(3, Qt::Horizontal).toString(), QString("操作信息"));
        // The tag passed to addPacket is displayed as "R" in the second column, not verbatim.
        QCOMPARE(packets->index(1, 1).data().toString(), QString("R"));
        for (int column = 0; column < 3; ++column) {
            // Packet rows are coloured across all three columns by addPacket's first argument, and
            // 0 and 1 give different colours.
            QCOMPARE(cellColor(packets, 0, column), QColor(255, 252, 153));
            QCOMPARE(cellColor(packets, 1, column), QColor(137, 190, 178));
        }
    }

    // The log timer runs only while rows come: it stops after a tick that
    // found none, and a row from any thread, to either table, starts it.
    void drainTimerRunsOnlyWhileRowsCome_data()
    {
        QTest::addColumn<bool>("packet");
        QTest::newRow("message") << false;
        QTest::newRow("packet") << true;
    }
    void drainTimerRunsOnlyWhileRowsCome()
    {
        QFETCH(bool, packet);
        frmMain window;
        auto* timer = window.findChild<QTimer*>("logDrainTimer");
        QVERIFY(timer);
        // The timer may run right after construction, but it must stop once a tick finds no rows.
        QTRY_VERIFY(!timer->isActive());
        const QAbstractItemModel* table = tableModel(window, packet ? "tableView_packet" : "tableView_log");
        // Two rounds show that a stopped timer restarts for a later row, not just for the first
        // one.
        for (int round = 1; round <= 2; ++round) {
            QScopedPointer<QThread> producer(QThread::create([packet, round] {
                if (packet)
                    addPacket(0, "tag", QString::number(round));
                else
                    addLog(0, "name", "addr", QString::number(round));
            }));
            producer->start();
            QVERIFY(producer->wait(5000));
            QTRY_COMPARE(table->rowCount(), round);
            // The payload column is 2 in the packet table and 3 in the log table.
            QCOMPARE(table->index(round - 1, packet ? 2 : 3).data().toString(), QString::number(round));
            QTRY_VERIFY(!timer->isActive());
        }
    }

    // A fast packet capture keeps the tables bounded: within one drain and
    // across drains, the newest rows stay.
    void tablesKeepOnlyTheNewestRowsUpToTheCap()
    {
        frmMain window;
        const QAbstractItemModel* packets = tableModel(window, "tableView_packet");
        // Queues 10005 rows; the cap of 10000 drops the oldest five, so row 0 reads 5 and row 9999
        // reads 10004.
        for (int i = 0; i < 10005; ++i)
            addPacket(i % 2, "tag", QString::number(i));
        QTRY_COMPARE(packets->rowCount(), 10000);
        QCOMPARE(packets->index(0, 2).data().toString(), QString("5"));
        QCOMPARE(packets->index(9999, 2).data().toString(), QString("10004"));

        const QAbstractItemModel* log = tableModel(window, "tableView_log");
        // Two batches of 6000 rows, each awaited until its last row shows. Of the 12000 rows, the
        // first 2000 are dropped, so row 0 reads 2000.
        for (int tick = 0; tick < 2; ++tick) {
            for (int i = 0; i < 6000; ++i)
                addLog(0, "tag", "addr", QString::number(tick * 6000 + i));
            QTRY_COMPARE(log->index(log->rowCount() - 1, 3).data().toString(), QString::number(tick * 6000 + 5999));
        }
        QCOMPARE(log->rowCount(), 10000);
        QCOMPARE(log->index(0, 3).data().toString(), QString("2000"));
    }

    void hideShowAndPacketSwitch()
    {
        frmMain window;
        window.show();
        auto* logButton = child<QToolButton>(window, "toolButton_log_packet");
        auto* packetButton = child<QToolButton>(window, "toolButton_packet_show");
        // The button text flips with each click between its hidden and shown forms.
        QCOMPARE(logButton->text(), QString("1 日志报文窗口【隐藏】"));
        logButton->click();
        QVERIFY(!child<QWidget>(window, "widget_4")->isVisible());
        QVERIFY(!child<QWidget>(window, "widget_5")->isVisible());
        QCOMPARE(logButton->text(), QString("1 日志报文窗口【显示】"));
        // Hiding the pane does not touch capture. Only the packet button sets g_showPackets, and
        // it works even while the pane is hidden.
        QVERIFY(!g_showPackets);
        packetButton->click();
        QVERIFY(g_showPackets);
        QCOMPARE(packetButton->text(), QString("2 通信数据包显示【是】"));
        logButton->click();
        // Showing the pane again keeps the packet choice made while it was hidden.
        QVERIFY(child<QWidget>(window, "widget_5")->isVisible());
        QCOMPARE(logButton->text(), QString("1 日志报文窗口【隐藏】"));
        QVERIFY(g_showPackets);
        packetButton->click();
        QVERIFY(!g_showPackets);
        QCOMPARE(packetButton->text(), QString("2 通信数据包显示【否】"));
    }

    void titleDoubleClickMaximisesAndRestores()
    {
        frmMain window;
        window.show();
        const QRect before = window.geometry();
        QTest::mouseDClick(child<QWidget>(window, "widgetTitle"), Qt::LeftButton);
        // Maximising must fill UiHelper::screenArea(true) exactly and clear canMove. After
        // restoring, only the size is compared.
        QCOMPARE(window.geometry(), UiHelper::screenArea(true));
        QVERIFY(!window.property("canMove").toBool());
        QTest::mouseDClick(child<QWidget>(window, "widgetTitle"), Qt::LeftButton);
        QCOMPARE(window.size(), before.size());
        QVERIFY(window.property("canMove").toBool());
    }

    void resizeRecentresOnTheAvailableArea()
    {
        frmMain window;
        window.show();
        window.resize(751, 551);
        QCOMPARE(window.size(), QSize(751, 551));
        // After a resize the window sits at the centred top-left of the available area for its new
        // size.
        QCOMPARE(window.pos(), UiHelper::centredTopLeft(UiHelper::screenArea(true), window.size()));
    }

    void tableMenuClearsAndSaves()
    {
        frmMain window;
        // The row arrives through the drain, not at once, so QTRY waits for it.
        addLog(2, "板卡", "127.0.0.1", "错误");
        auto* view = child<QTableView>(window, "tableView_log");
        QTRY_COMPARE(view->model()->rowCount(), 1);

        saveAnswer = dir.filePath("DataList.txt");
        chooseFromTableMenu(view, "保存数据");
        QFile file(saveAnswer);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The first tab-separated field is dropped before comparing. The saved line ends with a
        // tab and a newline after the last field.
        QCOMPARE(file.readAll().split('\t').mid(1), QByteArray("板卡\t127.0.0.1\t错误\t\n").split('\t'));

        chooseFromTableMenu(view, "清空数据");
        // Clearing removes the rows but keeps the header labels.
        QCOMPARE(view->model()->rowCount(), 0);
        QCOMPARE(view->model()->headerData(0, Qt::Horizontal).toString(), QString("时间"));
    }

    // A save that cannot be written is reported.
    void failedSaveIsReported()
    {
        frmMain window;
        addPacket(0, "tag", " 01");
        auto* view = child<QTableView>(window, "tableView_packet");
        QTRY_COMPARE(view->model()->rowCount(), 1);
        // A path under a folder that does not exist cannot be opened, so the save fails, and the
        // runner records exactly one message.
        saveAnswer = dir.filePath("missing-folder/DataList.txt");
        chooseFromTableMenu(view, "保存数据");
        QCOMPARE(infoTexts.size(), 1);
        QVERIFY(infoTexts.first().startsWith("保存数据失败"));
    }

    // "退出系统" hides the window at once, though ending the connections may
    // take a while, and lets queued rows and running transactions finish:
    // pages are gone before the application's exec returns.
    void exitClosesPagesBeforeTheEventLoopEnds()
    {
        frmMain window;
        window.show();
        // An extra panel added to the network stack and watched with a QPointer, to see whether
        // the window deletes it before quit.
        auto* panel = new QWidget;
        child<QStackedWidget>(window, "stackedWidget_net")->addWidget(panel);
        QPointer<QWidget> panelAlive(panel);
        // Page 2 of the history stack is watched the same way.
        QPointer<QWidget> playback(child<QStackedWidget>(window, "stackedWidgetHistory")->widget(2));
        bool panelGoneAtQuit = false;
        bool playbackGoneAtQuit = false;
        // aboutToQuit is emitted before exec returns, so values recorded here show whether the
        // pages were gone before the loop ended.
        const auto connection = connect(qApp, &QCoreApplication::aboutToQuit, [&] {
            panelGoneAtQuit = panelAlive.isNull();
            playbackGoneAtQuit = playback.isNull();
        });
        bool hiddenAtOnce = false;
        // The click is queued so it runs inside qApp->exec(). Visibility is read as soon as
        // click() returns.
        QTimer::singleShot(0, &window, [&] {
            child<QToolButton>(window, "btnExit")->click();
            hiddenAtOnce = !window.isVisible();
        });
        // exec must return 0; if exit never quits the application, the test hangs here.
        QCOMPARE(qApp->exec(), 0);
        // Disconnecting keeps this lambda, which captures locals by reference, from running on any
        // later quit.
        disconnect(connection);
        QVERIFY(hiddenAtOnce);
        QVERIFY(panelGoneAtQuit);
        QVERIFY(playbackGoneAtQuit);
    }
};

// QTEST_MAIN creates the QApplication that the window and its widgets require.
QTEST_MAIN(TestFrmMain)
#include "tst_frmmain.moc"
