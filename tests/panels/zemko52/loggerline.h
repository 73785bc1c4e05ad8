#pragma once

// A Zemko-52 logger on a simulated serial line, entered in the network
// tree's port registry as the connection page would, for the panel tests.

#include "app/globals.h"
#include "comm/registries.h"
#include "comm/wrapperlibmodbus.h"
#include "modbuspeer.h"
#include "panels/zemko52/formatpoll.h"
#include "panels/zemko52/zemko52.h"

#include <QComboBox>
#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <memory>

// Waits for the panel's exchanges with the logger to end and show their results.
inline void settle(QWidget* panel)
{
    if (auto* logger = qobject_cast<Zemko52*>(panel))
        QVERIFY(QTest::qWaitFor([logger] { return !logger->exchanging(); }, 60000));
}

class LoggerLine
{
public:
    // Response time-outs of the line, as the port page sets them. Through the
    // pty and the Python peer a reply takes a quarter of a second now and
    // then with every core busy, and the panel reads once when it opens:
    // where the logger answers, the time-out only bounds a failure. Where a
    // test silences it, each exchange waits the time-out out, so that one is
    // shorter, still many times the slowest reply.
    static constexpr int TimeoutMs = 30000;
    static constexpr int SilenceTimeoutMs = 3000;
    const QString portName = "ttyLOGGER";

    ~LoggerLine() { g_netSerialPortMap.remove(portName); }

    // unit: members laid over the logger's map (e.g. {"holding": {...}}).
    bool start(const QJsonObject& unit = {}, const QJsonArray& faults = {}, int timeoutMs = TimeoutMs)
    {
        QJsonObject config = unit;
        config["map"] = "zemko52.json";
        config["behaviour"] = "zemko52";
        if (!peer.start("rtu", QJsonObject{{"3", config}}, faults))
            return false;
        master = std::make_shared<WrapperLibModbus>();
        if (openPeerMaster(*master, peer, "rtu", timeoutMs) != 0) {
            qWarning() << "line not opened:" << master->errorText;
            return false;
        }
        SerialPortConfig record;
        record.portName = portName;
        record.master = master;
        g_netSerialPortMap.insert(portName, record);
        return true;
    }

    // The panel as the tree opens it; what opening it sent and logged is
    // kept apart from what the test does next.
    std::unique_ptr<Zemko52> open(const QString& slaveText = "3")
    {
        newRequests();
        g_logQueue.takeAll();
        auto panel = std::make_unique<Zemko52>(portName, slaveText, "Zemko-52");
        settle(panel.get());
        openingRequests = newRequests();
        openingRows = logRows();
        return panel;
    }

    // Requests since the last call. A read of a marker register through the
    // line's own master closes the batch: what came before the marker is
    // what the panel sent.
    QList<QJsonObject> newRequests()
    {
        if (master && master->ctx)
            peer.syncLog(*master, 3, MarkerAddress);
        const QList<QJsonObject> all = peer.requests();
        QList<QJsonObject> fresh;
        for (int i = requestsSeen; i < all.size(); ++i)
            if (all[i]["address"].toInt() != MarkerAddress)
                fresh.append(all[i]);
        requestsSeen = all.size();
        return fresh;
    }

    static QList<QJsonObject> writesOf(const QList<QJsonObject>& requests)
    {
        QList<QJsonObject> writes;
        for (const QJsonObject& r : requests)
            if (r["function"].toInt() == 6 || r["function"].toInt() == 16)
                writes.append(r);
        return writes;
    }

    // "address:[words]" per request, the way the tests compare them.
    static QStringList describe(const QList<QJsonObject>& requests)
    {
        QStringList out;
        for (const QJsonObject& r : requests) {
            QStringList words;
            for (const QJsonValue& v : r["values"].toArray())
                words << QString::number(v.toInt(), 16);
            out << QString("%1/%2:%3").arg(r["function"].toInt()).arg(r["address"].toInt()).arg(words.join(' '));
        }
        return out;
    }

    // Message rows as "level text".
    static QStringList logRows()
    {
        QStringList rows;
        for (const LogEntry& e : g_logQueue.takeAll())
            rows << QString::number(e.kind) + " " + e.cells.value(3);
        return rows;
    }

    ModbusPeer peer;
    std::shared_ptr<WrapperLibModbus> master;
    QList<QJsonObject> openingRequests;
    QStringList openingRows;

private:
    static constexpr int MarkerAddress = 50000;
    int requestsSeen = 0;
};

template <typename T>
T* widget(QWidget* panel, const char* name)
{
    T* w = panel->findChild<T*>(name);
    if (!w)
        qWarning("no widget %s", name);
    return w;
}

inline QLineEdit* edit(QWidget* panel, const char* name)
{
    return widget<QLineEdit>(panel, name);
}

inline QComboBox* combo(QWidget* panel, const char* name)
{
    return widget<QComboBox>(panel, name);
}

inline void click(QWidget* panel, const char* name)
{
    widget<QPushButton>(panel, name)->click();
    settle(panel);
}
