#pragma once

#include <QObject>
#include <QString>
#include <QWidget>

#include <functional>

// The one table that says which panel class opens for a board: by the
// branch of the tree the board hangs in and its model text.
enum class PanelBranch { SerialTree, NetSerial, TcpClient, UdpClient, TcpServer, UdpServer };

// Everything a panel constructor may be given; each branch fills its part.
struct PanelTarget
{
    QString portName; // serial branches
    QString slaveText;
    QString boardText; // the board name or type as stored in its record
    QString address; // client boards
    int port = 0;
    QString serverAddress; // dialled-in boards
    int serverPort = 0;
    QString remoteAddress;
    int remotePort = 0;
    QWidget *parent = nullptr;
};

using PanelCreator = std::function<QWidget *(const PanelTarget&)>;

namespace PanelOpeners {

bool supports(PanelBranch branch, const QString& model);
// The new panel, or null when the model has no panel on that branch.
QWidget *open(PanelBranch branch, const QString& model, const PanelTarget& target);
// Adds or replaces a row (tests add panels of their own).
void add(PanelBranch branch, const QString& model, PanelCreator creator);

template <class Panel>
PanelCreator serial()
{
    return [](const PanelTarget& t) -> QWidget * {
        return new Panel(t.portName, t.slaveText, t.boardText, nullptr);
    };
}

template <class Panel>
PanelCreator network(int netType)
{
    return [netType](const PanelTarget& t) -> QWidget * {
        return new Panel(t.address, t.port, t.boardText, t.slaveText, t.parent, netType);
    };
}

template <class Panel>
PanelCreator remote()
{
    return [](const PanelTarget& t) -> QWidget * {
        return new Panel(t.serverAddress, t.serverPort, t.remoteAddress, t.remotePort, t.boardText, t.slaveText,
                         nullptr, 2);
    };
}

} // namespace PanelOpeners
