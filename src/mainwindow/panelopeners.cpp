#include "mainwindow/panelopeners.h"

#include "panels/zemko63/zemko63.h"

#include <QMap>
#include <QPair>

namespace PanelOpeners {

namespace {

using RowKey = QPair<int, QString>;

RowKey rowKey(PanelBranch branch, const QString& model)
{
    return {int(branch), model};
}

// The panels this program offers, one row per branch and model.
QMap<RowKey, PanelCreator> builtInRows()
{
    QMap<RowKey, PanelCreator> rows;
    rows.insert(rowKey(PanelBranch::TcpClient, "Zemko-63"), network<Zemko63>(0));
    rows.insert(rowKey(PanelBranch::UdpClient, "Zemko-63"), network<Zemko63>(1));
    rows.insert(rowKey(PanelBranch::TcpServer, "Zemko-63"), remote<Zemko63>());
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
    const PanelCreator creator = rows().value(rowKey(branch, model));
    return creator ? creator(target) : nullptr;
}

void add(PanelBranch branch, const QString& model, PanelCreator creator)
{
    rows().insert(rowKey(branch, model), std::move(creator));
}

} // namespace PanelOpeners
