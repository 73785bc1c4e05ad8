/*
 * Holds one table from branch and model text to a panel creator, built on first use and shared by
 * every call. supports and open look a row up, and add inserts or replaces a row in that same
 * table.
 */
#include "mainwindow/panelopeners.h"

#include "panels/zemko61_62/zemko61.h"
#include "panels/zemko61_62/zemko62.h"
#include "panels/zemko41x/zemko41x.h"
#include "panels/zemko52/zemko52.h"
#include "panels/zemko63/zemko63.h"
#include "serial/cpralu21.h"

#include <QMap>
#include <QPair>

namespace PanelOpeners {

namespace {

using RowKey = QPair<int, QString>;

// The enum goes into the key as its int value, and QPair orders by branch first, then by model
// text.
RowKey rowKey(PanelBranch branch, const QString& model)
{
    return {int(branch), model};
}

// The panels this program offers, one row per branch and model.
QMap<RowKey, PanelCreator> builtInRows()
{
    QMap<RowKey, PanelCreator> rows;
    rows.insert(rowKey(PanelBranch::TcpClient, "Zemko-61"), network<Zemko61>(0));
    rows.insert(rowKey(PanelBranch::TcpClient, "Zemko-62"), network<Zemko62>(0));
    // The int given to network is passed on as the panel's last constructor argument: 0 on the TCP
    // client rows and 1 on the UDP client rows.
    rows.insert(rowKey(PanelBranch::UdpClient, "Zemko-62"), network<Zemko62>(1));
    rows.insert(rowKey(PanelBranch::TcpServer, "Zemko-62"), remote<Zemko62>());
    rows.insert(rowKey(PanelBranch::NetSerial, "Zemko-41"), serial<Zemko41X>());
    rows.insert(rowKey(PanelBranch::TcpClient, "Zemko-41"), network<Zemko41X>(0));
    rows.insert(rowKey(PanelBranch::UdpClient, "Zemko-41"), network<Zemko41X>(1));
    rows.insert(rowKey(PanelBranch::TcpServer, "Zemko-41"), remote<Zemko41X>());
    // A module of a UDP server has no master and no relay: the panel opens
    // and tells it cannot reach the module.
    rows.insert(rowKey(PanelBranch::UdpServer, "Zemko-41X"), serial<Zemko41X>());
    rows.insert(rowKey(PanelBranch::NetSerial, "Zemko-52"), serial<Zemko52>());
    rows.insert(rowKey(PanelBranch::TcpClient, "Zemko-63"), network<Zemko63>(0));
    rows.insert(rowKey(PanelBranch::UdpClient, "Zemko-63"), network<Zemko63>(1));
    rows.insert(rowKey(PanelBranch::TcpServer, "Zemko-63"), remote<Zemko63>());
    // The serial tree's row is keyed by the Pralu type alone, the model text
    // TreeItems::serialBoard stores for that tree.
    rows.insert(rowKey(PanelBranch::SerialTree, "0021"), serial<CPralu21>());
    return rows;
}

QMap<RowKey, PanelCreator>& rows()
{
    static QMap<RowKey, PanelCreator> table = builtInRows();
    return table;
}

} // namespace

bool supports(PanelBranch branch, const QString& model)
{
    return rows().contains(rowKey(branch, model));
}

QWidget *open(PanelBranch branch, const QString& model, const PanelTarget& target)
{
    // A missing row yields an empty std::function, so open returns null instead of calling it.
    const PanelCreator creator = rows().value(rowKey(branch, model));
    return creator ? creator(target) : nullptr;
}

void add(PanelBranch branch, const QString& model, PanelCreator creator)
{
    rows().insert(rowKey(branch, model), std::move(creator));
}

} // namespace PanelOpeners
