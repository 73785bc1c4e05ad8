#pragma once

#include "app/logqueue.h"
#include "comm/registries.h"
#include "comm/tcpserver.h"
#include "dialinmodule.h"
#include "modbuspeer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QWidget>

#include <memory>
#include <type_traits>

class WrapperLibModbus;

// A module for a register-map panel, its image taken from a map file: the
// simulator with a master on it entered in the client registry as the tree
// would (road "tcp", "udp" or "rtu"), or dialin_peer.py dialled in to a
// TcpServer on a loopback address of its own (road "dial-in").
class MappedModule
{
public:
    static constexpr int dialInPort = 12345;

    MappedModule(const QString& road, const QString& mapFile, const QString& boardName);
    ~MappedModule();

    // Further units on the same line (RTU: several modules, one master).
    void addUnit(int unit, const QJsonObject& image);
    bool start(const QJsonArray& faults = {});
    // Enters the running master for one more board of the line.
    void enterBoard(const QString& boardName);

    // A panel opened as the main window does, with slave id `slave`.
    template<class Panel>
    std::unique_ptr<Panel> open(const QString& slave = "1")
    {
        if constexpr (std::is_constructible_v<Panel, QString, int, QString, int, QString, QString, QWidget*, int>) {
            if (road != "dial-in")
                return std::make_unique<Panel>(address, port(), boardName, slave, nullptr, road == "udp" ? 1 : 0);
            return std::make_unique<Panel>(serverAddress, dialInPort, remoteAddress, remotePort, boardName, slave,
                                           nullptr, 2);
        } else {
            return std::make_unique<Panel>(address, port(), boardName, slave, nullptr, road == "udp" ? 1 : 0);
        }
    }

    // The module stops answering. True once the peer took it.
    bool silence();
    // Dial-in: the module's connection ends (the peer goes)...
    void hangUp();
    // ...and it dials in again from the same address, `options` laid over
    // its image. True once the server gave it the module's entry again;
    // remotePort is then the port it dials from now.
    bool dialAgain(const QStringList& options = {});

    // Requests from index `first` on, as requestText gives them.
    QStringList requests(int first = 0);
    // Waits until `count` requests are logged and returns count: after a
    // panel's first pass, which reads each initial item once, the index of
    // the first request that came after it.
    int afterFirstPass(int count);
    // Sends a marker read through the module's master (not on the dial-in
    // road) and waits until it is logged; returns the index after it, so
    // requests(index) holds nothing that was sent before.
    int mark();
    // Every request the module logged so far, as the simulator logs them.
    QList<QJsonObject> loggedRequests();
    int port() const;

    QString road;
    QString boardName;
    QString address = "127.0.0.1";
    QJsonObject unit;
    ModbusPeer peer;
    std::shared_ptr<WrapperLibModbus> master;
    std::unique_ptr<TcpServer> server;
    QString serverAddress;
    QString remoteAddress;
    int remotePort = 0;

private:
    bool startDialIn();

    QJsonObject units;
    DialInModule dialIn;
    QStringList dialInOptions;
};

// A widget of a panel by object name (a warning when there is none).
template<typename T>
T* widget(QWidget* panel, const QString& name)
{
    T* found = panel->findChild<T*>(name);
    if (!found)
        qWarning() << "no widget" << name;
    return found;
}

QString editText(QWidget* panel, const QString& name);
// A logged request as "16@17x2: v v" for writes, "3@52x2" for reads, with
// "u2 " in front for units other than 1.
QString requestText(const QJsonObject& request);
// Values `first` to `first + count - 1` as decimal numbers joined by blanks.
QString joinedValues(const QVector<int>& values, int first, int count);
// The message rows of one level waiting in the log queue (the others are dropped).
QList<LogEntry> takeLogRows(int level);
