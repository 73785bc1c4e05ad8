#pragma once

#include "mainwindow/serialside.h"

#include <QModelIndex>
#include <QObject>
#include <QString>

class ComModuleInfo;
class ComPortInfo;
class QStackedWidget;
class QStandardItem;
class QStandardItemModel;
class QTreeView;
class SerialPortEnumerator;
struct SerialPortConfig;
struct SerialPortInfo;

// The serial ports of both device trees: the serial tree ("COM") with its
// port page, the port rows of the network tree's "串口连接" branch, the port
// records of both registries kept in step with the ports plugged in, and the
// boards that sweeps find or the direct serial page enters.
class SerialTrees : public QObject
{
    Q_OBJECT
public:
    SerialTrees(QTreeView* comView, QStackedWidget* allCards, QStackedWidget* comStack, QTreeView* netView,
                QStackedWidget* netStack, QObject* parent);
    ~SerialTrees() override;

    QStandardItemModel* model() const { return comModel; }
    ComPortInfo* portPage() const { return comPortInfoPage; }
    // Model and view of the serial tree and its port page.
    void build(QWidget* window);
    // Starts watching for ports, then makes a default record for every port
    // present, in both registries, and paints both trees.
    SerialPortEnumerator* startHotPlug();

    void portDiscovered(const QString& name);
    void portRemoved(const QString& name);
    // flag 1 paints every port, 2 adds one, 3 removes one with whatever used
    // it; type 0 is the serial tree, 1 the network tree.
    void paint(int flag, const QString& name, int type);

    // The port's search thread reports to receiver's slot, once.
    static void connectSearchThread(SerialSide side, const QString& port, QObject* receiver, const char* slot);
    // A board a sweep found; reports for ports no longer listed are dropped.
    void addFoundBoard(SerialSide side, int slaveId, const QString& boardText, const QString& port);
    // A board entered on the direct serial page.
    void connectBoard(const QString& com, const QString& boardName, const QString& id);

    // The port branch of a click on the serial tree.
    void clicked(const QModelIndex& index);
    void doubleClicked(const QModelIndex& index);
signals:
    void sigComDeviceAll(int flag, QString com_name, int type);

private:
    // The network tree's serial branch: a port is remembered for the direct
    // page, which its category shows.
    void netClicked(const QModelIndex& index);
    // "板卡已经存在！" when the port lists the board already.
    static bool refuseListedBoard(const SerialPortConfig& port, int slaveId, const QString& boardName);
    QStandardItem* portParent(SerialSide side) const;
    QTreeView* viewOf(SerialSide side) const;
    void paintPort(SerialSide side, const QString& name);

    QTreeView* comView;
    QStackedWidget* allCards;
    QStackedWidget* comStack;
    QTreeView* netView;
    QStackedWidget* netStack;
    QStandardItemModel* comModel = nullptr;
    ComPortInfo* comPortInfoPage = nullptr;
    ComModuleInfo* comModuleInfo = nullptr;
    SerialPortEnumerator* serialEnumerator = nullptr;
    QString lastNetPort;
};
