#include "netconfig/staticsearchform.h"

#include "app/applog.h"
#include "app/globals.h"
#include "platform/logcategories.h"
#include "app/uihelper.h"
#include "comm/netmasteropening.h"
#include "comm/registries.h"
#include "comm/wrapperlibmodbus.h"
#include "netconfig/moduleinfoquery.h"
#include "netconfig/netendpoint.h"
#include "netconfig/searchnetboardcardthread.h"
#include "ui_staticsearchform.h"

#include <QDebug>
#include <QRegExpValidator>

namespace {
const char openFailed[] = "打开失败，请检查IP和端口号！";

// An endpoint as the page will use it: canonical address, real ports.
struct Endpoint
{
    QString address;
    int port = 0;
    QString localAddress;
    int localPort = 0;
    bool valid = false;
};

bool usedByABoard(const std::shared_ptr<WrapperLibModbus>& master)
{
    for (const QMap<QString, NetBoardInfo>* boards : {&g_tcpClientBoardMap, &g_udpClientBoardMap}) {
        for (const NetBoardInfo& board : *boards) {
            if (board.master == master)
                return true;
        }
    }
    return false;
}

// An attempt that gave no board (no name, or the board was there already on
// another master) leaves nothing open behind, unless the page was asked again
// meanwhile: a request waits, or the worker has taken it and reads.
void releaseUnused(const QString& key)
{
    const auto entry = g_modbusMasterMap.find(key);
    if (entry == g_modbusMasterMap.end() || usedByABoard(entry->master)
        || (entry->searchThread && (entry->searchThread->readNameRequest == 1 || entry->searchThread->serving)))
        return;
    releaseEndpoint(key);
}
}

StaticSearchForm::StaticSearchForm(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::StaticSearchForm)
{
    ui->setupUi(this);
    connect(this, SIGNAL(sigConfigChanged(QString,bool)), this, SLOT(slotOnConfigChanged(QString,bool)));
    ui->lineEdit_remote_ip->setValidator(new QRegExpValidator(
        QRegExp("^((25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\.){3}(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)$"),
        ui->lineEdit_remote_ip));
}

StaticSearchForm::~StaticSearchForm()
{
    delete ui;
}

void StaticSearchForm::slotOnConfigChanged(QString strName, bool)
{
    category = strName;
    ui->groupBox->setTitle(strName + " 连接");
    ui->lineEdit_local_ip->clear();
    ui->lineEdit_local_port->clear();
    const bool udp = strName == "UDP Client";
    if (strName == "TCP Client" || udp) {
        const QStringList remote = (udp ? g_settings.udpClientRemote : g_settings.tcpClient).split(':');
        if (remote.size() == 2) {
            ui->lineEdit_remote_ip->setText(remote[0]);
            ui->lineEdit_remote_port->setText(remote[1]);
        } else {
            ui->lineEdit_remote_ip->setText(g_staticNetConfigMap[strName].remoteAddress);
        }
        const QStringList local = g_settings.udpClientLocal.split(':');
        if (udp && local.size() == 2) {
            ui->lineEdit_local_ip->setText(local[0]);
            ui->lineEdit_local_port->setText(local[1]);
        }
        for (QWidget* widget : {static_cast<QWidget*>(ui->label_note), static_cast<QWidget*>(ui->label_local_ip),
                                static_cast<QWidget*>(ui->label_local_port),
                                static_cast<QWidget*>(ui->lineEdit_local_ip),
                                static_cast<QWidget*>(ui->lineEdit_local_port)})
            widget->setEnabled(udp);
    }
}

// Addresses and ports are taken only as the master will really use them:
// "192.168.11" or "70000" would open another endpoint than the key and the
// settings name.
void StaticSearchForm::on_pushButton_connect_clicked()
{
    const bool udp = category == "UDP Client";
    if (!udp && category != "TCP Client")
        return;
    const QString remoteText = ui->lineEdit_remote_ip->text();
    const QString portText = ui->lineEdit_remote_port->text();
    Endpoint endpoint;
    endpoint.address = canonicalIpv4(remoteText);
    endpoint.port = portFromText(portText);
    endpoint.valid = !endpoint.address.isNull() && endpoint.port > 0;
    if (udp) {
        const QString localText = ui->lineEdit_local_ip->text().trimmed();
        endpoint.localAddress = localText.isEmpty() ? QString() : canonicalIpv4(localText);
        endpoint.localPort = localPortFromText(ui->lineEdit_local_port->text());
        endpoint.valid = endpoint.valid && (localText.isEmpty() || !endpoint.localAddress.isNull())
            && endpoint.localPort >= 0;
    }
    if (!endpoint.valid) {
        addLog(2, remoteText, portText, openFailed);
        return;
    }

    const QString key = endpointKey(category, endpoint.address, endpoint.port);
    // A connect under way, whoever began it, binds the local endpoint it was
    // asked for; every request for it shares that master.
    const std::optional<NetMasterTarget> opening = netMasterOpeningTarget(key);
    if (udp && opening
        && (opening->localAddress != endpoint.localAddress || opening->localPort != endpoint.localPort)) {
        UiHelper::tellInfo("该设备正以其他本机地址或端口连接，请稍后再试！");
        return;
    }
    // A press while the page waits for the endpoint's connect is answered when it ends.
    if (connectsAwaited.contains(key))
        return;
    // A master bound to another local endpoint than the one typed is not the
    // one asked for: it is opened anew, unless a board still polls over it.
    const auto opened = g_modbusMasterMap.find(key);
    if (udp && opened != g_modbusMasterMap.end() && opened->master
        && (opened->master->localAddress != endpoint.localAddress
            || opened->master->localPort != endpoint.localPort)) {
        if (usedByABoard(opened->master)) {
            UiHelper::tellInfo("请先删除板卡！");
            return;
        }
        releaseEndpoint(key);
    }

    StaticNetConfig& config = g_staticNetConfigMap[category];
    config.remoteAddress = endpoint.address;
    config.remotePort = endpoint.port;
    const QString remote = endpoint.address + ":" + QString::number(endpoint.port);
    if (udp) {
        config.localAddress = endpoint.localAddress;
        config.localPort = endpoint.localPort;
        g_settings.udpClientRemote = remote;
        g_settings.udpClientLocal = endpoint.localAddress + ":" + ui->lineEdit_local_port->text().trimmed();
    } else {
        g_settings.tcpClient = remote;
    }
    g_config.writeConfig();

    const ModbusMasterEntry entry = g_modbusMasterMap.value(key);
    if (entry.searchThread) {
        // A press while the name read waits or is under way is answered by that read.
        SearchNetBoardCardThread* thread = entry.searchThread;
        if (thread->readNameRequest != 1 && !thread->serving)
            emit thread->sigQuerySetup(endpoint.address, endpoint.port, "", 1);
        return;
    }
    if (entry.master) {
        startNameQuery(category, endpoint.address, endpoint.port, entry.master);
        return;
    }
    const QString requestCategory = category;
    const NetMasterTarget target{endpoint.address, endpoint.port, udp ? 1 : 0, endpoint.localAddress,
                                 endpoint.localPort};
    // Joins the endpoint's connect if one is under way (as for a board of the search page).
    connectsAwaited.insert(key);
    openNetMaster(this, key, target, [this, key, requestCategory, target](const std::shared_ptr<WrapperLibModbus>& master) {
        connectsAwaited.remove(key);
        if (!master->ctx) {
            const QString reason = master->errorText.isEmpty() ? QString() : " " + master->errorText;
            addLog(2, target.address, QString::number(target.port), openFailed + reason);
            return;
        }
        startNameQuery(requestCategory, target.address, target.port, master);
    });
}

// The endpoint's master is open: its name-query thread starts, and the module
// information is read meanwhile.
void StaticSearchForm::startNameQuery(const QString& requestCategory, const QString& address, int port,
                                      const std::shared_ptr<WrapperLibModbus>& master)
{
    const QString key = endpointKey(requestCategory, address, port);
    auto* thread = new SearchNetBoardCardThread;
    thread->setup(master->ctx, address, port, master->mutex);
    thread->start();
    connect(thread, &SearchNetBoardCardThread::sigFindBoardCard, this,
            [this, requestCategory](QString ip, int port, int slaveid, QString boardtype) {
                slotFindBoardCard(ip, port, slaveid, boardtype, requestCategory);
            });
    connect(thread, &SearchNetBoardCardThread::sigBoardCardNotFound, this,
            [requestCategory](QString ip, int port) { releaseUnused(endpointKey(requestCategory, ip, port)); });
    ModbusMasterEntry& entry = g_modbusMasterMap[key];
    entry.searchThread = thread;
    entry.master = master;
    entry.endpoint = address;
    entry.port = port;

    ++infoReadsUnderWay[key];
    startModuleInfoRead(this, address, [this, key, address](const JsonExchangeResult& result) {
        if (--infoReadsUnderWay[key] == 0)
            infoReadsUnderWay.remove(key);
        if (applyModuleInfoRead(address, result, "StaticSearchForm") < 0)
            qCDebug(lcNetConfig) << "StaticSearchForm::slotFindBoard SelectInfo error!" << address;
        const auto held = heldBoards.find(key);
        if (held != heldBoards.end() && !infoReadsUnderWay.contains(key)) {
            const HeldBoard board = held.value();
            heldBoards.erase(held);
            slotFindBoardCard(board.ip, board.port, 1, board.boardType, board.category);
        }
    });
    emit thread->sigQuerySetup(address, port, "", 1);
}

// The main window names the board with the user id that the module
// information brings: a name found before that read is back waits for it.
void StaticSearchForm::slotFindBoardCard(QString ip, int port, int, QString boardtype, QString requestCategory)
{
    const QString key = endpointKey(requestCategory, ip, port);
    if (infoReadsUnderWay.contains(key)) {
        heldBoards.insert(key, {ip, port, boardtype, requestCategory});
        return;
    }
    qCDebug(lcNetConfig) << "StaticSearchForm::slotFindBoardCard" << ip << boardtype;
    emit sigBoardCardConnect(ip, boardtype, port, requestCategory);
    releaseUnused(key);
}
