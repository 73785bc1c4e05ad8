/*
 * Builds and drives the panel of a 12-channel controller. A constructor picks one of three links
 * (serial line, TCP or UDP client, dialled-in module), finds the shared master or relay in the
 * global registries and, if it exists, starts a Zemko41XThread that shares the `images` object
 * with the panel. The panel never calls the worker directly: it emits query codes through the
 * worker's sigQuerySetup, and the worker answers with an update type on sigUpdateBoard, which
 * slotOnUpdateBoard routes to show methods that read an `images` snapshot. User entries are
 * checked, written into `images` under its lock and marked stored, and only then is a write code
 * queued.
 */
#include "panels/zemko41x/zemko41x.h"

#include "app/applog.h"
#include "app/globals.h"
#include "platform/logcategories.h"
#include "app/uihelper.h"
#include "charts/qcsvfile.h"
#include "charts/qcustomplotform.h"
#include "comm/dialinidentity.h"
#include "comm/registries.h"
#include "comm/workerretirement.h"
#include "comm/wrapperlibmodbus.h"
#include "panels/zemko41x/zemko41xcsv.h"
#include "panels/zemko41x/zemko41xthread.h"
#include "panels/zemko41x/zemko41xvalues.h"
#include "ui_zemko41x.h"

#include <QComboBox>
#include <QDateTime>
#include <QDebug>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMutexLocker>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Tells how a parameter word is shown and parsed: Combo is a combo index, the two tenths kinds go
// through formatTenths/parseTenths with the unsigned flag set only for UnsignedTenths, and Whole
// is a plain integer.
enum class EntryKind { Combo, SignedTenths, UnsignedTenths, Whole };

// The per-channel parameters of the parameter page: widget, caption, first
// entry of the block in paramImage and the block's item.
struct ParamField
{
    const char* widget;
    const char* caption;
    // Channel n's entry is paramImage[base + n], so each block spans 12 words; for example,
    // channel 3's temperature set value is paramImage[27].
    int base;
    int item;
    EntryKind kind;
};

// The widget names must match object names in the form, because showChannel and the channel-set
// handler look them up with findChild. The words from 180 to 195 hold no per-channel field here;
// 192 and 194 are the single words used for the initialise command and the watchdog time.
const ParamField paramFields[] = {
    {"comboBox_channel_control_mode", "控制方式", 12, 10, EntryKind::Combo},
    {"lineEdit_channel_temperature_value", "温度设定值 (°C)", 24, 4, EntryKind::SignedTenths},
    {"lineEdit_channel_control_output_cycle", "控制输出周期 (S)", 36, 5, EntryKind::Whole},
    {"lineEdit_channel_PB", "比例带", 48, 6, EntryKind::Whole},
    {"lineEdit_channle_integral_time", "积分时间", 60, 7, EntryKind::Whole},
    {"lineEdit_channel_differentiation_time", "微分时间", 72, 8, EntryKind::Whole},
    {"lineEdit_adjust_Inhibition_coefficient", "不完全微分系数 (%)", 84, 9, EntryKind::Whole},
    {"lineEdit_first_filter_coefficient", "一阶延时滤波", 96, 12, EntryKind::Whole},
    {"comboBox_channel_alarm_mode", "报警模式", 108, 16, EntryKind::Combo},
    {"lineEdit_alarm_up_value", "上限值 (°C)", 120, 17, EntryKind::SignedTenths},
    {"lineEdit_alarm_low_value_", "下限值 (°C)", 132, 18, EntryKind::SignedTenths},
    {"lineEdit_temperature_corrected_value", "温度修正值 (°C)", 144, 13, EntryKind::SignedTenths},
    {"lineEdit_output_power_up_limit", "输出功率上限 (%)", 156, 11, EntryKind::Whole},
    {"lineEdit_warmming_speed", "分段控制阈值 (°C)", 168, 14, EntryKind::UnsignedTenths},
    {"lineEdit_onoff_control_delay", "ON/OFF控制迟滞 (°C)", 196, 31, EntryKind::UnsignedTenths},
    {"lineEdit_alarm_delay", "报警迟滞 (°C)", 208, 32, EntryKind::UnsignedTenths},
    {"lineEdit_error_output", "故障输出 (%)", 220, 33, EntryKind::SignedTenths},
    {"lineEdit_reserve_output", "预制输出 (%)", 232, 34, EntryKind::SignedTenths},
    {"lineEdit_dead_area_set", "死区设置 (%)", 244, 35, EntryKind::UnsignedTenths},
};

// Items whose blocks a channel set or batch set stores and code 600 writes.
const int setItems[] = {2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 18, 25, 26, 31, 32, 33, 34, 35};

// Blocks that batch set copies from channel 0 to the other channels.
const int copiedParamBlocks[] = {12, 24, 36, 48, 60, 72, 84, 96, 108, 120, 132, 144, 156, 168, 196, 208, 220, 232, 244};

constexpr int outputsItem = 2;
constexpr int controlItem = 25;
constexpr int selfTuningItem = 26;
// Marked stored by the watchdog set, next to paramImage[194].
constexpr int watchdogItem = 19;
// Given to a network worker as its fixed pause, where the serial link hands over the master's own
// shared pause.
constexpr int networkPause = 10;

// Logged by every constructor around its set-up; the failure text is logged at level 2 by
// refuseWorker.
const char* const initStartText = "板卡界面初始化开始...";
const char* const initEndText = "板卡界面初始化结束...";
const char* const initFailedText = "板卡界面初始化失败";

// Slave id of a text: a decimal number 1 to 255; 0 would broadcast on a line.
int slaveIdOf(const QString& text)
{
    bool ok = false;
    const int slave = text.trimmed().toInt(&ok, 10);
    // For example, " 12 " gives 12, while "0x0C" fails the base-10 parse and "300" is out of
    // range, and both give 0. Every caller treats 0 as a refusal.
    return ok && slave >= 1 && slave <= 255 ? slave : 0;
}

QString entryText(quint16 entry, EntryKind kind)
{
    // Combo words never reach this function, because showChannel sets combos apart; the default
    // case only ever serves Whole.
    switch (kind) {
    case EntryKind::SignedTenths:
        return formatTenths(entry, false);
    case EntryKind::UnsignedTenths:
        return formatTenths(entry, true);
    default:
        return QString::number(entry);
    }
}

bool parseEntry(const QString& text, EntryKind kind, quint16* entry)
{
    // Combo is handled before this call in the channel-set handler, so any kind other than Whole
    // is parsed as tenths.
    if (kind == EntryKind::Whole)
        return parseWholeNumber(text, entry);
    return parseTenths(text, kind == EntryKind::UnsignedTenths, entry);
}

QLineEdit* readOnlyEdit(const QString& name)
{
    // Created without a parent. buildChannelTable adds it to the grid, which reparents it to the
    // table widget.
    auto* edit = new QLineEdit;
    edit->setObjectName(name);
    edit->setReadOnly(true);
    return edit;
}

} // namespace

// initPanel runs first, because refuseWorker disables ui buttons. linkMode is set before the
// worker is created, because startWorker's initial reads choose the signal form by linkMode.
Zemko41X::Zemko41X(QString portName, QString slaveText, QString boardText, QWidget* parent)
    : QWidget(parent), ui(new Ui::Zemko41X)
{
    addLog(0, boardText, portName, initStartText);
    initPanel();
    linkMode = 0;
    createSerialThread(portName, slaveText, boardText);
    addLog(0, boardText, portName, initEndText);
}

Zemko41X::Zemko41X(QString address, int port, QString boardText, QString slaveText, QWidget* parent,
                   int netType)
    : QWidget(parent), ui(new Ui::Zemko41X)
{
    addLog(0, boardText, address, initStartText);
    initPanel();
    linkMode = 1;
    // netType must be set before createNetThread, which picks the TCP or UDP board map from it.
    this->netType = netType;
    createNetThread(address, port, boardText, slaveText);
    addLog(0, boardText, address, initEndText);
}

Zemko41X::Zemko41X(QString serverAddress, int serverPort, QString remoteAddress, int remotePort,
                   QString boardText, QString slaveText, QWidget* parent, int netType)
    : QWidget(parent), ui(new Ui::Zemko41X)
{
    addLog(0, boardText, remoteAddress, initStartText);
    initPanel();
    linkMode = 1;
    // createRemoteThread refuses unless netType is 2, so the caller must pass 2 here.
    this->netType = netType;
    createRemoteThread(serverAddress, serverPort, remoteAddress, remotePort, boardText, slaveText);
    addLog(0, boardText, remoteAddress, initEndText);
}

Zemko41X::~Zemko41X()
{
    // The worker shares the images and ends by itself, a transaction under
    // way within its time-out; the writer flushes every queued row and ends
    // its thread.
    gathering = false;
    // gathering is cleared first, so that showOutputs and slotRefreshValue do nothing if they
    // still run during teardown.
    if (worker) {
        worker->connectQuerySetup();
        retireWorker(worker);
        worker = nullptr;
    }
    // The writer is stopped before it is deleted, so the queued rows are written first.
    csvFile->stop();
    delete csvFile;
    csvFile = nullptr;
    // The chart reads chartEnable, a member that goes before the child widgets.
    delete plotForm;
    plotForm = nullptr;
    delete ui;
}

int Zemko41X::initPanel()
{
    // Parented to the panel, so the timer is deleted with it.
    refreshTimer = new QTimer(this);
    connect(refreshTimer, SIGNAL(timeout()), this, SLOT(slotRefreshValue()));
    refreshTimer->start(500);

    for (const auto& type : zemko41xInputTypes())
        inputTypeCodes.insert(type.first, type.second);
    // The reverse map goes from code to name. If two names share a code, the name that sorts last
    // in the QMap wins.
    for (auto it = inputTypeCodes.constBegin(); it != inputTypeCodes.constEnd(); ++it)
        inputTypeNames.insert(it.value(), it.key());
    {
        QMutexLocker lock(&images->lock);
        // Written before any worker exists, so the worker's first view of the images already holds
        // these values; 500 matches the "500" placed in the interval edit below.
        images->paramImage[192] = 1; // the initialise-parameters command word
        images->pollInterval = 500;
    }

    ui->setupUi(this);
    ui->tabWidget->setTabText(0, " AD ");
    ui->tabWidget->setTabText(1, "参数设置");
    ui->tabWidget->setTabText(2, "看门狗");

    auto* chartLayout = new QVBoxLayout(ui->widget_3);
    plotForm = new QCustomPlotForm(12, chartEnable, "AI", 1, ui->widget_3);
    chartLayout->addWidget(plotForm);
    // Initial range only. startGathering narrows it to the selected input type.
    emit plotForm->sigSetYRange(-200, 1000, QString());

    buildChannelTable();
    ui->tabWidget->setCurrentIndex(0);
    ui->tabWidget->setTabEnabled(1, true);

    // Items are bare channel numbers; several handlers read the channel back with
    // currentText().toInt(), so the texts must stay plain digits.
    for (int n = 0; n < 12; ++n)
        ui->comboBox_channel_num->addItem(QString::number(n));
    ui->comboBox_channel_control_mode->addItems({"手动", "ON/OFF", "PID"});
    ui->comboBox_channel_alarm_mode->addItems({"不报警", "上限报警", "下限报警", "偏差报警"});
    ui->comboBox_self_define->addItems({"停止", "启动"});
    ui->comboBox_channel_control->addItems({"停止", "启动"});
    for (const auto& type : zemko41xInputTypes())
        ui->comboBox_channel_input_type->addItem(type.first);
    for (QComboBox* combo : rangeCombos)
        for (const auto& type : zemko41xInputTypes())
            combo->addItem(type.first);
    // Input types are shown only: showChannel and showInputTypes disable these combos again after
    // setting them.
    ui->comboBox_channel_input_type->setEnabled(false);

    ui->lineEdit_csv_path->setReadOnly(true);
    ui->lineEdit_csv_path->setText(g_settings.dataPath);
    // Created here but started only when a gathering run asks for a CSV log.
    csvFile = new QCSVFile;
    ui->lineEdit_interval->setText("500");
    for (QComboBox* combo : rangeCombos)
        combo->setEnabled(false);
    return 0;
}

void Zemko41X::buildChannelTable()
{
    // Column 2 has an empty header and stays empty in every row.
    QGridLayout* table = UiHelper::topLeftGrid(ui->widget_2);
    const QStringList headers{"通道", "量程", QString(), "AI采集值 (°C)", "通道控制输出 (%)", "输出状态",
                              "断偶状态", "报警状态"};
    for (int column = 0; column < headers.size(); ++column) {
        auto* label = new QLabel(headers.at(column));
        label->setAlignment(Qt::AlignCenter);
        table->addWidget(label, 0, column);
    }
    // The widget lists are filled in channel order, so .at(n) is channel n everywhere else.
    for (int n = 0; n < 12; ++n) {
        const int row = n + 1;
        table->addWidget(new QLabel("通道" + QString::number(n)), row, 0);
        auto* combo = new QComboBox;
        combo->setObjectName("comboBox_" + QString::number(n));
        rangeCombos << combo;
        table->addWidget(combo, row, 1);
        valueEdits << readOnlyEdit("edit_value_" + QString::number(n));
        outputEdits << readOnlyEdit("edit_channel_control_output_value_" + QString::number(n));
        outputStateEdits << readOnlyEdit("edit_channel_output_state_" + QString::number(n));
        breakStateEdits << readOnlyEdit("edit_channel_off_state_" + QString::number(n));
        alarmStateEdits << readOnlyEdit("edit_channel_alarm_state_" + QString::number(n));
        table->addWidget(valueEdits.last(), row, 3);
        table->addWidget(outputEdits.last(), row, 4);
        table->addWidget(outputStateEdits.last(), row, 5);
        table->addWidget(breakStateEdits.last(), row, 6);
        table->addWidget(alarmStateEdits.last(), row, 7);
    }
    // Row 13 is a row of blank labels below the last channel row.
    for (int column = 0; column < 8; ++column)
        table->addWidget(new QLabel("   "), 13, column);
}

int Zemko41X::createSerialThread(const QString& port, const QString& slave, const QString& board)
{
    portName = port;
    slaveText = slave;
    boardText = board;
    const int slaveId = slaveIdOf(slave);
    const auto record = g_netSerialPortMap.constFind(port);
    // Any failure (bad slave id, unknown port, no master or no context) leaves worker null, so
    // every later querySetup call is ignored.
    if (slaveId == 0 || record == g_netSerialPortMap.constEnd() || !record->master || !record->master->ctx) {
        refuseWorker();
        return -1;
    }
    const std::shared_ptr<WrapperLibModbus> master = record->master;
    // The worker gets the master's mutex and pause rather than its own, so its transfers share
    // them with every other holder of that master.
    worker = new Zemko41XThread(master->ctx, slaveId, master->mutex, master->pause, images);
    worker->name = port;
    const auto boards = g_netSerialBoardMap.find(port);
    if (boards != g_netSerialBoardMap.end()) {
        // Board records are keyed "slave_board" within the port's map.
        const auto boardRecord = boards->find(slave + "_" + board);
        if (boardRecord != boards->end())
            boardRecord->slaveText = slave;
    }
    startWorker(port);
    return 0;
}

int Zemko41X::createNetThread(const QString& netAddress, int netPort, const QString& board, const QString& slave)
{
    address = netAddress;
    port = netPort;
    slaveText = slave;
    boardText = board;
    QMap<QString, NetBoardInfo>* boards = netType == 0 ? &g_tcpClientBoardMap
                                          : netType == 1 ? &g_udpClientBoardMap
                                                         : nullptr;
    const int slaveId = slaveIdOf(slave);
    // Keyed "address_board". With netType 2 or any other value, boards is null and the set-up is
    // refused.
    const auto record = boards ? boards->find(netAddress + "_" + board) : QMap<QString, NetBoardInfo>::iterator();
    if (slaveId == 0 || !boards || record == boards->end() || !record->master || !record->master->ctx) {
        refuseWorker();
        return -1;
    }
    const std::shared_ptr<WrapperLibModbus> master = record->master;
    // Every board on this endpoint shares these time-outs from now on.
    ModbusContext* context = master->ctx.get();
    // The byte time-out of 0.5 s and the last response time-out set below, 2.9 s, are the ones
    // later transfers on this context get.
    modbus_set_byte_timeout(context, 0, 500000);
    modbus_set_response_timeout(context, 0, 500000);
    uint32_t sec = 0;
    uint32_t usec = 0;
    const int readBack = modbus_get_response_timeout(context, &sec, &usec);
    qCDebug(lcPanels) << "999999999" << sec << usec << readBack;
    modbus_set_response_timeout(context, 2, 900000);
    modbus_set_error_recovery(context, MODBUS_ERROR_RECOVERY_LINK);
    record->text = slave;
    // A network worker receives a fixed pause of networkPause instead of the master's shared one.
    worker = new Zemko41XThread(master->ctx, slaveId, master->mutex,
                                std::make_shared<const std::atomic<int>>(networkPause), images);
    worker->text = netAddress;
    worker->port = netPort;
    startWorker(netAddress);
    return 0;
}

int Zemko41X::createRemoteThread(const QString& server, int serverPortNumber, const QString& remote,
                                 int remotePort, const QString& board, const QString& slave)
{
    address = remote;
    port = remotePort;
    serverAddress = server;
    serverPort = serverPortNumber;
    slaveText = slave;
    boardText = board;
    const int slaveId = slaveIdOf(slave);
    // The server's boards are keyed "server_port" and its clients "remote_remotePort".
    const auto boards = g_tcpServerBoardMap.constFind(server + "_" + QString::number(serverPortNumber));
    const QString clientKey = remote + "_" + QString::number(remotePort);
    if (slaveId == 0 || netType != 2 || boards == g_tcpServerBoardMap.constEnd() || !boards->contains(clientKey)) {
        refuseWorker();
        return -1;
    }
    const RemoteBoardContext& entry = *boards->constFind(clientKey);
    // The module identity comes from the server key and the client's user id and is used later for
    // CSV file naming.
    csvModule = dialInModuleIdentity(boards.key(), entry.userId);
    // The relay state is held by the worker; the socket stays with the server.
    worker = new Zemko41XThread(entry.relay, slaveId, images);
    worker->text = remote;
    worker->port = remotePort;
    startWorker(remote);
    return 0;
}

void Zemko41X::startWorker(const QString& logAddress)
{
    worker->boardType = boardText;
    worker->logTag = logAddress;
    // String-based connect, so the three-argument signature must match the worker's signal exactly
    // or the connection fails at run time.
    connect(worker, SIGNAL(sigUpdateBoard(QString, int, int)), this, SLOT(slotOnUpdateBoard(QString, int, int)));
    worker->start();
    // Queued after start, so the worker's loop is already running when the first read codes
    // arrive.
    requestInitialReads();
}

void Zemko41X::refuseWorker()
{
    // The log address is the port name on a serial link and the network address otherwise.
    addLog(2, boardText, portName.isEmpty() ? address : portName, initFailedText);
    for (QWidget* control : std::initializer_list<QWidget*>{
             ui->pushButton_start_gather, ui->pushButton_interval_set, ui->toolButton_init_para,
             ui->toolButton_fresh, ui->toolButton_batch_set, ui->pushButton_channel_set, ui->pushButton_dog_set})
        control->setEnabled(false);
}

// mode 0 sends the four-argument form with the port name; mode 1 sends the five-argument form with
// address and port. Any other mode, or a missing worker, sends nothing.
void Zemko41X::querySetup(int mode, int queryType)
{
    if (!worker)
        return;
    if (mode == 0)
        emit worker->sigQuerySetup(portName, slaveIdOf(slaveText), boardText, queryType);
    else if (mode == 1)
        emit worker->sigQuerySetup(address, port, boardText, slaveIdOf(slaveText), queryType);
}

void Zemko41X::requestInitialReads()
{
    for (int code : zemko41xInitialReadCodes())
        querySetup(linkMode, code);
}

// Types of 500 and above report a write of the item numbered type − 500. For example, 513 maps to
// item 13, which lies in 4–14, so the selected channel is redrawn; 600 maps to 100, which matches
// nothing.
void Zemko41X::slotOnUpdateBoard(QString, int, int update_type)
{
    switch (update_type) {
    case 1:
        showMeasuredValues();
        return;
    case 2:
    case 502:
        showOutputs(update_type);
        return;
    case 3:
    case 503:
        showInputTypes();
        return;
    // Each of these reports carries the watchdog time in paramImage[194].
    case 19: case 28: case 30: case 519: case 528: case 530:
        ui->lineEdit_time->setText(QString::number(images->snapshot().paramImage[194]));
        return;
    case 27:
        // Type 27 follows the initialise-parameters command, so every initial read is asked for
        // again to reload what the module now holds.
        requestInitialReads();
        return;
    default:
        break;
    }
    const int item = update_type >= 500 ? update_type - 500 : update_type;
    if ((item >= 4 && item <= 14) || (item >= 16 && item <= 18) || item == 25 || item == 26
        || (item >= 31 && item <= 35))
        showChannel(ui->comboBox_channel_num->currentText().toInt());
}

void Zemko41X::showMeasuredValues()
{
    const Zemko41XImages::Snapshot now = images->snapshot();
    for (int n = 0; n < 12; ++n) {
        // The word is taken as signed tenths: 65526 becomes −10 and then −1.0 °C, while 250
        // becomes 25.0 °C. The texts are cached for the 500 ms timer, which is what actually shows
        // them.
        channelCelsius[n] = float(qint16(now.measuredValues[n]) * 0.1);
        valueTexts[n] = formatTenths(now.measuredValues[n], false);
    }
    pushChartData();
    // A row is written only if this run started the log; the check box is disabled while
    // gathering, so it still holds its value from the start.
    if (loggingRun && ui->checkBox_save_csv->isChecked())
        csvFile->appendRow(
            zemko41xCsvRow(QDateTime::currentDateTime(), valueTexts, now.outputValues, now.coilImage));
}

void Zemko41X::showOutputs(int update_type)
{
    if (!gathering)
        return;
    // After a write echo (502), the next five plain output reads (type 2) copy the selected
    // channel's output into the edit; outside that window the edit keeps whatever the user typed.
    if (update_type == 502)
        outputEchoCount = 5;
    const Zemko41XImages::Snapshot now = images->snapshot();
    for (int n = 0; n < 12; ++n)
        outputEdits.at(n)->setText(formatTenths(now.outputValues[n], false));
    if (update_type == 2 && outputEchoCount > 0) {
        const int channel = qBound(0, ui->comboBox_channel_num->currentText().toInt(), 11);
        ui->lineEdit_channel_control_output->setText(formatTenths(now.outputValues[channel], false));
        --outputEchoCount;
    }
}

void Zemko41X::showInputTypes()
{
    const Zemko41XImages::Snapshot now = images->snapshot();
    for (int n = 0; n < 12; ++n) {
        const auto name = inputTypeNames.constFind(now.paramImage[n]);
        // A code with no known name leaves the combo's current text unchanged.
        if (name != inputTypeNames.constEnd())
            rangeCombos.at(n)->setCurrentText(*name);
        rangeCombos.at(n)->setEnabled(false);
    }
}

void Zemko41X::on_comboBox_channel_num_currentIndexChanged(const QString& text)
{
    showChannel(text.toInt());
}

void Zemko41X::showChannel(int channel)
{
    // Clamped to 0–11 for indexing. For example, channel 5's proportional band is paramImage[48 +
    // 5] = paramImage[53].
    const int n = qBound(0, channel, 11);
    ui->groupBox_channel->setTitle("通道" + QString::number(channel));
    const Zemko41XImages::Snapshot now = images->snapshot();
    for (const ParamField& field : paramFields) {
        const quint16 entry = now.paramImage[field.base + n];
        if (field.kind == EntryKind::Combo) {
            // An index the combo lacks leaves it without a current item.
            if (auto* combo = findChild<QComboBox*>(field.widget))
                combo->setCurrentIndex(entry);
        } else if (auto* edit = findChild<QLineEdit*>(field.widget)) {
            edit->setText(entryText(entry, field.kind));
        }
    }
    ui->lineEdit_channel_control_output->setText(formatTenths(now.outputValues[n], false));
    // Coil layout as used here and in slotRefreshValue: 0–11 output state, 12–23 break state,
    // 24–35 alarm state, 36 + n channel control, 48 + n the self-define switch.
    ui->comboBox_self_define->setCurrentIndex(now.coilImage[48 + n]);
    ui->comboBox_channel_control->setCurrentIndex(now.coilImage[36 + n]);
    const auto name = inputTypeNames.constFind(now.paramImage[n]);
    if (name != inputTypeNames.constEnd())
        ui->comboBox_channel_input_type->setCurrentText(*name);
    ui->comboBox_channel_input_type->setEnabled(false);
}

void Zemko41X::on_pushButton_channel_set_clicked()
{
    const int n = qBound(0, ui->comboBox_channel_num->currentText().toInt(), 11);
    // Every entry is checked before anything is stored, so a set goes out
    // whole or not at all.
    struct Stored
    {
        int index;
        quint16 value;
    };
    QVector<Stored> params;
    for (const ParamField& field : paramFields) {
        if (field.kind == EntryKind::Combo) {
            const int index = findChild<QComboBox*>(field.widget)->currentIndex();
            // A combo with no current item (−1) is skipped, so its word keeps the value already in
            // the image.
            if (index >= 0)
                params.append({field.base + n, quint16(index)});
            continue;
        }
        quint16 value = 0;
        if (!parseEntry(findChild<QLineEdit*>(field.widget)->text(), field.kind, &value)) {
            UiHelper::tellInfo(QStringLiteral("输入无效：") + QString::fromUtf8(field.caption));
            return;
        }
        qCDebug(lcPanels) << field.caption << qint16(value);
        params.append({field.base + n, value});
    }
    quint16 output = 0;
    // The channel output is always read as signed tenths.
    if (!parseTenths(ui->lineEdit_channel_control_output->text(), false, &output)) {
        UiHelper::tellInfo(QStringLiteral("输入无效：通道控制输出 (%)"));
        return;
    }
    qCDebug(lcPanels) << "控制输出" << qint16(output);
    {
        QMutexLocker lock(&images->lock);
        for (const Stored& param : params)
            images->paramImage[param.index] = param.value;
        images->outputValues[n] = output;
        if (ui->comboBox_self_define->currentIndex() >= 0)
            images->coilImage[48 + n] = quint8(ui->comboBox_self_define->currentIndex());
        if (ui->comboBox_channel_control->currentIndex() >= 0)
            images->coilImage[36 + n] = quint8(ui->comboBox_channel_control->currentIndex());
    }
    markSetBlocksStored();
    // Both codes are queued only after the words are stored and marked, in the order 513 and then
    // 600.
    querySetup(linkMode, 513);
    querySetup(linkMode, 600);
}

void Zemko41X::markSetBlocksStored()
{
    // Takes images->lock itself, so callers call it only after their own locked block has closed.
    QMutexLocker lock(&images->lock);
    for (int item : setItems)
        images->stored[item] = true;
}

void Zemko41X::on_toolButton_batch_set_clicked()
{
    {
        QMutexLocker lock(&images->lock);
        for (int base : copiedParamBlocks)
            std::fill(images->paramImage + base + 1, images->paramImage + base + 12, images->paramImage[base]);
        std::fill(images->outputValues + 1, images->outputValues + 12, images->outputValues[0]);
        // The channel-control and self-define coils are spread from channel 0 in the same way.
        for (int base : {36, 48})
            std::fill(images->coilImage + base + 1, images->coilImage + base + 12, images->coilImage[base]);
    }
    markSetBlocksStored();
    querySetup(linkMode, 600);
    // Redraws the selected channel, so it shows the copied values.
    showChannel(ui->comboBox_channel_num->currentText().toInt());
}

void Zemko41X::on_pushButton_dog_set_clicked()
{
    quint16 seconds = 0;
    if (!parseWholeNumber(ui->lineEdit_time->text(), &seconds)) {
        UiHelper::tellInfo(QStringLiteral("输入无效：时间"));
        return;
    }
    {
        QMutexLocker lock(&images->lock);
        // The time and its stored mark change together under one lock, so no read can overwrite
        // the time before code 519 sends it.
        images->paramImage[194] = seconds;
        images->stored[watchdogItem] = true;
    }
    querySetup(linkMode, 519);
}

void Zemko41X::on_toolButton_init_para_clicked()
{
    querySetup(linkMode, 27);
}

void Zemko41X::on_toolButton_fresh_clicked()
{
    querySetup(linkMode, 100);
}

void Zemko41X::on_pushButton_interval_set_clicked()
{
    int interval = 0;
    QMutexLocker lock(&images->lock);
    if (!parsePollInterval(ui->lineEdit_interval->text(), &interval)) {
        // On bad input the edit is reset to the interval currently in force.
        ui->lineEdit_interval->setText(QString::number(images->pollInterval));
        // The lock is released before the message is shown, so the worker is not held up while it
        // is open.
        lock.unlock();
        UiHelper::tellInfo(QStringLiteral("输入无效：读取间隔"));
        return;
    }
    images->pollInterval = interval;
    lock.unlock();
    // Sent after the new value is in images, where the worker reads it.
    querySetup(linkMode, 700);
}

void Zemko41X::on_pushButton_csv_scan_clicked()
{
    const QString folder = UiHelper::chooseFolder(g_settings.dataPath, false, 700, 450);
    // An empty result, as when the dialog is cancelled, keeps the current path.
    if (!folder.isEmpty())
        ui->lineEdit_csv_path->setText(folder);
}

void Zemko41X::on_pushButton_start_gather_clicked()
{
    if (gathering)
        stopGathering();
    else
        startGathering();
}

void Zemko41X::startGathering()
{
    const bool logging = ui->checkBox_save_csv->isChecked();
    if (logging) {
        const QString part1 = portName.isEmpty() ? address : portName;
        const QString part2 = portName.isEmpty() ? QString::number(port) : slaveText;
        // Serial links name the file by port and slave text, network links by address and port
        // number. On a non-zero return the run is abandoned before any state changes.
        if (csvFile->setInfo(ui->lineEdit_csv_path->text(), part1, part2, boardText, csvModule) != 0) {
            UiHelper::tellInfo("CSV保存目录为空，请先选择目录");
            return;
        }
        csvFile->start();
        // The header row is built from the parameter words as they stand when gathering starts.
        csvFile->appendRow(zemko41xCsvHeader(images->snapshot().paramImage, inputTypeNames));
    }
    loggingRun = logging;
    gathering = true;
    ui->pushButton_start_gather->setText("停止采集");
    setCsvControlsEnabled(false);
    double low = 0;
    double high = 0;
    if (inputTypeRange(ui->comboBox_channel_input_type->currentText(), &low, &high))
        emit plotForm->sigSetYRange(low - 50, high + 50, QString());
    // These start codes are queued only after gathering is true, so showOutputs already accepts
    // the reports they bring.
    for (int code : {1, 3, 2, 22, 23, 24})
        querySetup(linkMode, code);
}

void Zemko41X::stopGathering()
{
    gathering = false;
    ui->pushButton_start_gather->setText("开始采集");
    setCsvControlsEnabled(true);
    // Stop codes for the reads started in startGathering. The CSV writer is left running; the
    // destructor stops it.
    for (int code : {501, 702, 703, 722, 723, 724})
        querySetup(linkMode, code);
}

void Zemko41X::setCsvControlsEnabled(bool enabled)
{
    // Disabled for the whole run, so the logging choice and folder stay fixed while a run is
    // logging.
    ui->checkBox_save_csv->setEnabled(enabled);
    ui->pushButton_csv_scan->setEnabled(enabled);
}

void Zemko41X::pushChartData()
{
    // Carries the values in °C, in channel order, as computed in showMeasuredValues.
    QVector<double> values(12);
    for (int n = 0; n < 12; ++n)
        values[n] = double(channelCelsius[n]);
    emit plotForm->sigOnDataCome(QVariant::fromValue(values));
}

void Zemko41X::slotRefreshValue()
{
    if (!gathering)
        return;
    const Zemko41XImages::Snapshot now = images->snapshot();
    for (int n = 0; n < 12; ++n) {
        // Measured values come from the cache filled by showMeasuredValues; the states and outputs
        // come from a fresh snapshot taken on each tick.
        valueEdits.at(n)->setText(valueTexts[n]);
        outputStateEdits.at(n)->setText(QString::number(now.coilImage[n]));
        breakStateEdits.at(n)->setText(QString::number(now.coilImage[12 + n]));
        alarmStateEdits.at(n)->setText(QString::number(now.coilImage[24 + n]));
        outputEdits.at(n)->setText(formatTenths(now.outputValues[n], false));
    }
}
