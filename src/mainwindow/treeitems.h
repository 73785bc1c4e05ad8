#pragma once

#include "mainwindow/treeitemdata.h"

#include <QModelIndex>
#include <QString>

class QAbstractItemView;
class QStandardItem;
struct RemoteBoardContext;

// The one place tree items are made: each gets its display text and, as item
// data, its kind and the keys of its record.
namespace TreeItems {

QStandardItem *category(const QString& text);
QStandardItem *serialPort(const QString& portName);
// A board found on a serial port. Pralu boards (serial tree) show their type
// with the family prefix; boards of the network tree show the name as read.
QStandardItem *serialBoard(const QString& portName, int slaveId, const QString& boardText, bool praluFamily);
QStandardItem *clientBoard(const QString& category, const QString& address, const QString& boardName,
                           const QString& userId);
QStandardItem *server(const QString& address, int port);
QStandardItem *remoteBoard(const QString& serverKey, const QString& remoteAddress, int remotePort,
                           const QString& boardName, const QString& userId);
// A dial-in module's row once its records moved to `clientKey`: the key, and
// the address and port the records hold now.
void moveRemoteBoard(QStandardItem *item, const QString& clientKey, const RemoteBoardContext& board);

// The view's first selected index; invalid when nothing is selected.
QModelIndex firstSelected(const QAbstractItemView *view);
// Takes the item's row out of its model, with the rows below it.
void removeRow(QStandardItem *item);

// The model text that chooses a panel: the name's parts around its first
// hyphen ("Zemko-62" for "Zemko-62", "Zemko-41" for "Zemko-41 (2)"), as the
// tree texts always gave it.
QString modelTextOfName(const QString& name);

} // namespace TreeItems

// What an index of a device tree carries; a default (no kind) for an empty
// index or an item made without data.
struct TreeNode
{
    TreeNodeKind kind = TreeNodeKind(0);
    QString text;
    QString key;
    QString outerKey;
    QString model;
    QString board;
    QString slave;

    static TreeNode of(const QModelIndex& index);
    bool isValid() const { return int(kind) != 0; }
};
