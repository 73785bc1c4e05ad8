#include "mappedmodule.h"

#include "app/globals.h"
#include "comm/wrapperlibmodbus.h"
#include "fakemodule.h"
#include "modulemaps.h"

#include <QJsonDocument>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

MappedModule::MappedModule(const QString& road, const QString& mapFile, const QString& boardName)
    : road(road), boardName(boardName), unit(moduleMap(mapFile))
{
}

MappedModule::~MappedModule()
{
    dialIn.kill();
    dialIn.waitForFinished();
    g_tcpClientBoardMap.clear();
    g_udpClientBoardMap.clear();
    g_tcpServerMap.clear();
    g_tcpServerBoardMap.clear();
}

void MappedModule::addUnit(int unitId, const QJsonObject& image)
{
    units.insert(QString::number(unitId), image);
}

bool MappedModule::start(const QJsonArray& faults)
{
    if (road == "dial-in")
        return startDialIn(faults);
    units.insert("1", unit);
    if (!peer.start(road, units, faults))
        return false;
    master = std::make_shared<WrapperLibModbus>();
    if (openPeerMaster(*master, peer, road) != 0)
        return false;
    enterBoard(boardName);
    return true;
}

void MappedModule::enterBoard(const QString& board)
{
    NetBoardInfo& record = (road == "udp" ? g_udpClientBoardMap : g_tcpClientBoardMap)[address + "_" + board];
    record.address = address;
    record.port = port();
    record.master = master;
}

int MappedModule::port() const
{
    return peer.port();
}

bool MappedModule::startDialIn(const QJsonArray& faults)
{
    serverAddress = uniqueLoopbackAddress();
    server = std::make_unique<TcpServer>();
    QSignalSpy found(server.get(), &TcpServer::sigTCPServerBoardFind);
    if (server->startServer(serverAddress, dialInPort) != 0)
        return false;
    dialInOptions = QStringList{TEST_PEERS_DIR "/dialin_peer.py", "--host", serverAddress, "--port",
                                QString::number(dialInPort), "--json-log", "--faults",
                                QJsonDocument(faults).toJson(QJsonDocument::Compact)};
    for (const QString area : {"holding", "coils", "discrete"}) {
        const QJsonObject block = unit.value(area).toObject();
        for (auto entry = block.begin(); entry != block.end(); ++entry) {
            QStringList values;
            for (const QJsonValue& value : entry.value().toArray())
                values << QString::number(value.toInt());
            dialInOptions << "--" + area << entry.key() + "=" + values.join(area == "holding" ? "," : "");
        }
    }
    dialIn.start("/usr/bin/python3", dialInOptions);
    if (!found.wait(5000))
        return false;
    remoteAddress = found.first()[2].toString();
    remotePort = found.first()[3].toInt();
    return true;
}

bool MappedModule::silence()
{
    const QJsonArray faults{QJsonObject{{"kind", "silence"}}};
    if (road != "dial-in")
        return peer.setFaults(faults);
    loggedRequests();
    const int wanted = dialInAcks + 1;
    dialIn.write(QJsonDocument(QJsonObject{{"faults", faults}}).toJson(QJsonDocument::Compact) + '\n');
    return QTest::qWaitFor(
        [&] {
            loggedRequests();
            return dialInAcks >= wanted;
        },
        5000);
}

void MappedModule::hangUp()
{
    dialIn.kill();
    dialIn.waitForFinished();
    loggedRequests();
}

bool MappedModule::dialAgain(const QStringList& options)
{
    const QString serverKey = serverAddress + "_" + QString::number(dialInPort);
    const QString clientKey = remoteAddress + "_" + QString::number(remotePort);
    dialIn.start("/usr/bin/python3", dialInOptions + options);
    return QTest::qWaitFor(
        [&] {
            const QTcpSocket* socket = g_tcpServerBoardMap.value(serverKey).value(clientKey).tcpSocket;
            return socket && socket->state() == QAbstractSocket::ConnectedState;
        },
        10000);
}

QList<QJsonObject> MappedModule::loggedRequests()
{
    if (road != "dial-in")
        return peer.requests();
    dialInOutput += dialIn.readAllStandardOutput();
    dialInAcks += takePeerLines(dialInOutput, dialInRequests);
    return dialInRequests;
}

QStringList MappedModule::requests(int first)
{
    QStringList texts;
    const QList<QJsonObject> all = loggedRequests();
    for (int i = first; i < all.size(); ++i) {
        const QJsonObject& r = all.at(i);
        QString text = QString("%1@%2x%3").arg(r["function"].toInt()).arg(r["address"].toInt()).arg(r["count"].toInt());
        if (r["unit"].toInt() != 1)
            text.prepend(QString("u%1 ").arg(r["unit"].toInt()));
        if (r["function"].toInt() >= 5) {
            QStringList values;
            for (const QJsonValue& v : r["values"].toArray())
                values << QString::number(v.toInt());
            text += ": " + values.join(' ');
        }
        texts << text;
    }
    return texts;
}

QString editText(QWidget* panel, const QString& name)
{
    QLineEdit* edit = widget<QLineEdit>(panel, name);
    return edit ? edit->text() : QString();
}

QString joinedValues(const QVector<int>& values, int first, int count)
{
    QStringList texts;
    for (int i = first; i < first + count; ++i)
        texts << QString::number(values.at(i));
    return texts.join(' ');
}

QList<LogEntry> takeLogRows(int level)
{
    QList<LogEntry> rows;
    for (const LogEntry& entry : g_logQueue.takeAll()) {
        if (entry.kind == level)
            rows << entry;
    }
    return rows;
}
