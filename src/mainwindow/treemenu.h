#pragma once

#include <QPersistentModelIndex>
#include <QString>

class QAction;
class QObject;
class QTreeView;
struct TreeNode;

// The device trees' context menu: one action for the selected item.
namespace TreeMenu {

// "关闭连接" for a port, "删除" for a board or a server, empty for a category.
QString actionText(const TreeNode& node);
// Runs the menu for the view's first selected item (none without one); the
// action, named after the view, triggers the receiver's deletion slot.
void run(QTreeView *view, QObject *receiver, const char *deleteSlot);
// The item the action's menu was opened on. Arrivals are served while the
// menu runs: invalid once that item's row has gone, whatever row is selected
// by then.
QPersistentModelIndex chosenItem(const QAction *action);

} // namespace TreeMenu
