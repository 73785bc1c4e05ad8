#pragma once

#include <QJsonArray>
#include <QString>
#include <QStringList>

class DialInModule;
class TcpServer;

// Where a module dialled in to one of the program's TCP servers.
struct ServerDialIn
{
    QString serverAddress;
    int serverPort = 12345;
    QString remoteAddress;
    int remotePort = 0;
    QString boardName;
};

// Starts server on a loopback address of its own and the module with options
// and faults dialling in to it, and waits until the server has identified the
// module; false when it did not.
bool dialInToServer(TcpServer& server, DialInModule& module, const QStringList& options, ServerDialIn* where,
                    const QJsonArray& faults = {});
