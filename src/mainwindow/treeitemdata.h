#pragma once

#include <Qt>

// What every device-tree item carries from the moment it is made, so clicks
// and deletions find their records by these keys and never by splitting the
// item's display text (a module's name may hold blanks, brackets or hyphens).
enum class TreeNodeKind { Category = 1, SerialPort, SerialBoard, ClientBoard, Server, RemoteBoard };

enum TreeItemRole {
    TreeKindRole = Qt::UserRole + 1, // int(TreeNodeKind)
    // The record's own key: port name, serial board key, client key
    // (address + "_" + board name), server key (address + "_" + port) or the
    // remote client key (remote address + "_" + remote port).
    TreeKeyRole,
    // The key of the map the record sits in: the port of a serial board, the
    // server key of a dialled-in board, "TCP Client" / "UDP Client" of a client board.
    TreeOuterKeyRole,
    TreeModelRole, // the model text that chooses the panel class
    TreeBoardRole, // the board name or type as stored, given to the panel
    TreeSlaveRole, // the slave text of a serial board as stored
};
