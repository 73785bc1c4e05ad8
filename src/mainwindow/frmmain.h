/*
 * Declares the frameless main window and forward-declares every helper type it holds by pointer or
 * reference, so this header includes only QList, QModelIndex, QRect and QWidget. Each of the four
 * navigation sections (main, config, data, help) has an init slot, a click slot and a pair of
 * lists of icon codes and buttons. buildNavBar receives those lists by reference and
 * selectNavEntry reads the buttons. The device trees, log tables and quit handling sit behind
 * NetTree, SerialTrees, QuitSequence and item models, which all start out null. The window also
 * keeps its theme colour strings, plus maximised and savedGeometry.
 */
#pragma once

#include <QList>
#include <QModelIndex>
#include <QRect>
#include <QWidget>

namespace Ui {
class frmMain;
}
class NetTree;
class QuitSequence;
class SerialTrees;
struct SerialPortInfo;
class QAbstractButton;
class QStackedWidget;
class QStandardItem;
class QStandardItemModel;
class QTableView;
class QTimer;
class QToolButton;
struct NavButtonStyle;

// The program's frameless main window: title bar, top and left navigation,
// the section pages, the themes and the message and packet logs.
class frmMain : public QWidget
{
    Q_OBJECT
public:
    explicit frmMain(QWidget* parent = nullptr);
    ~frmMain() override;

    QModelIndex findItem(QStandardItemModel* model, QStandardItem* parent, const QString& text);

signals:
    // Carries the same three parameters as slotPaintTreeView, so it can be connected to that slot
    // without adapting arguments.
    void sigComDeviceAll(int flag, QString com_name, int type);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private slots:
    void initForm();
    void initStyle();
    void changeStyle();
    void buttonClick();
    void initLeftMain();
    void initLeftConfig();
    void initLeftDataConfig();
    void initLeftHelpConfig();
    void leftMainClick();
    void leftConfigClick();
    void leftDataConfigClick();
    void leftHelpConfigClick();
    // These follow the on_<objectName>_<signal> pattern that QMetaObject::connectSlotsByName,
    // called from the uic-generated setupUi, wires up by widget name; renaming either the slot or
    // the widget silently breaks the connection.
    void on_btnMenu_Min_clicked();
    void on_btnMenu_Max_clicked();
    void on_btnMenu_Close_clicked();
    void update_scroll_area(QModelIndex index);

    void slot_on_timer();
    // Also connected automatically by name, like the title bar button slots.
    void on_toolButton_log_packet_clicked();
    void on_toolButton_packet_show_clicked();
    void slotOnTableViewMenuRequested();
    void slotOnTableViewPacketMenuRequested();
    void slotOnTableViewMenuAction();
    void slotOnTableViewPacketMenuAction();

    void slotOnBoardCardConnect(QString ip, QString board_name, int port, QString type);
    void slotAddServer(QString Name, QString ip, int port);
    // nettree.cpp connects this slot with the string SIGNAL/SLOT macros and the signature
    // (QString,int,QString,int,QString,QString), so changing its parameters breaks that connection
    // only at run time.
    void slotTCPServerBoardFind(QString serverIP, int serverPort, QString remoteIP, int remotePort,
                                QString boardName, QString userid);
    void slotTreeViewNetClicked(const QModelIndex index);
    void slotTreeViewNetdoubleClicked(const QModelIndex index);
    void slotTreeViewClicked(const QModelIndex index);
    void slotTreeViewdoubleClicked(const QModelIndex index);
    void slotOnComDeviceDiscovered(const SerialPortInfo& info);
    void slotOnComDeviceRemoved(const SerialPortInfo& info);
    void slotPaintTreeView(int flag, QString com_name, int type);
    void slotOnSearchThreadCreated(QString com_name);
    void slotOnSearchZemkoThreadCreated(QString com_name);
    void slotOnComBoardCardDiscovered(int slaveid, QString board_name, QString strcom);
    void slotOnComBoardCardZemkoDiscovered(int slaveid, QString board_name, QString strcom);
    void slotBoardCardConnect(QString com, QString board_name, QString id);
    void slotActionTriggered(QPoint pos);
    void slotTreeMenuDelete();

private:
    void initUI();
    void initLogTables();
    void initNetTree();
    void initComTree();
    void initHostTree();
    void loadStyleSheet(const QString& resource);
    // slot is a char string like the ones SIGNAL/SLOT produce, so a wrong name fails only at run
    // time.
    void buildNavBar(QWidget* bar, QList<int>& icons, QList<QAbstractButton*>& buttons,
                     const QList<QPair<QToolButton*, int>>& entries, bool deviceSection, const char* slot);
    NavButtonStyle leftBarStyle(bool deviceSection, const QString& edgeColor) const;
    void styleLeftBars(const QString& edgeColor);
    void selectNavEntry(const QList<QAbstractButton*>& buttons, QStackedWidget* stack, int offset);
    void showTableMenu(const char* actionSlot);
    void runTableAction(QTableView* view, const QString& folder);
    void saveTableToFile(QTableView* view, QString path);
    // No queue starts the log timer any more, and it stops.
    void stopDraining();

    Ui::frmMain* ui;
    // Each section's icon and button lists are passed together, by reference, to buildNavBar, and
    // the button list alone to selectNavEntry.
    QList<int> mainNavIcons;
    QList<QAbstractButton*> mainNavButtons;
    QList<int> configNavIcons;
    QList<QAbstractButton*> configNavButtons;
    QList<int> dataNavIcons;
    QList<QAbstractButton*> dataNavButtons;
    QList<int> helpNavIcons;
    QList<QAbstractButton*> helpNavButtons;
    QString borderColor;
    QString normalBgColor;
    QString darkBgColor;
    QString normalTextColor;
    QString darkTextColor;
    // The tree models and the tree pages belong to the device trees and stay
    // empty until those are built.
    QStandardItemModel* comModel = nullptr;
    QStandardItemModel* netModel = nullptr;
    QStandardItemModel* hostModel = nullptr;
    QStandardItemModel* logModel = nullptr;
    QStandardItemModel* packetModel = nullptr;
    QTimer* drainTimer = nullptr;
    NetTree* netTree = nullptr;
    SerialTrees* serialTrees = nullptr;
    QuitSequence* quitSequence = nullptr;

    bool maximised = false;
    QRect savedGeometry;
};
