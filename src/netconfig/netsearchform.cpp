/*
 * Drives the network search page. A UDP broadcast finds modules, and their replies queue in
 * pendingReplies and are handled one per event-loop turn; a named reply that isn't listed yet
 * starts a module_info read on the search pool, and a row appears only when that read gives a
 * mode-0 port. A row click or "查询" reads one module into editedInfo for the edit fields, "确定"
 * copies the shown port into it, and "设置" writes it back through a JSON exchange. queriedAddress,
 * writesUnderWay and moduleInfoComplete decide which buttons work while exchanges are out.
 */
#include "netconfig/netsearchform.h"

#include "app/applog.h"
#include "app/globals.h"
#include "platform/logcategories.h"
#include "app/uihelper.h"
#include "comm/registries.h"
#include "comm/udpbroadcastwrapper.h"
#include "netconfig/accesscode.h"
#include "netconfig/correctdialog.h"
#include "netconfig/jsoncommand.h"
#include "netconfig/moduleinfoquery.h"
#include "netconfig/netendpoint.h"
#include "ui_netsearchform.h"

#include <QDateTime>
#include <QDebug>
#include <QHeaderView>
#include <QInputDialog>
#include <QStandardItemModel>

#include <algorithm>

namespace {
constexpr int jsonPort = 60000;
// Holds the reply's epoch milliseconds on the time item, because the shown text has only whole
// seconds and cannot be compared for staleness.
constexpr int receivedRole = Qt::UserRole + 1;
// Listed in portByName's index order; the same names fill the port box, so its text maps straight
// to a NetModulePortInfo.
const QStringList portNames{"port1", "port2", "port3", "port4"};

QString timeText(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString("yyyy-MM-dd HH:mm:ss");
}

// Null for any name outside portNames, such as the empty text of a cleared port box;
// confirmedPorts only ever gets names that resolved here.
NetModulePortInfo* portByName(NetModuleInfo& info, const QString& name)
{
    NetModulePortInfo* ports[] = {&info.port1, &info.port2, &info.port3, &info.port4};
    const int index = portNames.indexOf(name);
    return index < 0 ? nullptr : ports[index];
}
}

NetSearchForm::NetSearchForm(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::NetSearchForm)
{
    ui->setupUi(this);
    // The columns are name, address, port and time. Rows are matched on name and address together,
    // so one address may list several names.
    boardModel = new QStandardItemModel(0, 4, ui->tableView_net_search);
    boardModel->setHorizontalHeaderLabels({"设备名称", "IP地址", "端口号", "时间"});
    QTableView* view = ui->tableView_net_search;
    view->setModel(boardModel);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->verticalHeader()->hide();
    view->horizontalHeader()->setStretchLastSection(true);
    view->setColumnWidth(2, 50);
    view->setColumnWidth(3, 130);

    ui->comboBox_ip->addItems(UiHelper::localIpv4List());
    if (!g_settings.searchIp.isEmpty()) {
        const int index = ui->comboBox_ip->findText(g_settings.searchIp, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index >= 0)
            ui->comboBox_ip->setCurrentIndex(index);
    }

    // The search goes out from local port 5001; the field is fixed, and
    // on_toolButton_search_clicked reads this text for the socket setup.
    ui->lineEdit_terminal_port->setText("5001");
    ui->lineEdit_terminal_port->setReadOnly(true);
    ui->lineEdit_terminal_port->setEnabled(false);
    ui->lineEdit_board_ip->setText("127.0.0.1");
    ui->lineEdit_board_port->setText(QString::number(jsonPort));
    ui->lineEdit_board_port->setEnabled(false);
    ui->lineEdit_board_port->setReadOnly(true);
    ui->lineEdit_board_name->setReadOnly(true);
    ui->lineEdit_board_version->setReadOnly(true);
    ui->lineEdit_board_userid_passwd->setEchoMode(QLineEdit::Password);
    ui->tabWidget->setCurrentIndex(0);

    searchSocket = new UdpBroadCastWrapper;
    searchSocket->setParent(this);
    connect(searchSocket, &UdpBroadCastWrapper::sigFindBoard, this, &NetSearchForm::slotFindBoard);
}

NetSearchForm::~NetSearchForm()
{
    // correctDialog is made without a parent, so the form deletes it here; deleting null does
    // nothing.
    delete correctDialog;
    delete ui;
}

void NetSearchForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Addresses may change while the page is hidden, so the list is refreshed each time it is
    // shown.
    refreshAddressList();
}

// The host's addresses as they are now; the chosen one stays chosen while
// the host has it. True when it does.
bool NetSearchForm::refreshAddressList()
{
    const QString chosen = ui->comboBox_ip->currentText();
    const QStringList addresses = UiHelper::freshLocalIpv4List();
    QStringList shown;
    for (int i = 0; i < ui->comboBox_ip->count(); ++i)
        shown.append(ui->comboBox_ip->itemText(i));
    // The box is rebuilt only when the list differs, so an unchanged list leaves the user's choice
    // alone. After a rebuild the previous choice is preferred, then the saved one, and otherwise
    // the first address stays current.
    if (shown != addresses) {
        ui->comboBox_ip->clear();
        ui->comboBox_ip->addItems(addresses);
        for (const QString& wanted : {chosen, g_settings.searchIp}) {
            const int index = ui->comboBox_ip->findText(wanted, Qt::MatchExactly | Qt::MatchCaseSensitive);
            if (!wanted.isEmpty() && index >= 0) {
                ui->comboBox_ip->setCurrentIndex(index);
                break;
            }
        }
    }
    // Judged on the choice from before any rebuild: a choice the host lost gives false even when
    // the box now shows another address.
    return !chosen.isEmpty() && addresses.contains(chosen);
}

// The search leaves only from the address the user chose: one the host no
// longer has, or cannot bind, sends nothing, and the user is told why.
void NetSearchForm::on_toolButton_search_clicked()
{
    const QString chosen = ui->comboBox_ip->currentText();
    if (!refreshAddressList()) {
        UiHelper::tellInfo(chosen.isEmpty() ? QString("搜索未发出：没有本机地址。")
                                            : "搜索未发出：本机已没有地址 " + chosen + "。");
        return;
    }
    // Saved before the socket is set up, so the choice persists even when binding fails.
    g_settings.searchIp = chosen;
    g_config.writeConfig();
    if (searchSocket->setup(chosen, ui->lineEdit_terminal_port->text().toInt()) != 0) {
        UiHelper::tellInfo("搜索未发出：本机地址 " + chosen + " 无法使用（" + searchSocket->errorText + "）。");
        return;
    }
    // Rows, waiting replies and reads of the previous search are dropped. A read still out then
    // finds no entry, or one with a newer id, and is ignored.
    boardModel->removeRows(0, boardModel->rowCount());
    pendingReplies.clear();
    searchReads.clear();
    if (searchSocket->sendSearch() != 0)
        UiHelper::tellInfo("搜索未发出：本机地址 " + chosen + " 无法发送（" + searchSocket->errorText + "）。");
}

// Replies are stamped as they arrive and handled one per turn of the event
// loop, so the module-information reads of one search never make its own
// replies look stale. Each reply's read starts at once; the replies are
// handled in their order as the reads come back.
void NetSearchForm::slotFindBoard(QString name, QString ip)
{
    // Replies whose address is not plain dotted decimal are ignored, and the rest use the
    // canonical form, so rows, reads and map keys share one spelling.
    const QString address = canonicalIpv4(ip);
    if (address.isNull())
        return;
    // A flood of replies costs no more than this many waiting.
    constexpr int maxPendingReplies = 256;
    if (pendingReplies.size() >= maxPendingReplies) {
        qCDebug(lcNetConfig) << "NetSearchForm::slotFindBoard reply dropped, too many waiting" << name << address;
        return;
    }
    // Starting the read on arrival lets the reads for several modules overlap. isListed only sees
    // the table as it is now; announceReply decides again when the reply's turn comes.
    pendingReplies.append({name, address, QDateTime::currentMSecsSinceEpoch()});
    if (!name.isEmpty() && !isListed(address, name))
        startSearchRead(address);
    // Only a reply that arrives into an empty queue schedules a turn; later ones are reached
    // because each turn schedules the next while the queue is not empty.
    if (pendingReplies.size() == 1)
        QMetaObject::invokeMethod(this, "handleNextReply", Qt::QueuedConnection);
}

bool NetSearchForm::isListed(const QString& ip, const QString& name) const
{
    for (int row = 0; row < boardModel->rowCount(); ++row) {
        if (boardModel->item(row, 1)->text() == ip && boardModel->item(row, 0)->text() == name)
            return true;
    }
    return false;
}

// One read per address at a time; the replies of that address share it.
void NetSearchForm::startSearchRead(const QString& ip)
{
    if (searchReads.contains(ip))
        return;
    // The id lets a callback tell its own read from a newer one for the same address after
    // searchReads was cleared or the entry was removed.
    const quint64 id = ++lastReadId;
    searchReads.insert(ip, {id, false, {}});
    startModuleInfoRead(this, ip, [this, ip, id](const JsonExchangeResult& result) {
        const auto read = searchReads.find(ip);
        if (read == searchReads.end() || read->id != id)
            return; // a new search began meanwhile
        // Calling handleNextReply resumes a queue whose head may be waiting on this read; if the
        // head needs another read that is still out, the call returns at once.
        read->done = true;
        read->result = result;
        handleNextReply();
    }, JsonExchangeOrigin::Search);
}

void NetSearchForm::handleNextReply()
{
    // May be reached with an empty queue, from a read callback or from a turn queued before a new
    // search cleared it.
    if (pendingReplies.isEmpty())
        return;
    Reply& reply = pendingReplies.first();
    // Announcing only once keeps the row update and the log from repeating when a read callback
    // resumes the turn.
    if (!reply.announced)
        announceReply(reply);
    if (reply.needsRead) {
        // Covers a reply whose row was listed on arrival, so no read started then, but which an
        // earlier reply removed as stale before this turn.
        startSearchRead(reply.ip);
        const SearchRead read = searchReads.value(reply.ip);
        if (!read.done)
            return; // resumed when the read is back
        listReply(reply, read.result);
    }
    // The read is kept while another reply for the same address waits, so they share it. The last
    // of them removes it, and a later reply for that address reads again.
    const QString ip = pendingReplies.takeFirst().ip;
    const bool sameAddressWaits = std::any_of(pendingReplies.cbegin(), pendingReplies.cend(),
                                              [&](const Reply& next) { return next.ip == ip; });
    if (!sameAddressWaits)
        searchReads.remove(ip);
    // One reply per turn: the next one is queued rather than handled now, so replies that arrive
    // meanwhile are stamped and queued in order.
    if (!pendingReplies.isEmpty())
        QMetaObject::invokeMethod(this, "handleNextReply", Qt::QueuedConnection);
}

void NetSearchForm::announceReply(Reply& reply)
{
    reply.announced = true;
    const QString& ip = reply.ip;
    // Compared field by field: a search lists many modules, and every reply
    // looks at every row.
    const auto isReplier = [&](int row) {
        return boardModel->item(row, 1)->text() == ip && boardModel->item(row, 0)->text() == reply.name;
    };
    bool listed = false;
    QList<int> stale;
    for (int row = 0; row < boardModel->rowCount(); ++row) {
        // The replier's time is refreshed before the row's age is checked, so its own row is never
        // stale against its reply.
        QStandardItem* time = boardModel->item(row, 3);
        const bool replier = isReplier(row);
        if (replier) {
            time->setText(timeText(reply.receivedMs));
            time->setData(reply.receivedMs, receivedRole);
        }
        const qint64 rowMs = time->data(receivedRole).toLongLong();
        // Stale means the row's last reply is more than 5000 ms older than this one: rowMs 1000
        // and receivedMs 6500 differ by 5500. Prepending makes removal run from the highest row
        // down, so the lower indexes stay valid.
        if (isStaleRow(rowMs, reply.receivedMs))
            stale.prepend(row);
        else
            listed = listed || replier;
        qCDebug(lcNetConfig) << "NetSearchForm::slotFindBoard" << time->text() << reply.receivedMs << rowMs
                 << reply.receivedMs - rowMs;
    }
    for (const int row : qAsConst(stale))
        boardModel->removeRow(row);

    // The identity list is built only while debug output for the category is on, which saves a
    // walk over every row otherwise.
    if (lcNetConfig().isDebugEnabled()) {
        QStringList identities;
        for (int row = 0; row < boardModel->rowCount(); ++row)
            identities.append(boardModel->item(row, 1)->text() + "_" + boardModel->item(row, 0)->text());
        qCDebug(lcNetConfig) << "NetSearchForm::slotFindBoard" << identities;
    }

    addLog(0, reply.name, ip, "搜索发现板卡...");
    // A module without a name could be neither opened nor deleted by its entry.
    reply.needsRead = !listed && !reply.name.isEmpty();
}

void NetSearchForm::listReply(const Reply& reply, const JsonExchangeResult& read)
{
    const QString& ip = reply.ip;
    // A failed read is logged, but listing still goes on with whatever g_netModuleInfoMap already
    // holds for the address, overlaid by any confirmed edits.
    if (applyModuleInfoRead(ip, read, "NetSearchForm") < 0) {
        qCDebug(lcNetConfig) << "NetSearchForm::slotFindBoard SelectInfo error!" << ip;
        addLog(2, reply.name, ip, "板卡json查询失败！");
    }
    QStringList ports;
    GetModbusPorts(ip, ports);
    // Without a mode-0 port the module is logged but not listed; only the first such port is
    // shown.
    if (ports.isEmpty()) {
        addLog(2, reply.name, ip, "无模式0板卡端口号！");
        return;
    }
    auto* time = new QStandardItem(timeText(reply.receivedMs));
    time->setData(reply.receivedMs, receivedRole);
    boardModel->appendRow({new QStandardItem(reply.name), new QStandardItem(ip),
                           new QStandardItem(ports.first()), time});
}

// What was read last about the module counts; for the module being edited,
// the ports the user confirmed with "确定" take the place of the read ones.
int NetSearchForm::GetModbusPorts(QString ip, QStringList& ports)
{
    // Works on a copy, so the confirmed ports overlay neither g_netModuleInfoMap nor editedInfo.
    // An address missing from the map gives empty info and so no ports.
    NetModuleInfo info = g_netModuleInfoMap.value(ip);
    if (ip == currentModuleIp) {
        for (const QString& name : qAsConst(confirmedPorts))
            *portByName(info, name) = *portByName(editedInfo, name);
    }
    ports.append(modbusPorts(info));
    return 0;
}

void NetSearchForm::on_tableView_net_search_clicked(QModelIndex index)
{
    // A row click queries its module at once, as if its address had been typed and "查询" pressed.
    ui->lineEdit_board_ip->setText(boardModel->item(index.row(), 1)->text());
    on_toolButton_search_info_clicked();
}

void NetSearchForm::on_tableView_net_search_doubleClicked(QModelIndex)
{
    on_pushButton_connect_clicked();
}

// The read runs off the GUI thread, "查询" waiting meanwhile; a row click
// for the same address starts nothing more.
void NetSearchForm::on_toolButton_search_info_clicked()
{
    const QString typed = ui->lineEdit_board_ip->text();
    const QString address = canonicalIpv4(typed);
    // The same address while its query is out starts nothing. A null address passes every time, so
    // invalid input is reported on each press.
    if (!address.isNull() && queriedAddress == address)
        return;
    // Setting queriedAddress before the read marks it as under way; an invalid address leaves it
    // empty, so the fields stay enabled.
    queriedAddress = address;
    updateQueryUnderWay();
    if (address.isNull()) {
        showQueryOutcome(typed, address, {});
        return;
    }
    startModuleInfoRead(this, address, [this, typed, address](const JsonExchangeResult& result) {
        // A superseded result is still stored, or blanked on failure, so the map holds this
        // module's latest state while the edit fields and flags stay as they are.
        if (queriedAddress != address) {
            // Asked about another module since: the page shows that one.
            if (applyModuleInfoRead(address, result, "NetSearchForm") < 0)
                g_netModuleInfoMap[address] = NetModuleInfo();
            return;
        }
        queriedAddress.clear();
        updateQueryUnderWay();
        showQueryOutcome(typed, address, result);
    });
}

// While "查询" is under way the fields its reply fills take no typing, and
// "确定" and "设置" wait: the reply would overwrite what was typed. The port
// fields keep the enables of their mode through this.
void NetSearchForm::updateQueryUnderWay()
{
    const bool idle = queriedAddress.isEmpty();
    const QList<QWidget*> fields{ui->toolButton_search_info, ui->lineEdit_board_name, ui->lineEdit_board_version,
                                 ui->lineEdit_board_serial, ui->lineEdit_board_userid,
                                 ui->lineEdit_board_userid_passwd, ui->widget_tab_net, ui->widget_tab_port,
                                 ui->widget_tab_serial};
    for (QWidget* field : fields)
        field->setEnabled(idle);
    updateSetupEnabled();
}

void NetSearchForm::showQueryOutcome(const QString& typed, const QString& address, const JsonExchangeResult& result)
{
    // Text that is no IPv4 address becomes currentModuleIp as typed; "设置" stays refused because
    // moduleInfoComplete is cleared below.
    currentModuleIp = address.isNull() ? typed : address;
    currentModulePort = ui->lineEdit_board_port->text();
    // Ports confirmed for the previous module no longer overlay anything.
    confirmedPorts.clear();
    bool complete = false;
    // address.isNull() is tested first, so invalid input never reaches the map, and a failed read
    // blanks the stored entry so other pages see no old values.
    if (address.isNull() || applyModuleInfoRead(address, result, "NetSearchForm", &complete) < 0) {
        qCDebug(lcNetConfig) << "NetSearchForm::on_toolButton_search_info_clicked SelectInfo error!";
        if (!address.isNull())
            g_netModuleInfoMap[address] = NetModuleInfo();
        editedInfo = NetModuleInfo();
        moduleInfoComplete = false;
        ui->comboBox->clear();
        ui->comboBox_mode->clear();
    } else {
        editedInfo = g_netModuleInfoMap[address];
        moduleInfoComplete = complete;
        // The boxes are filled only when empty, so repeated queries add no duplicates;
        // setCurrentIndex(0) and showModule then both show port1.
        if (ui->comboBox_mode->count() == 0)
            ui->comboBox_mode->addItems({"0 tcpserver", "1 tcpclient", "2 udpserver", "3 udpclient"});
        for (const QString& name : portNames) {
            if (ui->comboBox->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
                ui->comboBox->addItem(name);
        }
        ui->comboBox->setCurrentIndex(0);
    }
    showModule();
    updateSetupEnabled();
}

void NetSearchForm::showModule()
{
    const NetModuleInfo& info = editedInfo;
    ui->lineEdit_board_name->setText(info.model);
    ui->lineEdit_board_version->setText(info.vision);
    ui->lineEdit_board_serial->setText(info.serial);
    ui->lineEdit_board_userid->setText(info.userID);
    ui->lineEdit_mac->setText(info.mac);
    ui->lineEdit_ip->setText(info.ip);
    ui->lineEdit_sub->setText(info.sub);
    ui->lineEdit_gate->setText(info.gate);
    ui->lineEdit_tcp_timeout->setText(info.tcpTimeout);
    ui->lineEdit_serial_id->setText(info.rs485Id);
    showPort(info.port1);
    ui->lineEdit_board_userid_passwd->setText(info.password);
}

// A mode the box cannot show leaves it blank rather than naming another mode.
void NetSearchForm::showPort(const NetModulePortInfo& port)
{
    // Mode "2" gives index 2, shown while the box holds its four entries; after a failed read the
    // box is empty, so even "0" gives -1.
    const int mode = QStringList{"0", "1", "2", "3"}.indexOf(port.mode);
    ui->comboBox_mode->setCurrentIndex(mode < ui->comboBox_mode->count() ? mode : -1);
    ui->lineEdit_localport->setText(port.localPort);
    ui->lineEdit_destip->setText(port.destIp);
    ui->lineEdit_destport->setText(port.destPort);
}

NetModulePortInfo* NetSearchForm::selectedPort()
{
    return portByName(editedInfo, ui->comboBox->currentText());
}

void NetSearchForm::on_comboBox_currentIndexChanged(QString text)
{
    // Switching ports shows editedInfo's values, so typing in the port fields that was not taken
    // by "确定" is replaced.
    if (NetModulePortInfo* port = portByName(editedInfo, text))
        showPort(*port);
}

void NetSearchForm::on_comboBox_mode_currentIndexChanged(QString text)
{
    // "1 tcpclient" disables the local port, "0 tcpserver" and "2 udpserver" disable the
    // destination, and "3 udpclient" enables both.
    const PortFieldEnables enables = portFieldEnables(text);
    ui->label_local_port->setEnabled(enables.localPort);
    ui->lineEdit_localport->setEnabled(enables.localPort);
    for (QWidget* widget : {static_cast<QWidget*>(ui->label_dest_ip), static_cast<QWidget*>(ui->lineEdit_destip),
                            static_cast<QWidget*>(ui->label_dest_port), static_cast<QWidget*>(ui->lineEdit_destport)})
        widget->setEnabled(enables.destination);
}

// The read mode stays unless the user picked one in the box.
void NetSearchForm::confirmShownPort()
{
    NetModulePortInfo* port = selectedPort();
    if (!port)
        return;
    // Index -1, a blank box, keeps the mode as read; any other index is itself the mode, 0 to 3,
    // in the box's order.
    if (ui->comboBox_mode->currentIndex() >= 0)
        port->mode = QString::number(ui->comboBox_mode->currentIndex());
    port->localPort = ui->lineEdit_localport->text();
    port->destIp = ui->lineEdit_destip->text();
    port->destPort = ui->lineEdit_destport->text();
    // Recorded so that the search table and connect use this port's edited values.
    confirmedPorts.insert(ui->comboBox->currentText());
}

void NetSearchForm::on_pushButton_ok_clicked()
{
    confirmShownPort();
}

// Only what a complete read delivered goes back to the module: a write from
// empty fields would take its address and ports away.
void NetSearchForm::on_pushButton_setup_clicked()
{
    if (!moduleInfoComplete) {
        UiHelper::tellInfo("请先查询设备信息。");
        return;
    }
    // The port on show goes into editedInfo first, so "设置" also writes port edits that were not
    // taken with "确定".
    confirmShownPort();
    NetModuleInfo info = editedInfo;
    info.model = ui->lineEdit_board_name->text();
    info.vision = ui->lineEdit_board_version->text();
    int withSecrets = 0;
    // Serial and MAC count as changed only when the field differs from what was read; then
    // withSecrets = 1 makes the write carry the password, serial and MAC.
    if (ui->lineEdit_board_serial->text() != info.serial) {
        info.serial = ui->lineEdit_board_serial->text();
        withSecrets = 1;
    }
    info.userID = ui->lineEdit_board_userid->text();
    if (ui->lineEdit_mac->text() != info.mac) {
        info.mac = ui->lineEdit_mac->text();
        withSecrets = 1;
    }
    info.ip = ui->lineEdit_ip->text();
    info.sub = ui->lineEdit_sub->text();
    info.gate = ui->lineEdit_gate->text();
    info.tcpTimeout = ui->lineEdit_tcp_timeout->text();
    info.password = ui->lineEdit_board_userid_passwd->text();
    info.rs485Id = ui->lineEdit_serial_id->text();
    editedInfo = info;
    // The edits go into the shared map under currentModuleIp before the command is built for that
    // address.
    g_netModuleInfoMap[currentModuleIp] = info;

    // Copied for the callback, because the user may query another module before the write returns.
    const QString address = currentModuleIp;
    const QString portText = currentModulePort;
    const QString command = buildWriteModuleInfoJson(address, withSecrets);
    // Marks the address as writing, so "设置" stays off for it until the reply; a write to a
    // different module shown meanwhile is not held back.
    writesUnderWay.insert(address);
    updateSetupEnabled();
    // A single command is sent, read with setInfo's limit, so only the first reply matters.
    startJsonExchange(this, address, portFromText(portText), {{command, JsonReplyRead::Set}},
                      [this, address, portText, command, model = info.model](const JsonExchangeResult& result) {
        // Cleared on every outcome, so "设置" comes back even after a failure.
        writesUnderWay.remove(address);
        updateSetupEnabled();
        if (!result.connected) {
            qCDebug(lcNetConfig) << "NetSearchForm connect server failed" << address << portText;
            addLog(2, model, address, "设置板卡参数失败！");
            return;
        }
        const JsonReply reply = result.replies.value(0);
        // A connection that gives no reply counts as failure; both debug lines mask the password
        // in the command and in the reply.
        if (reply.count < 1) {
            qCDebug(lcNetConfig).noquote() << "NetSearchForm::on_pushButton_setup_clicked error " << hidePassword(command)
                                           << reply.text << reply.count;
            addLog(2, model, address, "设置板卡参数失败！");
            return;
        }
        qCDebug(lcNetConfig).noquote() << "NetSearchForm::on_pushButton_setup_clicked" << hidePassword(command)
                                       << hidePassword(reply.text);
        // Any reply of at least one byte is logged as success; its content is not examined.
        addLog(0, model, address, "设置板卡参数成功");
    });
}

// While the shown module's write or a "查询" is under way, "设置" waits for it.
void NetSearchForm::updateSetupEnabled()
{
    // With a write to module A out, querying module B brings the button back, and querying A again
    // turns it off until A's reply.
    ui->pushButton_setup->setEnabled(queriedAddress.isEmpty() && !writesUnderWay.contains(currentModuleIp));
}

void NetSearchForm::on_pushButton_connect_clicked()
{
    const QModelIndexList selected = ui->tableView_net_search->selectionModel()->selectedRows();
    if (selected.isEmpty()) {
        UiHelper::tellInfo("请选中需要连接的条目。");
        return;
    }
    const int row = selected.first().row();
    const QString name = boardModel->item(row, 0)->text();
    const QString ip = boardModel->item(row, 1)->text();
    // The module counts as connected when its address_name entry already has a master.
    if (g_tcpClientBoardMap.value(ip + "_" + name).master) {
        UiHelper::tellInfo("板卡已经存在！");
        return;
    }
    // The port comes from the module information as it is now, and must be
    // one the master can open as shown.
    QStringList ports;
    GetModbusPorts(ip, ports);
    // portFromText refuses text that is no port from 1 to 65535, such as "0" or "70000", and that
    // counts as no port.
    const int port = ports.isEmpty() ? 0 : portFromText(ports.first());
    if (port == 0) {
        UiHelper::tellInfo("无模式0板卡端口号！");
        return;
    }
    emit sigBoardCardConnect(ip, name, port, "TCP Client");
}

bool NetSearchForm::askAccessCode()
{
    QInputDialog dialog(this);
    dialog.setWindowTitle("权限提升");
    dialog.setLabelText("请输入密码:");
    dialog.setTextEchoMode(QLineEdit::Password);
    dialog.setTextValue(QString());
    // The dialog must be accepted and its text must equal calibrationAccessCode(); cancelling
    // fails even with the right text.
    return UiHelper::runDialog(dialog) == QDialog::Accepted && dialog.textValue() == calibrationAccessCode();
}

void NetSearchForm::on_pushButton_correct_clicked()
{
    // Once set, g_calibrationUnlocked skips the prompt for as long as it stays set.
    if (!g_calibrationUnlocked && askAccessCode())
        g_calibrationUnlocked = true;
    if (!g_calibrationUnlocked)
        return;
    // One dialog per form, made on first use and shown again on later presses; the destructor
    // deletes it.
    if (!correctDialog)
        correctDialog = new CorrectDialog;
    correctDialog->show();
}
