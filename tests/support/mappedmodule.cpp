#include "mappedmodule.h"

#include "app/globals.h"
#include "comm/wrapperlibmodbus.h"
#include "modulemaps.h"
#include "serverdialin.h"

#include <QLineEdit>

MappedModule::MappedModule(const QString& road, const QString& mapFile, const QString& boardName)
    : road(road), boardName(boardName), unit(moduleMap(mapFile))
{
}

MappedModule::~MappedModule()
{
    dialIn.stop();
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
        return startDialIn();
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

bool MappedModule::startDialIn()
{
    server = std::make_unique<TcpServer>();
    QStringList options;
    for (const QString area : {"holding", "coils", "discrete"}) {
        const QJsonObject block = unit.value(area).toObject();
        for (auto entry = block.begin(); entry != block.end(); ++entry) {
            QStringList values;
            for (const QJsonValue& value : entry.value().toArray())
                values << QString::number(value.toInt());
            options << "--" + area << entry.key() + "=" + values.join(area == "holding" ? "," : "");
        }
    }
    ServerDialIn where;
    where.serverPort = dialInPort;
    if (!dialInToServer(*server, dialIn, options, &where))
        return false;
    serverAddress = where.serverAddress;
    remoteAddress = where.remoteAddress;
    remotePort = where.remotePort;
    return true;
}

QStringList MappedModule::requests(int first)
{
    QStringList texts;
    const QList<QJsonObject> all = peer.requests();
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
