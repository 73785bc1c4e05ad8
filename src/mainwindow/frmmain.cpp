/*
 * Sets up the frameless main window. A top navigation bar switches the main stack, four left bars
 * each switch their own section's stack, and three tree views (serial, network, host) are built,
 * with the serial and network trees handled by SerialTrees and NetTree. Their signals are relayed
 * through this class into their methods. The constructor's order matters: the style sheet's
 * colours are read before the left bars are styled, and the network tree is built before the
 * serial one. Log and packet rows come through global queues and are drained into two tables by a
 * timer that runs only while rows arrive. Quitting, by button or by the window's ×, goes through
 * QuitSequence, which also stops the draining.
 */
#include "mainwindow/frmmain.h"

#include "app/aboutdocform.h"
#include "app/abouthelpform.h"
#include "app/fieldwidth.h"
#include "app/globals.h"
#include "app/iconhelper.h"
#include "platform/logcategories.h"
#include "app/setupnormalform.h"
#include "app/uihelper.h"
#include "charts/dataqueryform.h"
#include "comm/registries.h"
#include "mainwindow/boardpanels.h"
#include "mainwindow/columnfit.h"
#include "mainwindow/connectiondeletion.h"
#include "mainwindow/logtables.h"
#include "mainwindow/nettree.h"
#include "mainwindow/quitsequence.h"
#include "mainwindow/serialtrees.h"
#include "mainwindow/themesheet.h"
#include "mainwindow/treeitems.h"
#include "mainwindow/treemenu.h"
#include "mainwindow/windowsizing.h"
#include "netconfig/netsearchform.h"
#include "netconfig/staticsearchform.h"
#include "netconfig/tcpformconfig.h"
#include "netconfig/tcpserverlistenform.h"
#include "platform/serialportenumerator.h"
#include "serial/comportinfo.h"
#include "serial/comportinfozemko.h"
#include "serial/staticcomconnform.h"
#include "ui_frmmain.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDebug>
#include <QHeaderView>
#include <QMenu>
#include <QScreen>
#include <QStandardItemModel>
#include <QTimer>

frmMain::frmMain(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::frmMain)
{
    ui->setupUi(this);
    initForm();
    // initStyle has to come before the left bars: leftBarStyle reads the colours that
    // loadStyleSheet stores.
    initStyle();
    initLeftMain();
    initLeftConfig();
    initLeftDataConfig();
    initLeftHelpConfig();
    initUI();
    // Made last, with the four page stacks and a callback that stops the log timer before the quit
    // proceeds.
    quitSequence = new QuitSequence(this,
                                    {ui->stackedWidget_com, ui->stackedWidget_net, ui->stackedWidget_blue,
                                     ui->stackedWidgetHistory},
                                    [this] { stopDraining(); });
}

frmMain::~frmMain()
{
    // Every connection and panel is ended before the window's parts go. The two table models have
    // no parent, so they are freed here.
    quitSequence->endEverything();
    delete ui;
    delete logModel;
    delete packetModel;
}

void frmMain::initForm()
{
    UiHelper::makeFrameless(this, false, false, true);
    IconHelper::putGlyph(ui->labIco, 0xE6BC, 50);
    IconHelper::putGlyph(ui->btnMenu_Min, 0xF068, 12);
    IconHelper::putGlyph(ui->btnMenu_Max, 0xF067, 12);
    IconHelper::putGlyph(ui->btnMenu_Close, 0xF00D, 12);

    ui->widgetTitle->setProperty("form", "title");
    // Double clicks on the title bar are caught in eventFilter and toggle maximising.
    ui->widgetTitle->installEventFilter(this);
    ui->widgetTop->setProperty("nav", "top");

    QFont titleFont;
    titleFont.setPixelSize(25);
    ui->labTitle->setFont(titleFont);
    ui->labTitle->setText("Orvane科技测控平台");
    setWindowTitle(ui->labTitle->text());

    // Every top button leads to buttonClick, which decides by the button's text what page to show.
    for (QAbstractButton* button : ui->widgetTop->findChildren<QAbstractButton*>()) {
        button->setIconSize(QSize(38, 38));
        button->setMinimumWidth(85);
        button->setCheckable(true);
        connect(button, SIGNAL(clicked()), this, SLOT(buttonClick()));
    }
    ui->widgetTop->setStyleSheet(QString("QWidget[nav=\"top\"] QAbstractButton{font:%1px;}").arg(14));
    // The click checks the first top button and shows its page, so the window opens on it.
    ui->btnMain->click();

    for (const char* text : {"浅灰色", "灰色", "黑灰色", "浅蓝色"}) {
        auto* action = new QAction(text, this);
        ui->toolButton_theme->addAction(action);
        // All four theme actions share changeStyle, which maps the clicked action's text to a
        // theme name.
        connect(action, SIGNAL(triggered(bool)), this, SLOT(changeStyle()));
    }
    ui->toolButton_theme->setFocusPolicy(Qt::NoFocus);
    ui->toolButton_theme->setPopupMode(QToolButton::InstantPopup);

    for (QWidget* bar : {ui->widgetLeftMain, ui->widgetLeftConfig, ui->widget_data_select, ui->widget_help_config})
        bar->setProperty("flag", "left");
}

void frmMain::loadStyleSheet(const QString& resource)
{
    bool opened = false;
    const QString sheet = readSheetText(resource, &opened);
    // The palette and the sheet are applied only when the resource was read. The colour fields
    // below are read either way.
    if (opened) {
        qApp->setPalette(QPalette(QColor(sheetPaletteColor(sheet))));
        // Qt repolishes for a changed sheet each widget once more for every
        // ancestor it has (seconds with panels open); a sheet set anew
        // polishes each widget once.
        qApp->setStyleSheet(QString());
        qApp->setStyleSheet(sheet);
        // Layouts keep the size hints their widgets had under the bare style
        // in between; hidden pages would come back a few pixels off.
        for (QWidget* widget : QApplication::allWidgets())
            widget->updateGeometry();
    }
    const QssColors colors = readQssColors(sheet);
    // The bars' edge colour is the sheet's HighColor at start. changeStyle later gives the bars
    // the BorderColor instead.
    borderColor = colors.high;
    normalBgColor = colors.normalStart;
    darkBgColor = colors.panel;
    normalTextColor = colors.text;
    // Dark and normal text share one colour.
    darkTextColor = normalTextColor;
}

void frmMain::initStyle()
{
    loadStyleSheet(themeResource(g_settings.themeColor));
}

void frmMain::changeStyle()
{
    auto* action = qobject_cast<QAction*>(sender());
    if (!action)
        return;
    const QString theme = themeNameForMenuText(action->text());
    g_settings.themeColor = theme;
    // The theme is written to the config at once, so the next start loads it through initStyle.
    g_config.writeConfig();
    const QString resource = themeResource(theme);
    loadStyleSheet(resource);
    // The bars' edge takes the sheet's BorderColor here, its HighColor at start.
    styleLeftBars(readQssColors(readSheetText(resource)).border);
    // Each left bar is sent back to its first entry, which reselects that section's first page
    // after the restyle.
    ui->tbtnMain2->click();
    ui->tbtnConfig1->click();
    ui->tbtnDataConfig1->click();
    ui->tbtnHelpConfig1->click();
}

NavButtonStyle frmMain::leftBarStyle(bool deviceSection, const QString& edgeColor) const
{
    NavButtonStyle style;
    style.edge = "left";
    // A device-section button gets a 25 px glyph, a 35×25 pixmap, a 4 px edge and a height of 60.
    // The other sections get 16, 20×20, 3 and 30.
    style.glyphSize = deviceSection ? 25 : 16;
    style.pixmapWidth = deviceSection ? 35 : 20;
    style.pixmapHeight = deviceSection ? 25 : 20;
    style.edgeWidth = deviceSection ? 4 : 3;
    style.edgeColor = edgeColor;
    style.fixedButtonHeight = deviceSection ? 60 : 30;
    style.applyPalette(normalBgColor, normalTextColor, darkBgColor, darkTextColor);
    return style;
}

void frmMain::styleLeftBars(const QString& edgeColor)
{
    IconHelper::styleNavBar(ui->widgetLeftMain, mainNavButtons, mainNavIcons, leftBarStyle(true, edgeColor));
    const NavButtonStyle section = leftBarStyle(false, edgeColor);
    IconHelper::styleNavBar(ui->widgetLeftConfig, configNavButtons, configNavIcons, section);
    IconHelper::styleNavBar(ui->widget_data_select, dataNavButtons, dataNavIcons, section);
    IconHelper::styleNavBar(ui->widget_help_config, helpNavButtons, helpNavIcons, section);
}

void frmMain::buildNavBar(QWidget* bar, QList<int>& icons, QList<QAbstractButton*>& buttons,
                          const QList<QPair<QToolButton*, int>>& entries, bool deviceSection, const char* slot)
{
    for (const auto& entry : entries) {
        // The icon and button lists are members kept for styleLeftBars, which restyles the same
        // buttons on a theme change.
        icons << entry.second;
        buttons << entry.first;
        entry.first->setCheckable(true);
        entry.first->setToolButtonStyle(deviceSection ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonTextBesideIcon);
        connect(entry.first, SIGNAL(clicked(bool)), this, slot);
    }
    IconHelper::styleNavBar(bar, buttons, icons, leftBarStyle(deviceSection, borderColor));
    // Entries must not be empty. Clicking the first entry checks it and shows its page through the
    // connected slot.
    entries.first().first->click();
}

void frmMain::initLeftMain()
{
    buildNavBar(ui->widgetLeftMain, mainNavIcons, mainNavButtons, {{ui->tbtnMain2, 0xF00B}}, true,
                SLOT(leftMainClick()));
}

void frmMain::initLeftConfig()
{
    buildNavBar(ui->widgetLeftConfig, configNavIcons, configNavButtons, {{ui->tbtnConfig1, 0xF013}}, false,
                SLOT(leftConfigClick()));
}

void frmMain::initLeftDataConfig()
{
    buildNavBar(ui->widget_data_select, dataNavIcons, dataNavButtons, {{ui->tbtnDataConfig1, 0xF233}}, false,
                SLOT(leftDataConfigClick()));
}

void frmMain::initLeftHelpConfig()
{
    // Only the help bar has two entries; its second one maps to the stack's page 3 through
    // selectNavEntry's offset.
    buildNavBar(ui->widget_help_config, helpNavIcons, helpNavButtons,
                {{ui->tbtnHelpConfig1, 0xF2BC}, {ui->tbtnHelpConfig3, 0xF1C1}}, false, SLOT(leftHelpConfigClick()));
}

void frmMain::initUI()
{
    const qreal dpi = QGuiApplication::primaryScreen()->logicalDotsPerInch();
    // The start size comes from the screen's logical DPI and the available area.
    resize(initialWindowSize(dpi, UiHelper::screenArea(true)));

    initLogTables();
    ui->widget_content->setMinimumHeight(300);
    ui->splitter_2->setSizes({800, 200});
    // The device trees start at their least width and keep the width the
    // user dragged them to; the pages take what the window gains or loses.
    ui->splitter_tree->setStretchFactor(0, 0);
    ui->splitter_tree->setStretchFactor(1, 1);
    // The tree side starts at the minimum width of ui->widget; the page side is offered the whole
    // window width and takes the rest.
    ui->splitter_tree->setSizes({ui->widget->minimumWidth(), width()});

    // The nav slots reach these pages from index 2 of each stack, so they are added in the order
    // of their buttons.
    ui->stackedWidgetSetup->addWidget(new SetUpNormalForm(this));
    ui->stackedWidgetHistory->addWidget(new DataQueryForm(this));
    ui->stackedWidgetHelp->addWidget(new AboutHelpForm(this));
    ui->stackedWidgetHelp->addWidget(new AboutDocForm(this));
    for (QWidget* pages : {ui->stackedWidgetSetup, ui->stackedWidgetHistory, ui->stackedWidgetHelp})
        fitFields(pages);

    ui->widget_titleBar->setProperty("titleBar", "true");
    // The baud rate and model tables are filled before the trees are built.
    fillBaudRateAndModelTables();
    initNetTree();
    initComTree();
    initHostTree();
}

void frmMain::initNetTree()
{
    // The model is read only after build, which is where NetTree fills it.
    netTree = new NetTree(ui->treeView_net, ui->stackedWidget_net, this);
    netTree->build();
    netModel = netTree->model();
    // Expanding and collapsing change which texts are shown, so both ask for the column to be
    // fitted again.
    connect(ui->treeView_net, SIGNAL(expanded(QModelIndex)), this, SLOT(update_scroll_area(QModelIndex)));
    connect(ui->treeView_net, SIGNAL(collapsed(QModelIndex)), this, SLOT(update_scroll_area(QModelIndex)));
    auto* searchPage = new NetSearchForm(this);
    auto* directPage = new StaticSearchForm(this);
    auto* serverAddPage = new TcpServerListenForm(this);
    auto* zemkoPortPage = new ComPortInfoZemko(this);
    auto* directSerialPage = new StaticComConnForm(this);
    // ConnectionDeletion looks up a port page by the key "COM_CONFIG", which names the network
    // tree's serial port page here.
    const QList<QPair<const char*, QWidget*>> pages = {
        {"COM_CONFIG", zemkoPortPage}, {"TCP_CONFIG", new TcpFormConfig(this)}, {"NET_SEARCH", searchPage},
        {"STATIC_CONN", directPage}, {"STATIC_COM_CONN", directSerialPage},
        {"TCP_SERVER_LISTEN", serverAddPage}};
    for (const auto& page : pages)
        netTree->addPage(page.first, page.second);
    connect(searchPage, &NetSearchForm::sigBoardCardConnect, this, &frmMain::slotOnBoardCardConnect);
    connect(directPage, &StaticSearchForm::sigBoardCardConnect, this, &frmMain::slotOnBoardCardConnect);
    connect(serverAddPage, &TcpServerListenForm::sigAddServer, this, &frmMain::slotAddServer);
    // Search threads made from this page report their boards to the network tree's serial branch.
    connect(zemkoPortPage, SIGNAL(sigSearchThreadCreated(QString)), this, SLOT(slotOnSearchZemkoThreadCreated(QString)));
    connect(directSerialPage, &StaticComConnForm::sigBoardCardConnect, this, &frmMain::slotBoardCardConnect);
    connect(ui->treeView_net, SIGNAL(clicked(const QModelIndex)), this,
            SLOT(slotTreeViewNetClicked(const QModelIndex)));
    connect(ui->treeView_net, SIGNAL(doubleClicked(const QModelIndex)), this,
            SLOT(slotTreeViewNetdoubleClicked(const QModelIndex)));
    connect(ui->treeView_net, &QWidget::customContextMenuRequested, this, &frmMain::slotActionTriggered);
    // The network tree opens on its search page.
    netTree->selectSearchPage();
}

// The network tree comes first: painting the ports also paints them into its
// "串口连接" branch.
void frmMain::initComTree()
{
    serialTrees = new SerialTrees(ui->treeView_com, ui->stackedWidget_allCard, ui->stackedWidget_com,
                                  ui->treeView_net, ui->stackedWidget_net, this);
    serialTrees->build(this);
    comModel = serialTrees->model();
    // SerialTrees' signal is passed on as frmMain's own sigComDeviceAll, which in turn drives
    // slotPaintTreeView, so it can also be emitted on frmMain.
    connect(serialTrees, SIGNAL(sigComDeviceAll(int,QString,int)), this, SIGNAL(sigComDeviceAll(int,QString,int)));
    connect(this, SIGNAL(sigComDeviceAll(int,QString,int)), this, SLOT(slotPaintTreeView(int,QString,int)));
    // Ports that appear or vanish while running reach portDiscovered and portRemoved through the
    // enumerator's two signals.
    SerialPortEnumerator* serialEnumerator = serialTrees->startHotPlug();
    connect(serialEnumerator, SIGNAL(deviceDiscovered(SerialPortInfo)), this,
            SLOT(slotOnComDeviceDiscovered(SerialPortInfo)));
    connect(serialEnumerator, SIGNAL(deviceRemoved(SerialPortInfo)), this, SLOT(slotOnComDeviceRemoved(SerialPortInfo)));
    connect(ui->treeView_com, SIGNAL(clicked(const QModelIndex)), this, SLOT(slotTreeViewClicked(const QModelIndex)));
    connect(ui->treeView_com, SIGNAL(doubleClicked(const QModelIndex)), this,
            SLOT(slotTreeViewdoubleClicked(const QModelIndex)));
    connect(ui->treeView_com, &QWidget::customContextMenuRequested, this, &frmMain::slotActionTriggered);
    // Search threads made from the serial tree's port page report to slotOnComBoardCardDiscovered.
    connect(serialTrees->portPage(), SIGNAL(sigSearchThreadCreated(QString)), this,
            SLOT(slotOnSearchThreadCreated(QString)));
}

void frmMain::initHostTree()
{
    // The model is parented to its view and goes with it.
    hostModel = new QStandardItemModel(ui->treeView_blue);
    hostModel->setHorizontalHeaderLabels({"主机"});
    ui->treeView_blue->setObjectName("treeView_blue");
    ui->treeView_blue->setModel(hostModel);
    ui->treeView_blue->setSelectionMode(QAbstractItemView::SingleSelection);
    ui->treeView_blue->setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void frmMain::slotOnComDeviceDiscovered(const SerialPortInfo& info)
{
    serialTrees->portDiscovered(info.portName);
}

void frmMain::slotOnComDeviceRemoved(const SerialPortInfo& info)
{
    serialTrees->portRemoved(info.portName);
}

void frmMain::slotPaintTreeView(int flag, QString com_name, int type)
{
    serialTrees->paint(flag, com_name, type);
}

void frmMain::slotOnSearchThreadCreated(QString com_name)
{
    // The side passed here decides which tree the found boards join. The zemko variant below
    // passes NetSerial.
    SerialTrees::connectSearchThread(SerialSide::SerialTree, com_name, this,
                                     SLOT(slotOnComBoardCardDiscovered(int,QString,QString)));
}

void frmMain::slotOnSearchZemkoThreadCreated(QString com_name)
{
    SerialTrees::connectSearchThread(SerialSide::NetSerial, com_name, this,
                                     SLOT(slotOnComBoardCardZemkoDiscovered(int,QString,QString)));
}

void frmMain::slotOnComBoardCardDiscovered(int slaveid, QString board_name, QString strcom)
{
    serialTrees->addFoundBoard(SerialSide::SerialTree, slaveid, board_name, strcom);
}

void frmMain::slotOnComBoardCardZemkoDiscovered(int slaveid, QString board_name, QString strcom)
{
    serialTrees->addFoundBoard(SerialSide::NetSerial, slaveid, board_name, strcom);
}

void frmMain::slotBoardCardConnect(QString com, QString board_name, QString id)
{
    serialTrees->connectBoard(com, board_name, id);
}

void frmMain::slotTreeViewdoubleClicked(const QModelIndex index)
{
    serialTrees->doubleClicked(index);
}

void frmMain::slotOnBoardCardConnect(QString ip, QString board_name, int port, QString type)
{
    netTree->connectClientBoard(ip, board_name, port, type);
}

void frmMain::slotAddServer(QString Name, QString ip, int port)
{
    netTree->addServer(Name, ip, port, this);
}

void frmMain::slotTCPServerBoardFind(QString serverIP, int serverPort, QString remoteIP, int remotePort,
                                     QString boardName, QString userid)
{
    netTree->addDialledInBoard(serverIP, serverPort, remoteIP, remotePort, boardName, userid);
}

void frmMain::slotTreeViewNetClicked(const QModelIndex index)
{
    netTree->clicked(index);
}

void frmMain::slotTreeViewNetdoubleClicked(const QModelIndex index)
{
    qCDebug(lcMainWindow) << "frmMain::slotTreeViewNetdoubleClicked" << index.data().toString();
}

void frmMain::slotTreeViewClicked(const QModelIndex index)
{
    // A board row clears the card stack to page 0 and shows the board's panel; any other row is
    // left to SerialTrees.
    const TreeNode node = TreeNode::of(index);
    if (node.kind == TreeNodeKind::SerialBoard) {
        ui->stackedWidget_allCard->setCurrentIndex(0);
        BoardPanels::showSerialTreeBoard(node, ui->stackedWidget_com);
    } else {
        serialTrees->clicked(index);
    }
}

void frmMain::slotActionTriggered(QPoint)
{
    // The sender is the tree view the menu was asked for. TreeMenu connects its delete action to
    // slotTreeMenuDelete.
    if (auto* view = qobject_cast<QTreeView*>(sender()))
        TreeMenu::run(view, this, SLOT(slotTreeMenuDelete()));
}

void frmMain::slotTreeMenuDelete()
{
    auto* action = qobject_cast<QAction*>(sender());
    if (!action)
        return;
    // An action named "COM" belongs to the serial tree. Any other name is treated as the network
    // tree, whose serial items sit on the NetSerial side.
    const bool serialTree = action->objectName() == "COM";
    ConnectionDeletion::deleteChosen(serialTree ? ui->treeView_com : ui->treeView_net,
                                     serialTree ? SerialSide::SerialTree : SerialSide::NetSerial,
                                     TreeMenu::chosenItem(action));
}

void frmMain::selectNavEntry(const QList<QAbstractButton*>& buttons, QStackedWidget* stack, int offset)
{
    for (int i = 0; i < buttons.size(); ++i) {
        QAbstractButton* button = buttons.at(i);
        // The sender must be one of the buttons, or every button ends up unchecked and the page
        // stays as it was.
        const bool chosen = button == sender();
        button->setChecked(chosen);
        // Button i shows page i + offset, so with offset 2 the first button shows page 2.
        if (chosen)
            stack->setCurrentIndex(i + offset);
    }
}

void frmMain::buttonClick()
{
    auto* sent = qobject_cast<QAbstractButton*>(sender());
    if (!sent)
        return;
    // The top buttons act like a radio group: only the clicked one stays checked.
    for (QAbstractButton* button : ui->widgetTop->findChildren<QAbstractButton*>())
        button->setChecked(button == sent);

    const QString text = sent->text();
    if (text == "模块设备") {
        ui->stackedWidget->setCurrentIndex(0);
    } else if (text == "系统设置") {
        ui->stackedWidget->setCurrentIndex(1);
        ui->stackedWidgetSetup->setCurrentIndex(2);
    } else if (text == "数据回放") {
        // The playback section shows a notice but still switches to its page.
        UiHelper::tellInfo("功能暂不支持，敬请期待！");
        ui->stackedWidget->setCurrentIndex(2);
        ui->stackedWidgetHistory->setCurrentIndex(2);
    } else if (text == "关于帮助") {
        ui->stackedWidget->setCurrentIndex(3);
        ui->stackedWidgetHelp->setCurrentIndex(2);
    } else if (text == "退出系统") {
        // The quit goes through QuitSequence, as closeEvent does.
        quitSequence->request();
    }
}

void frmMain::leftMainClick()
{
    auto* sent = qobject_cast<QAbstractButton*>(sender());
    // The "REC" button gives a notice and changes neither the checks nor the pages.
    if (sent && sent->text() == "REC") {
        UiHelper::tellInfo("功能暂不支持，敬请期待！");
        return;
    }
    for (int i = 0; i < mainNavButtons.size(); ++i) {
        QAbstractButton* button = mainNavButtons.at(i);
        button->setChecked(button == sent);
        if (button == sent) {
            // Button i shows page i + 1 in both the tree stack and the card stack, which keeps the
            // two stacks in step.
            ui->stackedWidget_netTree->setCurrentIndex(i + 1);
            ui->stackedWidget_allCard->setCurrentIndex(i + 1);
        }
    }
}

void frmMain::leftConfigClick()
{
    selectNavEntry(configNavButtons, ui->stackedWidgetSetup, 2);
}

void frmMain::leftDataConfigClick()
{
    selectNavEntry(dataNavButtons, ui->stackedWidgetHistory, 2);
}

void frmMain::leftHelpConfigClick()
{
    selectNavEntry(helpNavButtons, ui->stackedWidgetHelp, 2);
}

void frmMain::on_btnMenu_Min_clicked()
{
    showMinimized();
}

void frmMain::on_btnMenu_Max_clicked()
{
    // The geometry saved before maximising is what a second click restores.
    const bool wasMaximised = maximised;
    if (!maximised) {
        savedGeometry = geometry();
        setGeometry(UiHelper::screenArea(true));
    } else {
        setGeometry(savedGeometry);
    }
    // "canMove" becomes false while maximised and true after the window is restored.
    setProperty("canMove", wasMaximised);
    maximised = !maximised;
}

void frmMain::on_btnMenu_Close_clicked()
{
    close();
}

// The window's × ends the program the same way "退出系统" does.
void frmMain::closeEvent(QCloseEvent* event)
{
    // The event is accepted; what follows is left to the quit sequence.
    event->accept();
    quitSequence->request();
}

// The tree has one column; a burst of expansions is fitted once.
void frmMain::update_scroll_area(QModelIndex)
{
    ColumnFit::fitLater(ui->treeView_net);
}

bool frmMain::eventFilter(QObject* watched, QEvent* event)
{
    // The event is still passed to the base class, so the title bar's other handling keeps
    // working.
    if (watched == ui->widgetTitle && event->type() == QEvent::MouseButtonDblClick)
        on_btnMenu_Max_clicked();
    return QWidget::eventFilter(watched, event);
}

void frmMain::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Centred on the available area including its origin, so a second monitor
    // or a top panel does not misplace the window.
    move(UiHelper::centredTopLeft(UiHelper::screenArea(true), size()));
}

// Searches depth first through column 0 under parent and returns the first item whose text matches
// exactly. Under A(B, C) with B holding D, a search for D is made inside B before C is looked at.
// It returns an invalid index when nothing matches.
QModelIndex frmMain::findItem(QStandardItemModel* model, QStandardItem* parent, const QString& text)
{
    for (int row = 0; row < parent->rowCount(); ++row) {
        QStandardItem* child = parent->child(row, 0);
        if (!child)
            continue;
        if (child->text() == text)
            return model->indexFromItem(child);
        const QModelIndex found = findItem(model, child, text);
        if (found.isValid())
            return found;
    }
    return {};
}

void frmMain::initLogTables()
{
    // Neither model has a parent; the destructor frees both.
    logModel = new QStandardItemModel(0, 4);
    logModel->setHorizontalHeaderLabels({"时间", "名称", "地址", "操作信息"});
    packetModel = new QStandardItemModel(0, 3);
    packetModel->setHorizontalHeaderLabels({"标识", "S/R", "通信数据"});
    ui->tableView_log->setModel(logModel);
    ui->tableView_packet->setModel(packetModel);
    for (QTableView* view : {ui->tableView_log, ui->tableView_packet}) {
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->horizontalHeader()->setStretchLastSection(true);
        view->verticalHeader()->hide();
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        // One line per row: a wrapped time stamp doubles every row's height.
        view->setWordWrap(false);
    }
    // The text column shows at the start size: the other columns as wide as
    // their usual contents, the message pane twice as wide as the packet pane.
    const QFontMetrics metrics(ui->tableView_log->font());
    // Each width is the sample text's advance plus 12 px for the cell's margins. The time column
    // is capped at 150 px.
    const auto fit = [&metrics](const char* sample) { return metrics.horizontalAdvance(sample) + 12; };
    ui->tableView_log->setColumnWidth(0, qMin(150, fit("2024-05-07 09:03:02")));
    ui->tableView_log->setColumnWidth(1, fit("Zemko-41X"));
    ui->tableView_log->setColumnWidth(2, fit("127.0.0.1:502"));
    ui->tableView_packet->setColumnWidth(0, fit("Zemko-41X"));
    ui->tableView_packet->setColumnWidth(1, fit("S/R"));
    ui->splitter->setStretchFactor(0, 2);
    ui->splitter->setStretchFactor(1, 1);
    // With stretch factors of 2 and 1, the sizes 2000 and 1000 start the panes at a 2:1 ratio
    // whatever the window's width.
    ui->splitter->setSizes({2000, 1000});
    connect(ui->tableView_log, SIGNAL(customContextMenuRequested(QPoint)), this,
            SLOT(slotOnTableViewMenuRequested()));
    connect(ui->tableView_packet, SIGNAL(customContextMenuRequested(QPoint)), this,
            SLOT(slotOnTableViewPacketMenuRequested()));

    drainTimer = new QTimer(this);
    drainTimer->setObjectName("logDrainTimer");
    // Rows are drained every 200 ms while the timer runs.
    drainTimer->setInterval(200);
    connect(drainTimer, SIGNAL(timeout()), this, SLOT(slot_on_timer()));
    // The timer runs while rows come and stops after a tick that found none:
    // an idle window does not wake five times a second for nothing.
    const auto wake = [this] {
        // The start is queued to the window's thread, so the timer is started there whichever
        // thread adds the first row.
        QMetaObject::invokeMethod(
            this, [this] {
                if (!drainTimer->isActive())
                    drainTimer->start();
            },
            Qt::QueuedConnection);
    };
    g_logQueue.setOnFirstRow(wake);
    g_packetQueue.setOnFirstRow(wake);
    // Rows queued before the window was made.
    drainTimer->start();
}

void frmMain::stopDraining()
{
    // The wake callbacks are cleared before the stop, so no late row can start the timer again
    // during the quit.
    g_logQueue.setOnFirstRow({});
    g_packetQueue.setOnFirstRow({});
    drainTimer->stop();
}

void frmMain::slot_on_timer()
{
    // takeAll empties the queue, so each row is appended exactly once.
    const QVector<LogEntry> logRows = g_logQueue.takeAll();
    if (!logRows.isEmpty()) {
        appendLogRows(logModel, LogTableKind::Messages, logRows);
        ui->tableView_log->scrollToBottom();
    }
    const QVector<LogEntry> packetRows = g_packetQueue.takeAll();
    if (!packetRows.isEmpty()) {
        appendLogRows(packetModel, LogTableKind::Packets, packetRows);
        ui->tableView_packet->scrollToBottom();
    }
    // A row that comes after the queues were emptied starts the timer again.
    if (logRows.isEmpty() && packetRows.isEmpty())
        drainTimer->stop();
}

void frmMain::on_toolButton_log_packet_clicked()
{
    // Both panes follow widget_4's visibility; the button text tells what a click will do next.
    const bool hide = ui->widget_4->isVisible();
    ui->widget_4->setVisible(!hide);
    ui->widget_5->setVisible(!hide);
    ui->toolButton_log_packet->setText(hide ? "1 日志报文窗口【显示】" : "1 日志报文窗口【隐藏】");
}

void frmMain::on_toolButton_packet_show_clicked()
{
    // The global flag is flipped here, and the button text names the new state.
    const bool show = !g_showPackets;
    ui->toolButton_packet_show->setText(show ? "2 通信数据包显示【是】" : "2 通信数据包显示【否】");
    g_showPackets = show;
}

void frmMain::showTableMenu(const char* actionSlot)
{
    QMenu menu;
    for (const char* text : {"清空数据", "保存数据"}) {
        QAction* action = menu.addAction(text);
        // Both actions go to one slot, which tells them apart by their text.
        connect(action, SIGNAL(triggered(bool)), this, actionSlot);
    }
    UiHelper::runMenu(menu, QCursor::pos());
}

void frmMain::slotOnTableViewMenuRequested()
{
    showTableMenu(SLOT(slotOnTableViewMenuAction()));
}

void frmMain::slotOnTableViewPacketMenuRequested()
{
    showTableMenu(SLOT(slotOnTableViewPacketMenuAction()));
}

void frmMain::runTableAction(QTableView* view, const QString& folder)
{
    auto* action = qobject_cast<QAction*>(sender());
    if (!action)
        return;
    QAbstractItemModel* model = view->model();
    if (action->text() == "清空数据") {
        // Clearing removes every row and is skipped when the table is already empty.
        if (model->rowCount() > 0)
            model->removeRows(0, model->rowCount());
    } else if (action->text() == "保存数据") {
        const QString path = UiHelper::chooseSaveFile("Text Files (*.txt)", folder, "DataList.txt", false, 700, 450);
        // An empty path, as from a cancelled dialog, saves nothing.
        if (!path.isEmpty())
            saveTableToFile(view, path);
    }
}

void frmMain::slotOnTableViewMenuAction()
{
    runTableAction(ui->tableView_log, g_settings.logPath);
}

void frmMain::slotOnTableViewPacketMenuAction()
{
    runTableAction(ui->tableView_packet, g_settings.packetPath);
}

// A save that fails is said so, not dropped in silence.
void frmMain::saveTableToFile(QTableView* view, QString path)
{
    QString error;
    // The error text from saveTableText is shown under the path.
    if (!saveTableText(view->model(), path, &error))
        UiHelper::tellInfo(QString("保存数据失败：%1\n%2").arg(path, error));
}
