/*
 * Builds and maintains the network device tree. build creates the model and its five top-level
 * categories, and it records the TCP, UDP and serial category items in the global maps where the
 * other methods look them up, so it must run first. Client boards are listed once a Modbus master
 * for their endpoint exists, either reused from g_modbusMasterMap or opened asynchronously through
 * openNetMaster; waitingBoards keeps a board from starting a second open while one is pending. TCP
 * servers are started here, and their signals report dialled-in boards found, dropped and moved.
 * clicked routes a selected node to its page in the stack through g_netPageMap.
 */
#include "mainwindow/nettree.h"

#include "app/applog.h"
#include "app/fieldwidth.h"
#include "platform/logcategories.h"
#include "app/uihelper.h"
#include "comm/netmasteropening.h"
#include "comm/registries.h"
#include "comm/tcpserver.h"
#include "comm/wrapperlibmodbus.h"
#include "mainwindow/boardpanels.h"
#include "mainwindow/columnfit.h"
#include "mainwindow/connectiondeletion.h"
#include "mainwindow/treeitems.h"
#include "netconfig/netmoduleinfo.h"

#include <QDebug>
#include <QHostAddress>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTreeView>

#include <memory>

namespace {

// The same endpoint typed as 127.0.0.01 or 127.0.0.1 is one endpoint.
QString canonicalAddress(const QString& address)
{
    // Text that does not parse, such as a host name, comes back only trimmed, so such keys still
    // compare by exact text.
    const QHostAddress parsed(address.trimmed());
    return parsed.isNull() ? address.trimmed() : parsed.toString();
}

// Pages are told their selection through their own sigConfigChanged; a page
// without one (not built yet) is only shown.
template <typename... Args>
void emitConfigChanged(QWidget *page, const char *signature, Args... args)
{
    // The signature check picks the exact overload the page must declare; invokeMethod then calls
    // sigConfigChanged by name with a direct connection, so the page has handled it before this
    // returns.
    if (page && page->metaObject()->indexOfSignal(signature) >= 0)
        QMetaObject::invokeMethod(page, "sigConfigChanged", Qt::DirectConnection, args...);
}

} // namespace

// The window is the QObject parent, so the tree helper is deleted with the window.
NetTree::NetTree(QTreeView *view, QStackedWidget *stack, QWidget *window)
    : QObject(window)
    , view(view)
    , stack(stack)
    , window(window)
{
}

QStandardItem *NetTree::addCategory(const QString& text)
{
    QStandardItem *item = TreeItems::category(text);
    netModel->appendRow(item);
    // The item has a model index only once appended, so expanding must come after appendRow.
    view->expand(item->index());
    return item;
}

void NetTree::build()
{
    netModel = new QStandardItemModel(view);
    netModel->setHorizontalHeaderLabels({"主机"});
    view->setObjectName("NET");
    view->setModel(netModel);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setContextMenuPolicy(Qt::CustomContextMenu);

    QStandardItem *search = addCategory("设备管理");
    search->setData("网口设备搜索连接和信息查询修改", Qt::ToolTipRole);
    // The client categories are stored as categoryItem in g_staticNetConfigMap and the server and
    // serial ones in g_netTreeItemMap; addClientBoard and addServer take their parent rows from
    // these entries, so they rely on build having run.
    g_staticNetConfigMap["TCP Client"].categoryItem = addCategory("TCP Client");
    g_netTreeItemMap["TCP Server"] = addCategory("TCP Server");
    g_staticNetConfigMap["UDP Client"].categoryItem = addCategory("UDP Client");
    g_netTreeItemMap["串口连接"] = addCategory("串口连接");
    view->expand(search->index());
}

void NetTree::addPage(const QString& key, QWidget *page)
{
    StackPageInfo& info = g_netPageMap[key];
    info.page = page;
    fitFields(page);
    // addWidget returns the page's index in the stack, which showPage later switches to.
    info.stackIndex = stack->addWidget(page);
}

void NetTree::showPage(const QString& key)
{
    const auto page = g_netPageMap.constFind(key);
    // An unregistered key leaves the current page showing.
    if (page != g_netPageMap.constEnd())
        stack->setCurrentIndex(page->stackIndex);
}

void NetTree::selectSearchPage()
{
    const QModelIndex found = netModel->index(0, 0);
    if (found.isValid())
        qCDebug(lcMainWindow) << "Found item:" << found.data().toString();
    else
        qCDebug(lcMainWindow) << "Item not found";
    // Row 0 is the 设备管理 category added first in build; emitting the view's clicked signal sends it
    // through the same handlers as a user click, and setting the current index makes the selection
    // match.
    emit view->clicked(found);
    view->setCurrentIndex(netModel->index(0, 0));
}

void NetTree::fitAndExpand(QStandardItem *parent)
{
    view->expand(parent->index());
    ColumnFit::fitLater(view);
}

void NetTree::connectClientBoard(const QString& ip, const QString& boardName, int port, const QString& type)
{
    if (type != "TCP Client" && type != "UDP Client")
        return;
    const QString address = canonicalAddress(ip);
    const QString name = boardName.trimmed();
    if (refuseListedBoard(type, address + "_" + name))
        return;
    const QString endpoint = endpointKey(type, address, port);
    // value() returns an empty entry for an unopened endpoint, so opened is null and the connect
    // path below runs.
    const std::shared_ptr<WrapperLibModbus> opened = g_modbusMasterMap.value(endpoint).master;
    if (opened) {
        addClientBoard(type, address, name, port, opened);
        return;
    }
    // The row follows once the connect is done. Another board of the endpoint
    // meanwhile waits for the same connect; this board again starts nothing.
    const QString waiting = endpoint + "_" + name;
    if (waitingBoards.contains(waiting))
        return;
    // The key is removed first thing in the callback, so after a failed open the same board can be
    // tried again.
    waitingBoards.insert(waiting);
    const NetMasterTarget target{address, port, type == "UDP Client" ? 1 : 0, QString(), 0};
    openNetMaster(this, endpoint, target,
                  [this, ip, type, address, name, port, endpoint, waiting](const std::shared_ptr<WrapperLibModbus>& master) {
                      waitingBoards.remove(waiting);
                      // A master without ctx means the open failed; it is logged at level 2
                      // against the ip as typed, with the reason in parentheses when there is one,
                      // and nothing is recorded.
                      if (!master->ctx) {
                          const QString reason = master->errorText;
                          addLog(2, ip, QString::number(port),
                                 reason.isEmpty() ? "modbus->init error" : "modbus->init error (" + reason + ")");
                          return;
                      }
                      // The same board may have been listed on another port meanwhile.
                      if (refuseListedBoard(type, address + "_" + name))
                          return;
                      // Only a successful master is stored, so later boards on this endpoint take
                      // the reuse branch above instead of opening again.
                      ModbusMasterEntry& entry = g_modbusMasterMap[endpoint];
                      entry.endpoint = address;
                      entry.port = port;
                      entry.master = master;
                      addClientBoard(type, address, name, port, master);
                  });
}

bool NetTree::refuseListedBoard(const QString& type, const QString& key)
{
    const QMap<QString, NetBoardInfo>& boards = type == "UDP Client" ? g_udpClientBoardMap : g_tcpClientBoardMap;
    const auto known = boards.constFind(key);
    // A record without a master counts as unlisted and is overwritten by addClientBoard.
    if (known == boards.constEnd() || !known->master)
        return false;
    UiHelper::tellInfo("板卡已经存在！");
    return true;
}

void NetTree::addClientBoard(const QString& type, const QString& address, const QString& name, int port,
                             const std::shared_ptr<WrapperLibModbus>& master)
{
    const QString key = address + "_" + name;
    NetBoardInfo& board = (type == "UDP Client" ? g_udpClientBoardMap : g_tcpClientBoardMap)[key];
    board.master = master;
    board.address = address;
    board.port = port;

    const QString userId = g_netModuleInfoMap.value(address).userID;
    QStandardItem *item = TreeItems::clientBoard(type, address, name, userId);
    StaticNetConfig& category = g_staticNetConfigMap[type];
    category.categoryItem->appendRow(item);
    category.boardItems.insert(key, item);
    fitAndExpand(category.categoryItem);
}

void NetTree::addServer(const QString& name, const QString& ip, int port, QObject *slotOwner)
{
    // Only TCP servers are offered: the tree has no "UDP Server" category.
    if (name != "TCP Server")
        return;
    const QString address = canonicalAddress(ip);
    const QString key = address + "_" + QString::number(port);
    // A second server on a listed key would overwrite the first one's record;
    // a listed server is started and stopped from its own page.
    const auto listed = g_tcpServerMap.constFind(key);
    if (listed != g_tcpServerMap.constEnd()) {
        // A listed server is refused whether or not it is still listening; only the message
        // differs.
        const bool listening = listed->tcpServer && listed->tcpServer->isListening();
        UiHelper::tellInfo(listening ? "TCP Server服务已存在！" : "TCP Server服务已存在（已停止），请在该服务的页面启动。");
        return;
    }
    auto server = std::make_unique<TcpServer>();
    // If the start fails, the unique_ptr deletes the server on return; on success release() hands
    // it to the map record, which then holds it as a raw pointer.
    if (server->startServer(address, port) != 0) {
        UiHelper::tellInfo("TCP Server服务启动失败！\n" + server->errorText());
        return;
    }
    // This connection uses string signatures, so the receiver must declare slotTCPServerBoardFind
    // with exactly these parameter types; a mismatch is reported only at run time.
    connect(server.get(), SIGNAL(sigTCPServerBoardFind(QString,int ,QString,int,QString,QString)), slotOwner,
            SLOT(slotTCPServerBoardFind(QString,int ,QString,int,QString,QString)));
    // Direct: the row and the records go before the server drops what is left.
    connect(server.get(), &TcpServer::sigTCPServerBoardDropped, this, &ConnectionDeletion::dropRemoteBoard,
            Qt::DirectConnection);
    // Direct as well: the row follows its records before they change again.
    connect(server.get(), &TcpServer::sigTCPServerBoardMoved, this, &NetTree::moveDialledInBoard,
            Qt::DirectConnection);
    QStandardItem *item = TreeItems::server(address, port);
    g_netTreeItemMap.value("TCP Server")->appendRow(item);
    ServerInfo& info = g_tcpServerMap[key];
    info.tcpServer = server.release();
    info.treeItem = item;
    info.address = address;
    info.port = port;
}

void NetTree::addDialledInBoard(const QString& serverIP, int serverPort, const QString& remoteIP,
                                int remotePort, const QString& boardName, const QString& userId)
{
    // The key is built like addServer's, address_port, so serverIP must arrive in the same
    // canonical form to be found.
    const QString serverKey = serverIP + "_" + QString::number(serverPort);
    const auto server = g_tcpServerMap.find(serverKey);
    // A report queued before its server was deleted has nowhere to go.
    if (server == g_tcpServerMap.end() || !server->treeItem)
        return;
    const QString clientKey = remoteIP + "_" + QString::number(remotePort);
    // A second report for the same remote address and port adds no second row.
    if (server->clients.value(clientKey).treeItem)
        return;
    QStandardItem *item = TreeItems::remoteBoard(serverKey, remoteIP, remotePort, boardName.trimmed(), userId);
    server->treeItem->appendRow(item);
    server->clients[clientKey].treeItem = item;
    fitAndExpand(server->treeItem);
}

void NetTree::moveDialledInBoard(const QString& serverKey, const QString& clientKey)
{
    const auto server = g_tcpServerMap.constFind(serverKey);
    const auto boards = g_tcpServerBoardMap.constFind(serverKey);
    // Both the server and its board records are needed; otherwise the row is left as it is.
    if (server == g_tcpServerMap.constEnd() || boards == g_tcpServerBoardMap.constEnd())
        return;
    QStandardItem *item = server->clients.value(clientKey).treeItem;
    const auto board = boards->constFind(clientKey);
    if (item && board != boards->constEnd())
        TreeItems::moveRemoteBoard(item, clientKey, *board);
}

void NetTree::clicked(const QModelIndex& index)
{
    const TreeNode node = TreeNode::of(index);
    const TreeNode parent = TreeNode::of(index.parent());
    qCDebug(lcMainWindow) << "slotTreeViewNetClicked" << node.text << parent.text << TreeNode::of(index.parent().parent()).text;
    // A category with any other key, such as 串口连接, shows no page.
    switch (node.kind) {
    case TreeNodeKind::Category:
        if (node.key == "设备管理") {
            showPage("NET_SEARCH");
        } else if (node.key == "TCP Client" || node.key == "UDP Client") {
            showPage("STATIC_CONN");
            emitConfigChanged(g_netPageMap.value("STATIC_CONN").page, "sigConfigChanged(QString,bool)",
                              Q_ARG(QString, node.key), Q_ARG(bool, true));
        } else if (node.key == "TCP Server") {
            showPage("TCP_SERVER_LISTEN");
            emitConfigChanged(g_netPageMap.value("TCP_SERVER_LISTEN").page, "sigConfigChanged(QString,bool)",
                              Q_ARG(QString, node.key), Q_ARG(bool, true));
        }
        break;
    case TreeNodeKind::SerialPort:
        showPage("COM_CONFIG");
        emitConfigChanged(g_netPageMap.value("COM_CONFIG").page, "sigConfigChanged(QString,bool)",
                          Q_ARG(QString, node.key),
                          Q_ARG(bool, g_netSerialPortMap.value(node.key).boardItems.isEmpty()));
        break;
    case TreeNodeKind::Server: {
        const ServerInfo server = g_tcpServerMap.value(node.key);
        showPage("TCP_CONFIG");
        emitConfigChanged(g_netPageMap.value("TCP_CONFIG").page, "sigConfigChanged(QString,QString,QString,bool)",
                          Q_ARG(QString, "TCP配置"), Q_ARG(QString, server.address),
                          Q_ARG(QString, QString::number(server.port)), Q_ARG(bool, true));
        break;
    }
    // All three board kinds share one handler, which receives the node, the stack and the window.
    case TreeNodeKind::SerialBoard:
    case TreeNodeKind::ClientBoard:
    case TreeNodeKind::RemoteBoard:
        BoardPanels::showNetTreeBoard(node, stack, window);
        break;
    }
}
