/*
 * Drives the main window's trees in tests. It replaces message boxes, menus and the local-address
 * source with scripted runners, and finds tree rows by their displayed text. It also opens client
 * and serial boards the way the program does, and dumps the global registries and the tree outline
 * as text lines. Lookups read the same global maps that the program fills, so they belong after
 * the window has built its trees; clearRegistries empties those maps between tests.
 */
#include "treetesting.h"

#include "app/globals.h"
#include "app/uihelper.h"
#include "comm/netmasteropening.h"
#include "comm/registries.h"
#include "comm/wrapperlibmodbus.h"
#include "mainwindow/treeitems.h"
#include "modbuspeer.h"
#include "platform/serialportenumerator.h"
#include "tcpsockets.h"
#include "widgetlookup.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QHostAddress>
#include <QMenu>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QWidget>

namespace TreeTesting {

void collectInfoTexts(QStringList *texts)
{
    // Every message box is answered Yes without being shown, and its text is appended to texts, so
    // that list must outlive the runner.
    UiHelper::setModalRunners(
        [texts](QMessageBox& box) {
            *texts << box.text();
            return int(QMessageBox::Yes);
        },
        {});
}

void useLoopbackEndpoints(const QString& host)
{
    g_settings.searchIp = host;
    g_settings.adjustIp = host;
    g_settings.tcpClient = host + ":502";
    g_settings.udpClientRemote = host + ":502";
    // Points every configured endpoint at the one host, on ports 502 and 12345, and makes the
    // local IPv4 list hold only that host, so the program reaches the test's loopback peers.
    g_settings.udpClientLocal.clear();
    g_settings.tcpServer = host + ":12345";
    UiHelper::setLocalIpv4Source([host] { return QStringList{host}; });
}

void chooseFirstMenuItem(std::function<void(QMenu&)> beforeChoice)
{
    UiHelper::setMenuRunner([beforeChoice](QMenu& menu, const QPoint&) -> QAction * {
        // beforeChoice may look at or change the menu before its first action, if there is one, is
        // triggered; an empty menu returns null.
        if (beforeChoice)
            beforeChoice(menu);
        QAction *action = menu.actions().value(0);
        if (action)
            action->trigger();
        return action;
    });
}

void driveWindowsUndisturbed(QStringList *texts)
{
    // Leaves the system's serial ports out of the enumerator's listing, then installs the
    // Yes-answering box runner and the first-item menu runner.
    SerialPortEnumerator::setSystemPortsListed(false);
    collectInfoTexts(texts);
    chooseFirstMenuItem();
}

QWidget *windowChild(const QWidget& window, const QString& name)
{
    QWidget *found = nullptr;
    int foundDepth = 0;
    // Of all descendants with that object name, the shallowest wins: a direct child at depth 1
    // beats a grandchild at depth 2, and among equal depths the first one found stays.
    for (QWidget *candidate : window.findChildren<QWidget *>(name)) {
        int depth = 0;
        for (QObject *up = candidate; up != &window; up = up->parent())
            ++depth;
        if (!found || depth < foundDepth) {
            found = candidate;
            foundDepth = depth;
        }
    }
    return found;
}

namespace {

QModelIndex findBelow(const QAbstractItemModel *model, const QModelIndex& parent, const QString& text)
{
    // The search is depth-first, in column 0 only, and returns the first match in preorder, so a
    // duplicate text that comes deeper or later is never returned.
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        if (index.data().toString() == text)
            return index;
        const QModelIndex found = findBelow(model, index, text);
        if (found.isValid())
            return found;
    }
    return {};
}

void outlineBelow(const QAbstractItemModel *model, const QModelIndex& parent, const QString& indent,
                  QStringList& lines)
{
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        // Each level adds two spaces: top rows have no indent, their children get two spaces, and
        // grandchildren get four.
        lines << indent + index.data().toString();
        outlineBelow(model, index, indent + "  ", lines);
    }
}

template <typename Map>
void addKeys(QStringList& keys, const QString& name, const Map& map)
{
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        keys << name + ":" + it.key();
}

template <typename Map>
void addNestedKeys(QStringList& keys, const QString& name, const Map& map)
{
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        keys << name + ":" + it.key();
        // Lists the outer key, then each inner key prefixed by it: outer key a with inner key b
        // gives "name:a" and then "name:a:b".
        addKeys(keys, name + ":" + it.key(), it.value());
    }
}

} // namespace

QModelIndex findText(const QAbstractItemView *view, const QString& text)
{
    return findBelow(view->model(), QModelIndex(), text);
}

QModelIndex dialledInRow(const QAbstractItemView *view, const QString& serverAddress, int serverPort,
                         const QString& userId)
{
    // Only direct children of the server row are searched. When the server row is not found, the
    // index is invalid and the loop runs over the top-level rows instead.
    const QModelIndex server = findText(view, "服务: " + serverAddress + " (" + QString::number(serverPort) + ")");
    for (int row = 0; row < view->model()->rowCount(server); ++row) {
        const QModelIndex index = view->model()->index(row, 0, server);
        if (index.data().toString().endsWith(")-" + userId))
            return index;
    }
    return {};
}

const RemoteBoardContext *dialledInRecord(const QString& serverKey, const QString& userId)
{
    const auto boards = g_tcpServerBoardMap.constFind(serverKey);
    if (boards == g_tcpServerBoardMap.constEnd())
        return nullptr;
    // Returns a pointer into the global map's data, which is good only until that map changes.
    for (const RemoteBoardContext& board : *boards) {
        if (board.userId == userId)
            return &board;
    }
    return nullptr;
}

void click(QAbstractItemView *view, const QModelIndex& index)
{
    // The current index is set before clicked is emitted by hand, so handlers that read the
    // current index see this row; no mouse event is sent.
    view->setCurrentIndex(index);
    emit view->clicked(index);
}

bool connectClientBoard(QWidget *window, const QString& address, int port, const QString& model,
                        const QString& type)
{
    // The window slot is invoked by name with the arguments in the order address, model, port,
    // type; a renamed slot or a changed signature makes this return false.
    if (!QMetaObject::invokeMethod(window, "slotOnBoardCardConnect", Q_ARG(QString, address), Q_ARG(QString, model),
                                   Q_ARG(int, port), Q_ARG(QString, type)))
        return false;
    const QHostAddress parsed(address.trimmed());
    // The address goes through QHostAddress when it parses, otherwise the trimmed text is kept, so
    // the endpoint key matches the one the program builds. The wait is for the opening to end, up
    // to 30 s, not for it to succeed.
    const QString endpoint = endpointKey(type, parsed.isNull() ? address.trimmed() : parsed.toString(), port);
    return QTest::qWaitFor([&endpoint] { return !netMasterOpening(endpoint); }, 30000);
}

QModelIndex clientBoard(const QAbstractItemView *view, const QString& address, const QString& model)
{
    return findText(view, "地址:" + address + " (" + model + ")");
}

QWidget *openAndGather(QAbstractItemView *view, const QString& address, const QString& model)
{
    click(view, clientBoard(view, address, model));
    // The panel comes from the TCP client record after the click; when none was opened, null is
    // returned and no button is pressed.
    QWidget *panel = g_tcpClientBoardMap.value(address + "_" + model).panel;
    if (panel)
        childWidget<QAbstractButton>(*panel, "pushButton_start_gather")->click();
    return panel;
}

QStringList outline(const QAbstractItemView *view)
{
    QStringList lines;
    outlineBelow(view->model(), QModelIndex(), QString(), lines);
    return lines;
}

QStringList registryKeys()
{
    QStringList keys;
    addKeys(keys, "comPort", g_comPortMap);
    addNestedKeys(keys, "comBoard", g_comBoardMap);
    addKeys(keys, "netSerialPort", g_netSerialPortMap);
    addNestedKeys(keys, "netSerialBoard", g_netSerialBoardMap);
    addKeys(keys, "tcpClient", g_tcpClientBoardMap);
    addKeys(keys, "udpClient", g_udpClientBoardMap);
    addKeys(keys, "master", g_modbusMasterMap);
    addKeys(keys, "tcpServer", g_tcpServerMap);
    addNestedKeys(keys, "tcpServerBoard", g_tcpServerBoardMap);
    // Besides each map's own keys, lists the tree items, or for servers the clients, that each
    // static config, server and port holds, prefixed by the key that owns them.
    for (auto it = g_staticNetConfigMap.cbegin(); it != g_staticNetConfigMap.cend(); ++it)
        addKeys(keys, "staticItems:" + it.key(), it->boardItems);
    for (auto it = g_tcpServerMap.cbegin(); it != g_tcpServerMap.cend(); ++it)
        addKeys(keys, "serverClients:" + it.key(), it->clients);
    for (auto it = g_comPortMap.cbegin(); it != g_comPortMap.cend(); ++it)
        addKeys(keys, "comItems:" + it.key(), it->boardItems);
    for (auto it = g_netSerialPortMap.cbegin(); it != g_netSerialPortMap.cend(); ++it)
        addKeys(keys, "netSerialItems:" + it.key(), it->boardItems);
    return keys;
}

void clearRegistries()
{
    // Empties every global map the window keeps, including the tree-item and page maps, so the
    // next test starts with nothing registered.
    g_comPortMap.clear();
    g_comBoardMap.clear();
    g_netSerialPortMap.clear();
    g_netSerialBoardMap.clear();
    g_tcpClientBoardMap.clear();
    g_udpClientBoardMap.clear();
    g_modbusMasterMap.clear();
    g_tcpServerMap.clear();
    g_tcpServerBoardMap.clear();
    g_staticNetConfigMap.clear();
    g_netTreeItemMap.clear();
    g_netPageMap.clear();
    g_comPageMap.clear();
}

QStandardItem *listNetSerialBoard(const QString& port, const QString& boardText)
{
    // operator[] creates the port record if it is missing. No master is opened here, so the board
    // is only listed; the "串口连接" root must already exist in g_netTreeItemMap.
    SerialPortConfig& record = g_netSerialPortMap[port];
    record.portItem = TreeItems::serialPort(port);
    g_netTreeItemMap.value("串口连接")->appendRow(record.portItem);
    QStandardItem *board = TreeItems::serialBoard(port, 1, boardText, false);
    record.portItem->appendRow(board);
    record.boardItems.insert(serialBoardKey(1, boardText), board);
    return board;
}

QStandardItem *openSerialBoard(const QWidget& window, const QString& port, const QString& boardText,
                               bool serialTree)
{
    // The port row goes into the COM view's model when serialTree is true, otherwise under the
    // network tree's serial-connection root.
    SerialPortConfig& record = (serialTree ? g_comPortMap : g_netSerialPortMap)[port];
    record.portName = port;
    record.portItem = TreeItems::serialPort(port);
    if (serialTree)
        qobject_cast<QStandardItemModel *>(
            qobject_cast<QAbstractItemView *>(windowChild(window, "COM"))->model())
            ->appendRow(record.portItem);
    else
        g_netTreeItemMap.value("串口连接")->appendRow(record.portItem);
    record.master = std::make_shared<WrapperLibModbus>();
    // A board that reads once (the Zemko-52 reads all at opening) stops at
    // the first reply that comes too late, so its simulator must be given
    // time however busy the machine.
    if (record.master->initRtu(port, 9600, 'N', 8, 1, ModbusPeer::AnswerTimeoutMs) != 0)
        return nullptr;
    QStandardItem *board = TreeItems::serialBoard(port, 1, boardText, serialTree);
    record.portItem->appendRow(board);
    record.boardItems.insert(serialBoardKey(1, boardText), board);
    return board;
}

int establishedConnectionsTo(quint16 port)
{
    // Counts established sockets whose remote end is this port, whatever the local address: for
    // example, the program's connections to a peer listening on it.
    return TcpSockets::count(TcpSockets::End::Remote, port, [](const TcpSockets::Socket& socket) {
        return socket.state == TcpSockets::Established;
    });
}

QStringList shownLogRows(const QWidget& window)
{
    // Each row is columns 1, 2 and 3 joined with "|"; column 0 is left out.
    const QAbstractItemModel *log = qobject_cast<QTableView *>(windowChild(window, "tableView_log"))->model();
    QStringList rows;
    for (int row = 0; row < log->rowCount(); ++row)
        rows << log->index(row, 1).data().toString() + "|" + log->index(row, 2).data().toString() + "|"
                    + log->index(row, 3).data().toString();
    return rows;
}

} // namespace TreeTesting
