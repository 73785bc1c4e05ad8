#pragma once

#include "comm/registries.h"

#include <QModelIndex>
#include <QWidget>
#include <QString>
#include <QStringList>

#include <functional>

class QAbstractItemView;
class QMenu;
class QStandardItem;
class QStandardItemModel;
class QWidget;

// Helpers for driving the device trees of a main window in tests.
namespace TreeTesting {

// Message boxes answer at once; their texts are appended to texts.
void collectInfoTexts(QStringList *texts);
// Context menus choose their first item at once (a tree's "删除");
// beforeChoice, when given, runs first, while the menu runs.
void chooseFirstMenuItem(std::function<void(QMenu&)> beforeChoice = {});
// A window driven as a user would, undisturbed: no system serial ports
// listed, message boxes answered with their texts in texts, menus choosing
// their first item.
void driveWindowsUndisturbed(QStringList *texts);
// The window's own child by object name (the pages reuse form names).
QWidget *windowChild(const QWidget& window, const QString& name);
// A child of a page of the network tree by object name (pages reuse names).
template <typename T>
T *netPageChild(const QString& pageKey, const QString& name)
{
    return g_netPageMap.value(pageKey).page->findChild<T *>(name);
}
// The index of the first item with this text anywhere in the view's model.
QModelIndex findText(const QAbstractItemView *view, const QString& text);
// Every endpoint a window offers (search, adjustment, clients, server) and
// the local address list on `host`, a loopback address; set before any page
// is built, so no page reaches the default endpoints.
void useLoopbackEndpoints(const QString& host);
// The row, under the row of the server at address and port, of the module
// that dialled in with this user id; invalid when there is none.
QModelIndex dialledInRow(const QAbstractItemView *view, const QString& serverAddress, int serverPort,
                         const QString& userId);
// That module's record under the server's key; null when there is none.
const RemoteBoardContext *dialledInRecord(const QString& serverKey, const QString& userId);
// Selects the item and announces it as clicked, as a mouse click would.
void click(QAbstractItemView *view, const QModelIndex& index);
// Connects a client board (type "TCP Client" or "UDP Client") as the
// board search of the window does, then runs the event loop until the
// endpoint's connect has ended (the board listed or the failure logged);
// false when it had not ended within 30 s.
bool connectClientBoard(QWidget *window, const QString& address, int port, const QString& model,
                        const QString& type = "TCP Client");
// A TCP Client board's item in the network tree view.
QModelIndex clientBoard(const QAbstractItemView *view, const QString& address, const QString& model);
// Opens a TCP Client board's panel from the tree and starts its gathering;
// the panel, or null when none opened.
QWidget *openAndGather(QAbstractItemView *view, const QString& address, const QString& model);
// Every text of the model, depth first, children indented by two blanks.
QStringList outline(const QAbstractItemView *view);
// Every key of the connection registries, as "map:key" lines, for before and
// after comparisons.
QStringList registryKeys();
// Empties every connection registry and page map a window filled.
void clearRegistries();
// A port of "串口连接" with one board at slave 1, listed as a sweep lists
// it (no line opened); the board's item.
QStandardItem *listNetSerialBoard(const QString& port, const QString& boardText);
// A port with one board at slave 1 in the serial tree or under "串口连接",
// its line opened at 9600 8N1 with a response time-out the simulator meets
// with every core busy; the board's item, null when the line did not open.
QStandardItem *openSerialBoard(const QWidget& window, const QString& port, const QString& boardText,
                               bool serialTree);
// Client-side connections to the loopback port that are established.
int establishedConnectionsTo(quint16 port);
// The message rows the window's log table shows, as "name|address|text".
// The window's drain takes rows from the log queue whenever the event loop
// runs, so a row logged meanwhile is looked for here.
QStringList shownLogRows(const QWidget& window);

} // namespace TreeTesting
