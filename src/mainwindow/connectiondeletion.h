#pragma once

#include "mainwindow/serialside.h"

#include <QString>

struct TreeNode;
class QPersistentModelIndex;
class QTreeView;

// Ends connections: tree row first, then the panel (its destructor tells its
// worker to stop, without waiting for a transaction under way, and flushes
// its CSV writer), then the records, and a port's or endpoint's search thread
// and master only once its last board is gone. Everything runs in the GUI
// thread.
namespace ConnectionDeletion {

enum class Outcome { Deleted, HasBoards, NotListed };

Outcome deleteSerialBoard(SerialSide side, const QString& port, const QString& boardKey);
// Ends the port's search thread, then its master; refused while boards are listed.
Outcome closeSerialPort(SerialSide side, const QString& port);
// A port that went away: its boards as if deleted, the line closed, then its
// row and record. Board records the sweep left without an item go too. The
// panels go through PanelDisposal.
void unplugSerialPort(SerialSide side, const QString& port);

Outcome deleteClientBoard(const QString& category, const QString& boardKey);
// Refused while modules are listed under the server.
Outcome deleteServer(const QString& serverKey);
// Closes the module's socket and drops only its row and records.
Outcome deleteRemoteBoard(const QString& serverKey, const QString& clientKey);
// The same for a module its server drops; its panel goes through PanelDisposal.
Outcome dropRemoteBoard(const QString& serverKey, const QString& clientKey);

// The deletion a tree's menu offers for the node; serial items belong to side.
Outcome deleteNode(const TreeNode& node, SerialSide side);
// The menu's action on the item it was offered for, and on nothing once that
// item's row has gone: a refusal is told, and the item then selected is
// announced as clicked (none after a server went).
void deleteChosen(QTreeView *view, SerialSide side, const QPersistentModelIndex& chosen);

// Before the program ends: every panel, then every line (search thread, then
// master), then every server. What still ends after is the quit's to wait
// for (QuitSequence).
void endAll();

} // namespace ConnectionDeletion
