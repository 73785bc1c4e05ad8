/*
 * Shows, on a stacked widget, the panel of the board node clicked in a tree. Each branch first
 * looks up the node's record, and when the record already holds a panel it brings that page
 * forward. Otherwise it checks that PanelOpeners supports the model and that the port, master or
 * server exists, then opens a new panel and stores it with its stack index in the record. Page 0
 * stays empty for boards that open no panel.
 */
#include "mainwindow/boardpanels.h"

#include "app/applog.h"
#include "app/fieldwidth.h"
#include "app/uihelper.h"
#include "comm/registries.h"
#include "mainwindow/panelopeners.h"
#include "mainwindow/serialside.h"
#include "mainwindow/treeitems.h"

#include <QStackedWidget>

namespace BoardPanels {

namespace {

const char *const unsupportedModel = "此版本上位机程序尚不支持此型号。<br>请联系您的供货商，我们会尽快处理此情况。";

// Counts the ProgramsClick objects alive; while the count is above zero, the unsupported-model
// message is not shown.
int programsClicks = 0;

// The stack's first page is empty: a board that opens no panel shows it, so
// the panel of the board clicked before is not taken for this one's.
void showNoPanel(QStackedWidget *stack)
{
    stack->setCurrentIndex(0);
}

void refuse(const QString& board, const QString& address, QStackedWidget *stack)
{
    showNoPanel(stack);
    addLog(2, board, address, "板卡界面初始化失败");
}

void tellUnsupported(QStackedWidget *stack)
{
    showNoPanel(stack);
    if (programsClicks == 0)
        UiHelper::tellInfo(unsupportedModel);
}

// The record keeps the panel and its page index, so the next click on the node shows that panel
// without opening another.
template <typename Record>
void addToStack(Record& record, QWidget *panel, QStackedWidget *stack)
{
    record.panel = panel;
    fitFields(panel);
    record.stackIndex = stack->addWidget(panel);
    stack->setCurrentIndex(record.stackIndex);
}

template <typename Record>
bool showExisting(const Record *record, QStackedWidget *stack)
{
    if (!record || !record->panel)
        return false;
    stack->setCurrentWidget(record->panel);
    return true;
}

// Uses find rather than operator[], so a lookup never adds an empty record. The returned pointer
// stays valid until the map changes.
template <typename Map, typename Key>
auto *findRecord(Map& map, const Key& key)
{
    auto found = map.find(key);
    return found == map.end() ? nullptr : &*found;
}

void showSerialBoard(SerialSide side, PanelBranch branch, const TreeNode& node, QStackedWidget *stack)
{
    auto *boards = findRecord(boardRegistry(side), node.outerKey);
    if (showExisting(boards ? findRecord(*boards, node.key) : nullptr, stack))
        return;
    if (!PanelOpeners::supports(branch, node.model)) {
        tellUnsupported(stack);
        return;
    }
    const SerialPortConfig *port = findRecord(portRegistry(side), node.outerKey);
    if (!port || !port->master || !port->boardItems.contains(node.key)) {
        refuse(node.board, node.outerKey, stack);
        return;
    }
    PanelTarget target;
    target.portName = node.outerKey;
    target.slaveText = node.slave;
    target.boardText = node.board;
    // This is the only place a record is created, and only after every check has passed; a
    // slaveText set earlier is kept.
    SerialBoardInfo& record = boardRegistry(side)[node.outerKey][node.key];
    if (record.slaveText.isEmpty())
        record.slaveText = node.slave;
    addToStack(record, PanelOpeners::open(branch, node.model, target), stack);
}

void showClientBoard(const TreeNode& node, QStackedWidget *stack, QWidget *window)
{
    // The outer key tells the UDP client maps from the TCP client maps.
    const bool udp = node.outerKey == "UDP Client";
    QMap<QString, NetBoardInfo>& boards = udp ? g_udpClientBoardMap : g_tcpClientBoardMap;
    NetBoardInfo *record = findRecord(boards, node.key);
    if (showExisting(record, stack))
        return;
    const PanelBranch branch = udp ? PanelBranch::UdpClient : PanelBranch::TcpClient;
    // Unlike the serial and remote branches, an unsupported client model shows the empty page
    // without a message.
    if (!PanelOpeners::supports(branch, node.model)) {
        showNoPanel(stack);
        return;
    }
    if (!record || !record->master) {
        // Without a record, the node's key stands in for the address in the log.
        refuse(node.board, record ? record->address : node.key, stack);
        return;
    }
    PanelTarget target;
    target.address = record->address;
    target.port = record->port;
    target.boardText = node.board;
    target.slaveText = "1";
    target.parent = window;
    addToStack(*record, PanelOpeners::open(branch, node.model, target), stack);
}

void showRemoteBoard(const TreeNode& node, QStackedWidget *stack)
{
    auto *boards = findRecord(g_tcpServerBoardMap, node.outerKey);
    RemoteBoardContext *record = boards ? findRecord(*boards, node.key) : nullptr;
    if (showExisting(record, stack))
        return;
    if (!PanelOpeners::supports(PanelBranch::TcpServer, node.model)) {
        tellUnsupported(stack);
        return;
    }
    const ServerInfo *server = findRecord(g_tcpServerMap, node.outerKey);
    if (!record || !server) {
        refuse(node.board, node.key.section('_', 0, 0), stack);
        return;
    }
    PanelTarget target;
    target.serverAddress = server->address;
    target.serverPort = server->port;
    target.remoteAddress = record->remoteAddress;
    target.remotePort = record->remotePort;
    target.boardText = node.board;
    target.slaveText = "1";
    addToStack(*record, PanelOpeners::open(PanelBranch::TcpServer, node.model, target), stack);
}

} // namespace

ProgramsClick::ProgramsClick()
{
    ++programsClicks;
}

ProgramsClick::~ProgramsClick()
{
    --programsClicks;
}

void showSerialTreeBoard(const TreeNode& node, QStackedWidget *stack)
{
    showSerialBoard(SerialSide::SerialTree, PanelBranch::SerialTree, node, stack);
}

void showNetTreeBoard(const TreeNode& node, QStackedWidget *stack, QWidget *window)
{
    // Node kinds other than these three show nothing and leave the current page as it is.
    switch (node.kind) {
    case TreeNodeKind::SerialBoard:
        showSerialBoard(SerialSide::NetSerial, PanelBranch::NetSerial, node, stack);
        break;
    case TreeNodeKind::ClientBoard:
        showClientBoard(node, stack, window);
        break;
    case TreeNodeKind::RemoteBoard:
        showRemoteBoard(node, stack);
        break;
    default:
        break;
    }
}

void leaveShownPanel(QWidget *panel)
{
    // The stack falls back to the empty page only when the panel sits in a stack and is its
    // current page; a panel not on show leaves the view unchanged.
    auto *stack = panel ? qobject_cast<QStackedWidget *>(panel->parentWidget()) : nullptr;
    if (stack && stack->currentWidget() == panel)
        showNoPanel(stack);
}

} // namespace BoardPanels
