/*
 * Builds each device-tree item with its kind and keys stored in item roles, and reads them back as
 * a TreeNode. Each maker sets the display text and the record key. Board makers also set the outer
 * key, the model text that picks the panel class and the stored board name, so callers never parse
 * display text.
 */
#include "mainwindow/treeitems.h"

#include "comm/registries.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QStandardItem>

namespace TreeItems {

namespace {

QStandardItem *makeItem(const QString& text, TreeNodeKind kind, const QString& key)
{
    auto *item = new QStandardItem(text);
    item->setEditable(false);
    // A dial-in row ends with the module's user id, which a narrow pane cuts off.
    item->setToolTip(text);
    item->setData(int(kind), TreeKindRole);
    item->setData(key, TreeKeyRole);
    return item;
}

QString userIdSuffix(const QString& userId)
{
    // An empty user id adds nothing; "7", for example, gives "-7".
    return userId.isEmpty() ? QString() : "-" + userId;
}

QString remoteBoardText(const QString& remoteAddress, int remotePort, const QString& boardName,
                        const QString& userId)
{
    // The address and port shown match the row's key, remote address + "_" + remote port.
    return "地址: " + remoteAddress + "_" + QString::number(remotePort) + " (" + boardName + ")"
           + userIdSuffix(userId);
}

} // namespace

QStandardItem *category(const QString& text)
{
    return makeItem(text, TreeNodeKind::Category, text);
}

QStandardItem *serialPort(const QString& portName)
{
    return makeItem(portName, TreeNodeKind::SerialPort, portName);
}

QStandardItem *serialBoard(const QString& portName, int slaveId, const QString& boardText, bool praluFamily)
{
    const QString board = boardText.trimmed();
    // The slave id is zero-padded to three digits, so 7 becomes "007", both in the text and in the
    // stored slave text.
    const QString slave = QString("%1").arg(slaveId, 3, 10, QChar('0'));
    // Pralu boards are shown and modelled as "Pralu-" + board, but keyed by the bare trimmed
    // board.
    const QString name = praluFamily ? "Pralu-" + board : board;
    QStandardItem *item = makeItem("地址: " + slave + " (" + name + ")", TreeNodeKind::SerialBoard,
                                   serialBoardKey(slaveId, board));
    item->setData(portName, TreeOuterKeyRole);
    // A Pralu board is opened by its type alone ("0021").
    const QString model = modelTextOfName(name);
    // For example, board "0021" gets the name "Pralu-0021"; modelTextOfName keeps "Pralu-0021",
    // and the part after its hyphen is stored.
    item->setData(praluFamily ? model.mid(model.indexOf('-') + 1) : model, TreeModelRole);
    item->setData(board, TreeBoardRole);
    item->setData(slave, TreeSlaveRole);
    return item;
}

QStandardItem *clientBoard(const QString& category, const QString& address, const QString& boardName,
                           const QString& userId)
{
    // The key is address + "_" + board name without the user id, so the id appears only in the
    // text.
    QStandardItem *item = makeItem("地址:" + address + " (" + boardName + ")" + userIdSuffix(userId),
                                   TreeNodeKind::ClientBoard, address + "_" + boardName);
    item->setData(category, TreeOuterKeyRole);
    item->setData(modelTextOfName(boardName), TreeModelRole);
    item->setData(boardName, TreeBoardRole);
    return item;
}

QStandardItem *server(const QString& address, int port)
{
    // The key joins address and port with "_", the same form dial-in rows store as their outer
    // key.
    return makeItem("服务: " + address + " (" + QString::number(port) + ")", TreeNodeKind::Server,
                    address + "_" + QString::number(port));
}

QStandardItem *remoteBoard(const QString& serverKey, const QString& remoteAddress, int remotePort,
                           const QString& boardName, const QString& userId)
{
    QStandardItem *item = makeItem(remoteBoardText(remoteAddress, remotePort, boardName, userId),
                                   TreeNodeKind::RemoteBoard, remoteAddress + "_" + QString::number(remotePort));
    item->setData(serverKey, TreeOuterKeyRole);
    item->setData(modelTextOfName(boardName), TreeModelRole);
    item->setData(boardName, TreeBoardRole);
    return item;
}

void moveRemoteBoard(QStandardItem *item, const QString& clientKey, const RemoteBoardContext& board)
{
    // Only the text, the tooltip and the key change; the outer key, model and board roles stay as
    // first set.
    const QString text =
        remoteBoardText(board.remoteAddress, board.remotePort, board.boardName.trimmed(), board.userId);
    item->setText(text);
    item->setToolTip(text);
    item->setData(clientKey, TreeKeyRole);
}

QModelIndex firstSelected(const QAbstractItemView *view)
{
    // A null view, or one without a selection model, gives an invalid index.
    const QItemSelectionModel *selection = view ? view->selectionModel() : nullptr;
    if (!selection)
        return {};
    const QModelIndexList selected = selection->selectedIndexes();
    return selected.isEmpty() ? QModelIndex() : selected.first();
}

void removeRow(QStandardItem *item)
{
    // An item outside any model is left alone; a top-level item has no parent item, so it is
    // removed through the model.
    if (!item || !item->model())
        return;
    if (QStandardItem *parent = item->parent())
        parent->removeRow(item->row());
    else
        item->model()->removeRow(item->row());
}

QString modelTextOfName(const QString& name)
{
    // Called for every board a sweep or a server reports: a plain scan.
    const auto isSeparator = [](QChar c) { return c == ' ' || c == ':' || c == '(' || c == ')'; };
    const int hyphen = name.indexOf('-');
    // Scans back from the first hyphen to a separator and forward to a separator or a second
    // hyphen. "地址: 001 (Zemko-62)" gives "Zemko-62", and "Zemko-41X-A" gives "Zemko-41X".
    int start = hyphen < 0 ? 0 : hyphen;
    while (start > 0 && !isSeparator(name.at(start - 1)))
        --start;
    // Without a hyphen, start and end are both 0, so the result is empty.
    int end = hyphen < 0 ? 0 : hyphen + 1;
    while (end < name.size() && !isSeparator(name.at(end)) && name.at(end) != '-')
        ++end;
    return name.mid(start, end - start);
}

} // namespace TreeItems

TreeNode TreeNode::of(const QModelIndex& index)
{
    TreeNode node;
    if (!index.isValid())
        return node;
    // An item without the kind role reads 0, which is no TreeNodeKind enumerator, so every kind
    // check fails for it.
    node.kind = TreeNodeKind(index.data(TreeKindRole).toInt());
    node.text = index.data(Qt::DisplayRole).toString();
    node.key = index.data(TreeKeyRole).toString();
    node.outerKey = index.data(TreeOuterKeyRole).toString();
    node.model = index.data(TreeModelRole).toString();
    node.board = index.data(TreeBoardRole).toString();
    node.slave = index.data(TreeSlaveRole).toString();
    return node;
}
