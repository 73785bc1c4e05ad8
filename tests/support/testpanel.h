#pragma once

#include "comm/modbusthreadbase.h"
#include "comm/remoterelaystate.h"

#include <QStringList>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>

// Polls two holding registers from address 0 every 100 ms, on a master or,
// for a module that dialled in, through its relay.
class TestPanelWorker : public ModbusThreadBase
{
    Q_OBJECT
public:
    ~TestPanelWorker() override;

    std::atomic<int> reads{0};
    std::atomic<int> failures{0};
    // Workers whose loop is running, over every panel.
    static std::atomic<int> liveLoops;

protected:
    void run() override;
};

// A stand-in module panel with the three constructor shapes of the real ones.
// Like them it takes its master (or relay state) from the board's record and
// stops its worker when it is deleted.
class TestPanel : public QWidget
{
    Q_OBJECT
public:
    // Serial: the port's master from g_comPortMap, else g_netSerialPortMap.
    TestPanel(QString portName, QString slaveText, QString boardType, QWidget *parent);
    TestPanel(QString address, int port, QString boardName, QString slaveText, QWidget *parent, int netType);
    TestPanel(QString serverAddress, int serverPort, QString remoteAddress, int remotePort, QString boardName,
              QString slaveText, QWidget *parent, int netType);
    ~TestPanel() override;

    // Rows of the panel table for it: "Probe-1" on every network-tree
    // branch, "0021" on the serial tree.
    static void addRows();

    // The constructor's arguments as text, in order.
    QStringList arguments;
    TestPanelWorker *worker = nullptr;
    static int alive;

private:
    void startWorker();
};
