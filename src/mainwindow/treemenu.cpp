/*
 * Builds the device trees' context menu. The selected index is read as a TreeNode, and its kind
 * picks the text of the menu's one action. The action carries the item so that the receiver's slot
 * can get it back through chosenItem.
 */
#include "mainwindow/treemenu.h"

#include "app/uihelper.h"
#include "mainwindow/treeitems.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QTreeView>

namespace TreeMenu {

QString actionText(const TreeNode& node)
{
    // A node with no kind, as from an empty selection, matches no case and gets empty text, so no
    // menu opens.
    switch (node.kind) {
    case TreeNodeKind::SerialPort:
        return "关闭连接";
    case TreeNodeKind::SerialBoard:
    case TreeNodeKind::ClientBoard:
    case TreeNodeKind::Server:
    case TreeNodeKind::RemoteBoard:
        return "删除";
    case TreeNodeKind::Category:
        break;
    }
    return QString();
}

void run(QTreeView *view, QObject *receiver, const char *deleteSlot)
{
    const QModelIndex chosen = TreeItems::firstSelected(view);
    const QString text = actionText(TreeNode::of(chosen));
    if (text.isEmpty())
        return;
    QMenu menu;
    QAction *action = menu.addAction(text);
    action->setObjectName(view->objectName());
    action->setData(QPersistentModelIndex(chosen));
    QObject::connect(action, SIGNAL(triggered(bool)), receiver, deleteSlot);
    UiHelper::runMenu(menu, QCursor::pos());
}

QPersistentModelIndex chosenItem(const QAction *action)
{
    return action ? action->data().toPersistentModelIndex() : QPersistentModelIndex();
}

} // namespace TreeMenu
