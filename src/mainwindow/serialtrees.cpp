/*
 * Keeps the serial ports of both trees in step with hot-plug and adds the boards found on them.
 * Ports enter both registries and reach the trees through sigComDeviceAll, whose flag 1, 2 or 3
 * and type 0 or 1 are the codes paint takes. Each painted port record keeps its row, and each
 * board row goes into the port's boardItems under its serial board key, which refuses duplicates.
 * build must run before anything paints, since the serial tree's ports hang on comModel's root.
 */
#include "mainwindow/serialtrees.h"

#include "app/applog.h"
#include "app/fieldwidth.h"
#include "platform/logcategories.h"
#include "app/uihelper.h"
#include "comm/registries.h"
#include "comm/searchboardcardthread.h"
#include "comm/wrapperlibmodbus.h"
#include "mainwindow/columnfit.h"
#include "mainwindow/connectiondeletion.h"
#include "mainwindow/treeitems.h"
#include "platform/serialportenumerator.h"
#include "serial/commoduleinfo.h"
#include "serial/comportinfo.h"
#include "serial/portlineopening.h"

#include <QDebug>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTreeView>

namespace {

SerialSide sideOf(int type)
{
    // Type 0 is the serial tree and every other value the network tree; paint lets only 0 and 1
    // through.
    return type == 0 ? SerialSide::SerialTree : SerialSide::NetSerial;
}

} // namespace

SerialTrees::SerialTrees(QTreeView* comView, QStackedWidget* allCards, QStackedWidget* comStack,
                         QTreeView* netView, QStackedWidget* netStack, QObject* parent)
    : QObject(parent)
    , comView(comView)
    , allCards(allCards)
    , comStack(comStack)
    , netView(netView)
    , netStack(netStack)
{
}

SerialTrees::~SerialTrees()
{
    // Both are made without a Qt parent, so they are deleted here; the port page and the model go
    // with their Qt parents.
    delete comModuleInfo;
    delete serialEnumerator;
}

void SerialTrees::build(QWidget* window)
{
    comModel = new QStandardItemModel(comView);
    comModel->setHorizontalHeaderLabels({"主机"});
    comView->setObjectName("COM");
    comView->setModel(comModel);
    comView->setSelectionMode(QAbstractItemView::SingleSelection);
    comView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    comView->setContextMenuPolicy(Qt::CustomContextMenu);
    comPortInfoPage = new ComPortInfo(window);
    // Recorded under COM_CONFIG with its stack index, which clicked uses to bring the page up.
    StackPageInfo& page = g_comPageMap["COM_CONFIG"];
    page.page = comPortInfoPage;
    fitFields(comPortInfoPage);
    page.stackIndex = comStack->addWidget(comPortInfoPage);
    // The network tree selects its first row while it is built, before this
    // object exists: it follows the tree's clicks from here on.
    connect(netView, &QAbstractItemView::clicked, this, &SerialTrees::netClicked);
}

SerialPortEnumerator* SerialTrees::startHotPlug()
{
    serialEnumerator = new SerialPortEnumerator;
    serialEnumerator->setUpNotifications();
    const QStringList ports = serialEnumerator->knownPortNames();
    // Every known port gets a default record on both sides before either tree paints, so the two
    // flag-1 emits list them all.
    for (SerialSide side : {SerialSide::SerialTree, SerialSide::NetSerial}) {
        for (const QString& port : ports)
            portRegistry(side).insert(port, SerialPortConfig());
    }
    emit sigComDeviceAll(1, QString(), 0);
    emit sigComDeviceAll(1, QString(), 1);
    return serialEnumerator;
}

void SerialTrees::portDiscovered(const QString& name)
{
    for (int type : {0, 1}) {
        QMap<QString, SerialPortConfig>& ports = portRegistry(sideOf(type));
        // A port already recorded on a side is neither reset nor emitted again, so it gets no
        // second row.
        if (ports.contains(name))
            continue;
        ports.insert(name, SerialPortConfig());
        emit sigComDeviceAll(2, name, type);
    }
}

void SerialTrees::portRemoved(const QString& name)
{
    for (int type : {0, 1}) {
        if (portRegistry(sideOf(type)).contains(name))
            emit sigComDeviceAll(3, name, type);
    }
}

QStandardItem* SerialTrees::portParent(SerialSide side) const
{
    // Network ports hang under the "串口连接" category, which is null while g_netTreeItemMap has no
    // such item.
    return side == SerialSide::SerialTree ? comModel->invisibleRootItem() : g_netTreeItemMap.value("串口连接");
}

QTreeView* SerialTrees::viewOf(SerialSide side) const
{
    return side == SerialSide::SerialTree ? comView : netView;
}

void SerialTrees::paintPort(SerialSide side, const QString& name)
{
    auto port = portRegistry(side).find(name);
    QStandardItem* parent = portParent(side);
    // The record keeps its port name and row, so board rows can be appended under it.
    if (port == portRegistry(side).end() || !parent)
        return;
    QStandardItem* item = TreeItems::serialPort(name);
    parent->appendRow(item);
    port->portName = name;
    port->portItem = item;
}

void SerialTrees::paint(int flag, const QString& name, int type)
{
    if (type != 0 && type != 1)
        return;
    const SerialSide side = sideOf(type);
    if (flag == 1) {
        for (const QString& port : portRegistry(side).keys())
            paintPort(side, port);
    } else if (flag == 2) {
        paintPort(side, name);
    } else if (flag == 3) {
        // An unplugged port ends as if its boards were deleted and it was closed.
        ConnectionDeletion::unplugSerialPort(side, name);
    }
}

void SerialTrees::connectSearchThread(SerialSide side, const QString& port, QObject* receiver, const char* slot)
{
    const auto record = portRegistry(side).constFind(port);
    // A port without a record or a search thread has nothing to connect; UniqueConnection keeps
    // repeated calls from delivering each find twice.
    if (record == portRegistry(side).constEnd() || !record->searchThread)
        return;
    QObject::connect(record->searchThread, SIGNAL(sigFindBoardCard(int,QString,QString)), receiver, slot,
                     Qt::UniqueConnection);
}

void SerialTrees::addFoundBoard(SerialSide side, int slaveId, const QString& boardText, const QString& port)
{
    qCDebug(lcMainWindow) << "frmMain::slotOnComBoardCardDiscovered" << slaveId << boardText << port;
    auto record = portRegistry(side).find(port);
    // Queued before its port was unplugged: nowhere to go.
    if (record == portRegistry(side).end() || !record->portItem)
        return;
    // The text is trimmed before keying, as TreeItems::serialBoard trims it, so a board reported
    // twice keeps one row.
    const QString key = serialBoardKey(slaveId, boardText.trimmed());
    if (record->boardItems.contains(key))
        return;
    QStandardItem* item = TreeItems::serialBoard(port, slaveId, boardText, side == SerialSide::SerialTree);
    record->portItem->appendRow(item);
    record->boardItems.insert(key, item);
    viewOf(side)->expand(record->portItem->index());
    ColumnFit::fitLater(viewOf(side));
}

void SerialTrees::connectBoard(const QString& com, const QString& boardName, const QString& id)
{
    bool number = false;
    // Blanks around the id are trimmed: " 12" passes as 12, while "0", "256" or "1a" are refused.
    const int slaveId = id.trimmed().toInt(&number);
    // 0 is the line's broadcast address: the panel's writes would reach every board.
    if (!number || slaveId < 1 || slaveId > 255) {
        UiHelper::tellInfo("设备地址应为1到255！");
        return;
    }
    // Direct boards always go to the network tree's registry; a port that has no row is logged,
    // not added.
    auto port = g_netSerialPortMap.find(com);
    if (port == g_netSerialPortMap.end() || !port->portItem) {
        addLog(2, com, id, "串口不存在，无法添加板卡");
        return;
    }
    // Checked now and again once the line is open, since another entry may list the same board
    // meanwhile.
    if (refuseListedBoard(*port, slaveId, boardName))
        return;
    // The row follows once the line is open: at once, or when a retired
    // thread that still held it has let go.
    openPortLine(this, g_netSerialPortMap, com, [this, com, slaveId, boardName](bool opened) {
        // Looked up afresh, because the port may be gone by the time the line opens.
        const auto port = g_netSerialPortMap.find(com);
        if (!opened || port == g_netSerialPortMap.end() || !port->portItem
            || refuseListedBoard(*port, slaveId, boardName))
            return;
        // With praluFamily false, the row's model text is read from the board name itself.
        QStandardItem* item = TreeItems::serialBoard(com, slaveId, boardName, false);
        port->portItem->appendRow(item);
        port->boardItems.insert(serialBoardKey(slaveId, boardName), item);
        netView->expand(port->portItem->index());
        ColumnFit::fitLater(netView);
    });
}

bool SerialTrees::refuseListedBoard(const SerialPortConfig& port, int slaveId, const QString& boardName)
{
    if (!port.boardItems.contains(serialBoardKey(slaveId, boardName)))
        return false;
    UiHelper::tellInfo("板卡已经存在！");
    return true;
}

void SerialTrees::clicked(const QModelIndex& index)
{
    const TreeNode node = TreeNode::of(index);
    if (node.kind != TreeNodeKind::SerialPort)
        return;
    const auto port = g_comPortMap.constFind(node.key);
    if (port == g_comPortMap.constEnd())
        return;
    // The first card of allCards is shown, then the COM_CONFIG page, which is told the port and
    // whether that port lists no boards yet.
    allCards->setCurrentIndex(0);
    comStack->setCurrentIndex(g_comPageMap.value("COM_CONFIG").stackIndex);
    emit comPortInfoPage->sigConfigChanged(node.key, port->boardItems.isEmpty());
}

void SerialTrees::doubleClicked(const QModelIndex& index)
{
    const TreeNode node = TreeNode::of(index);
    qCDebug(lcMainWindow) << "frmMain::slotTreeViewdoubleClicked" << node.text;
    if (node.kind != TreeNodeKind::SerialBoard)
        return;
    // One module dialog is made on first use and reused for every later double-click.
    if (!comModuleInfo)
        comModuleInfo = new ComModuleInfo(nullptr);
    // The port comes from the row's outer key and the board from its key, never from its display
    // text.
    emit comModuleInfo->sigConfigChanged(node.outerKey, node.key);
    UiHelper::runDialog(*comModuleInfo);
}

void SerialTrees::netClicked(const QModelIndex& index)
{
    const TreeNode node = TreeNode::of(index);
    if (node.kind == TreeNodeKind::SerialPort) {
        lastNetPort = node.key;
    } else if (node.kind == TreeNodeKind::Category && node.key == "串口连接") {
        const StackPageInfo page = g_netPageMap.value("STATIC_COM_CONN");
        netStack->setCurrentIndex(page.stackIndex);
        // The page loads the port last clicked, or unloads when it is gone.
        QMetaObject::invokeMethod(page.page, "sigConfigChanged", Q_ARG(QString, lastNetPort), Q_ARG(bool, true));
    }
}
