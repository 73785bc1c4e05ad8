#pragma once

#include <QModelIndex>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>

class QStackedWidget;
class QStandardItem;
class QStandardItemModel;
class QTreeView;
class QWidget;
class WrapperLibModbus;

// The network device tree ("NET") and its page stack: the categories, the
// connection pages, the client boards, the program's TCP servers and the
// modules that dial in to them. The main window's slots call into it.
class NetTree : public QObject
{
    Q_OBJECT
public:
    NetTree(QTreeView *view, QStackedWidget *stack, QWidget *window);

    QStandardItemModel *model() const { return netModel; }
    // Model, view settings and the categories in their order, registered.
    void build();
    // Adds a page to the stack and registers it in g_netPageMap.
    void addPage(const QString& key, QWidget *page);
    void showPage(const QString& key);
    // Announces "设备管理" as clicked and makes row 0 current.
    void selectSearchPage();

    // A module reached as a TCP or UDP client; other types are ignored. A new
    // endpoint is connected off the GUI thread and the board listed after;
    // every board asked for meanwhile waits for that connect.
    void connectClientBoard(const QString& ip, const QString& boardName, int port, const QString& type);
    // A TCP server; slotOwner receives the server's dial-in reports.
    void addServer(const QString& name, const QString& ip, int port, QObject *slotOwner);
    void addDialledInBoard(const QString& serverIP, int serverPort, const QString& remoteIP, int remotePort,
                           const QString& boardName, const QString& userId);
    // A dial-in module's records moved to another client key; its row follows.
    void moveDialledInBoard(const QString& serverKey, const QString& clientKey);

    // A click: the page of a category, port or server, or a board's panel.
    void clicked(const QModelIndex& index);

private:
    QStandardItem *addCategory(const QString& text);
    // "板卡已经存在！" when the board's record has a master.
    static bool refuseListedBoard(const QString& type, const QString& key);
    void addClientBoard(const QString& type, const QString& address, const QString& name, int port,
                        const std::shared_ptr<WrapperLibModbus>& master);
    void fitAndExpand(QStandardItem *parent);

    QTreeView *view;
    QStackedWidget *stack;
    QWidget *window;
    QStandardItemModel *netModel = nullptr;
    // Endpoint key + "_" + board name of the boards waiting for their
    // endpoint's connect.
    QSet<QString> waitingBoards;
};
