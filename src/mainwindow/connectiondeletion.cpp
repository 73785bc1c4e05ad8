/*
 * Takes down the records behind the device trees' rows: serial boards and ports, client boards on
 * TCP or UDP endpoints, TCP servers, and the modules that dialled into them. Each removal takes
 * the tree row away first, then the board's panel, then its entries in the global registries. It
 * closes the shared line (search thread, then master) or releases the endpoint only once no listed
 * board still uses it. The user's own deletions end panels at once; ends from outside, such as an
 * unplugged port or a dropped module, pass panels to PanelDisposal. The Outcome tells the caller
 * whether anything was deleted, refused or not found.
 */
#include "mainwindow/connectiondeletion.h"

#include "platform/logcategories.h"
#include "app/uihelper.h"
#include "comm/lineclosing.h"
#include "comm/registries.h"
#include "comm/searchboardcardthread.h"
#include "comm/tcpserver.h"
#include "comm/udpserver.h"
#include "mainwindow/boardpanels.h"
#include "mainwindow/paneldisposal.h"
#include "mainwindow/treeitems.h"
#include "netconfig/searchnetboardcardthread.h"
#include "serial/comportpage.h"
#include "serial/portlineopening.h"

#include <QDebug>
#include <QPersistentModelIndex>
#include <QStandardItem>
#include <QTreeView>

namespace ConnectionDeletion {

namespace {

template <typename Record>
void deletePanel(Record& record)
{
    // The pointer is cleared after the delete, so a later sweep such as endAll deletes a null
    // pointer, which does nothing, instead of deleting the panel twice.
    delete record.panel;
    record.panel = nullptr;
}

// An open under way for the port is dropped with it.
void endLine(SerialSide side, const QString& port, SerialPortConfig& record)
{
    dropPortLineOpen(portRegistry(side), port);
    closeLine(record.searchThread, record.master);
}

// Any category other than exactly "UDP Client" is looked up among the TCP clients.
QMap<QString, NetBoardInfo>& clientBoards(const QString& category)
{
    return category == "UDP Client" ? g_udpClientBoardMap : g_tcpClientBoardMap;
}

// The key is built the same way releaseEndpoint's key is, so two boards on one address and port of
// the same category count as one endpoint.
bool endpointStillUsed(const QMap<QString, NetBoardInfo>& boards, const QString& category,
                       const QString& endpoint)
{
    for (const NetBoardInfo& board : boards) {
        if (endpointKey(category, board.address, board.port) == endpoint)
            return true;
    }
    return false;
}

// The user's own deletion runs from the tree's menu, and no slot of a panel
// runs beneath it: the panel goes at once. An end from outside may come while
// a box of the panel runs.
enum class PanelEnd { Now, Disposed };

template <typename Record>
void endPanel(Record& record, PanelEnd end)
{
    // This runs before the panel goes, so the stack falls back to its empty first page instead of
    // showing whichever page comes next.
    BoardPanels::leaveShownPanel(record.panel);
    if (end == PanelEnd::Now) {
        deletePanel(record);
        return;
    }
    // PanelDisposal takes the panel over; clearing the record's pointer keeps later sweeps from
    // touching it.
    PanelDisposal::dispose(record.panel);
    record.panel = nullptr;
}

// The port's page, when it shows that port, gives way as the port's panels
// do: its row is gone, and an emptied page would stand for nothing.
void leavePortPage(SerialSide side, const QString& port)
{
    // Both trees keep their port page under the key "COM_CONFIG". The page only gives way when it
    // is loaded with the port being removed.
    const auto& pages = side == SerialSide::SerialTree ? g_comPageMap : g_netPageMap;
    auto *page = qobject_cast<ComPortPage *>(pages.value("COM_CONFIG").page);
    if (page && page->loadedPort() == port)
        BoardPanels::leaveShownPanel(page);
}

Outcome removeSerialBoard(SerialSide side, const QString& port, const QString& boardKey, PanelEnd end)
{
    auto portRecord = portRegistry(side).find(port);
    if (portRecord == portRegistry(side).end())
        return Outcome::NotListed;
    // A board with a registry record but no tree item counts as not listed. unplugSerialPort
    // catches such records afterwards.
    QStandardItem *item = portRecord->boardItems.value(boardKey);
    if (!item)
        return Outcome::NotListed;
    TreeItems::removeRow(item);
    portRecord->boardItems.remove(boardKey);

    auto boards = boardRegistry(side).find(port);
    if (boards != boardRegistry(side).end()) {
        auto board = boards->find(boardKey);
        if (board != boards->end()) {
            endPanel(*board, end);
            boards->erase(board);
        }
        // The port's entry in the board registry goes once it holds no boards, so its presence
        // means the port still has board records.
        if (boards->isEmpty())
            boardRegistry(side).erase(boards);
    }
    // The line is shared by every board on the port. For example, with boards 1 and 2 listed,
    // deleting 1 leaves the line open, and deleting 2 then ends it.
    if (portRecord->boardItems.isEmpty())
        endLine(side, port, *portRecord);
    return Outcome::Deleted;
}

} // namespace

Outcome deleteSerialBoard(SerialSide side, const QString& port, const QString& boardKey)
{
    return removeSerialBoard(side, port, boardKey, PanelEnd::Now);
}

Outcome closeSerialPort(SerialSide side, const QString& port)
{
    auto portRecord = portRegistry(side).find(port);
    if (portRecord == portRegistry(side).end())
        return Outcome::NotListed;
    // A port with any board row is refused, because its line still serves those boards.
    if (!portRecord->boardItems.isEmpty())
        return Outcome::HasBoards;
    endLine(side, port, *portRecord);
    return Outcome::Deleted;
}

void unplugSerialPort(SerialSide side, const QString& port)
{
    auto portRecord = portRegistry(side).find(port);
    if (portRecord == portRegistry(side).end())
        return;
    // keys() returns a copy, so removeSerialBoard can erase entries from boardItems while this
    // loop runs.
    for (const QString& boardKey : portRecord->boardItems.keys())
        removeSerialBoard(side, port, boardKey, PanelEnd::Disposed);
    auto boards = boardRegistry(side).find(port);
    if (boards != boardRegistry(side).end()) {
        // These are records that had no tree item and so were missed by the loop above.
        for (SerialBoardInfo& board : *boards)
            endPanel(board, PanelEnd::Disposed);
        boardRegistry(side).erase(boards);
    }
    leavePortPage(side, port);
    // The record is looked up again because the sweep above made its own lookups and changes on
    // the same registries.
    portRecord = portRegistry(side).find(port);
    endLine(side, port, *portRecord);
    TreeItems::removeRow(portRecord->portItem);
    portRegistry(side).erase(portRecord);
}

Outcome deleteClientBoard(const QString& category, const QString& boardKey)
{
    auto config = g_staticNetConfigMap.find(category);
    // A missing category and a board key without a row both count as not listed.
    if (config == g_staticNetConfigMap.end() || !config->boardItems.value(boardKey))
        return Outcome::NotListed;
    TreeItems::removeRow(config->boardItems.value(boardKey));
    config->boardItems.remove(boardKey);

    QMap<QString, NetBoardInfo>& boards = clientBoards(category);
    auto board = boards.find(boardKey);
    // A row without a board record is still a deletion; with no master recorded, there is nothing
    // to release.
    if (board == boards.end())
        return Outcome::Deleted;
    deletePanel(*board);
    // The key is taken before the erase because the iterator is invalid after it.
    const QString endpoint = endpointKey(category, board->address, board->port);
    boards.erase(board);
    qCDebug(lcMainWindow) << "ConnectionDeletion::deleteClientBoard" << category << boardKey << endpoint;

    // Other boards of the endpoint still poll over its master.
    if (endpointStillUsed(boards, category, endpoint))
        return Outcome::Deleted;
    releaseEndpoint(endpoint);
    return Outcome::Deleted;
}

Outcome deleteServer(const QString& serverKey)
{
    auto server = g_tcpServerMap.find(serverKey);
    if (server == g_tcpServerMap.end())
        return Outcome::NotListed;
    // A server whose treeItem is null has no rows to refuse for, so it is deleted.
    if (server->treeItem && server->treeItem->rowCount() > 0)
        return Outcome::HasBoards;
    qCDebug(lcMainWindow) << "TcpServer delete" << serverKey;
    TreeItems::removeRow(server->treeItem);
    delete server->tcpServer;
    g_tcpServerMap.erase(server);
    // Connections that never told a board name leave an empty map behind.
    g_tcpServerBoardMap.remove(serverKey);
    return Outcome::Deleted;
}

namespace {

Outcome removeRemoteBoard(const QString& serverKey, const QString& clientKey, PanelEnd end)
{
    auto server = g_tcpServerMap.find(serverKey);
    if (server == g_tcpServerMap.end())
        return Outcome::NotListed;
    auto client = server->clients.find(clientKey);
    // A client entry without a tree item counts as not listed, the same as a missing one.
    if (client == server->clients.end() || !client->treeItem)
        return Outcome::NotListed;
    TreeItems::removeRow(client->treeItem);
    server->clients.erase(client);

    auto boards = g_tcpServerBoardMap.find(serverKey);
    if (boards == g_tcpServerBoardMap.end())
        return Outcome::Deleted;
    auto board = boards->find(clientKey);
    if (board != boards->end()) {
        // The panel is ended before the module's socket is closed. A board record whose connection
        // is null just has its record erased.
        endPanel(*board, end);
        if (board->connection)
            board->connection->close();
        boards->erase(board);
    }
    if (boards->isEmpty())
        g_tcpServerBoardMap.erase(boards);
    return Outcome::Deleted;
}

} // namespace

Outcome deleteRemoteBoard(const QString& serverKey, const QString& clientKey)
{
    return removeRemoteBoard(serverKey, clientKey, PanelEnd::Now);
}

Outcome dropRemoteBoard(const QString& serverKey, const QString& clientKey)
{
    return removeRemoteBoard(serverKey, clientKey, PanelEnd::Disposed);
}

Outcome deleteNode(const TreeNode& node, SerialSide side)
{
    switch (node.kind) {
    case TreeNodeKind::SerialPort:
        return closeSerialPort(side, node.key);
    case TreeNodeKind::SerialBoard:
        return deleteSerialBoard(side, node.outerKey, node.key);
    case TreeNodeKind::ClientBoard:
        return deleteClientBoard(node.outerKey, node.key);
    case TreeNodeKind::Server:
        return deleteServer(node.key);
    case TreeNodeKind::RemoteBoard:
        return deleteRemoteBoard(node.outerKey, node.key);
    // A category row offers no deletion and falls through to NotListed, so deleteChosen does
    // nothing for it.
    case TreeNodeKind::Category:
        break;
    }
    return Outcome::NotListed;
}

void deleteChosen(QTreeView *view, SerialSide side, const QPersistentModelIndex& chosen)
{
    // Read when the action fires: a dial-in module's row keeps its item when
    // the module's records move to another key.
    const TreeNode node = TreeNode::of(chosen);
    // The node is invalid once the chosen row has been removed, for example by an unplug or a
    // dropped module while the menu was open.
    if (!node.isValid())
        return;
    const Outcome outcome = deleteNode(node, side);
    if (outcome == Outcome::HasBoards) {
        UiHelper::tellInfo("请先删除板卡！");
        return;
    }
    // Closing a port's line or deleting a server leaves the page shown.
    if (outcome != Outcome::Deleted || node.kind == TreeNodeKind::Server || node.kind == TreeNodeKind::SerialPort)
        return;
    // Whatever row the view now selects is announced as a click, so the page stack follows the
    // selection. ProgramsClick keeps a board without a panel from reporting it, because the user
    // did not click it.
    const QModelIndex selected = TreeItems::firstSelected(view);
    if (selected.isValid()) {
        const BoardPanels::ProgramsClick programsClick;
        emit view->clicked(selected);
    }
}

void endAll()
{
    // Both serial registries are swept: the serial tree's and the network tree's serial branch.
    const SerialSide sides[] = {SerialSide::SerialTree, SerialSide::NetSerial};
    for (SerialSide side : sides)
        for (auto& boards : boardRegistry(side))
            for (SerialBoardInfo& board : boards)
                deletePanel(board);
    for (NetBoardInfo& board : g_tcpClientBoardMap)
        deletePanel(board);
    for (NetBoardInfo& board : g_udpClientBoardMap)
        deletePanel(board);
    for (auto *servers : {&g_tcpServerBoardMap, &g_udpServerBoardMap})
        for (auto& boards : *servers)
            for (RemoteBoardContext& board : boards)
                deletePanel(board);

    // Panels are ended above before the lines they poll over are closed here.
    for (SerialSide side : sides)
        for (SerialPortConfig& port : portRegistry(side))
            closeLine(port.searchThread, port.master);
    for (ModbusMasterEntry& entry : g_modbusMasterMap)
        closeLine(entry.searchThread, entry.master);
    for (NetBoardInfo& board : g_tcpClientBoardMap)
        board.master.reset();
    for (NetBoardInfo& board : g_udpClientBoardMap)
        board.master.reset();
    // The server pointers are cleared, so any later pass over these maps finds null instead of a
    // deleted server.
    for (ServerInfo& server : g_tcpServerMap) {
        delete server.tcpServer;
        server.tcpServer = nullptr;
    }
    for (ServerInfo& server : g_udpServerMap) {
        delete server.udpServer;
        server.udpServer = nullptr;
    }
}

} // namespace ConnectionDeletion
