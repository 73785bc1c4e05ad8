/*
 * The Zemko-61 board panel builds on RegisterMapPanel. The constructor sets up the widgets, opens
 * a network thread and finishes the panel's initialisation, in that order. Reports arrive through
 * handleReport by register key: AI and AO range codes ("3_5", "3_22"), values ("3_1", "3_10") and
 * the enable word ("3_9"). While gathering, AI values are converted, charted and queued as CSV
 * rows, and a 500 ms timer copies their texts into the table. Setting buttons stage widget values
 * into items and then request writes of the channel keys.
 */
#include "panels/zemko61_62/zemko61.h"

#include "app/uihelper.h"
#include "charts/qcustomplotform.h"
#include "comm/registries.h"
#include "platform/defaultfolder.h"
#include "ui_zemko61.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QTimer>
#include <QToolButton>

using namespace zemko61;

namespace {
// A dropped TCP link is made again at once; without it every later read
// would fail until the board is connected anew.
const RegisterMapPanel::NetTimeouts timeouts{500, 500, true};
// The items written by the channel-set and batch-set buttons.
const QStringList channelViewKeys{"3_5", "3_14", "3_18", "3_22", "3_26"};
const QString noRegisterTip = "板卡寄存器表中没有这些设置，无法读写";
}

Zemko61::Zemko61(QString address, int port, QString boardName, QString slaveText, QWidget* parent,
                 int netType)
    : RegisterMapPanel(registerBlocks(), boardName, parent), ui(new Ui::Zemko61)
{
    // The widgets and the register bindings must exist before the network thread starts delivering
    // reports.
    beginInit(address);
    initPanel();
    createNetThread(address, port, slaveText, netType, timeouts);
    endInit();
}

Zemko61::~Zemko61()
{
    shutDown();
    delete ui;
}

void Zemko61::initPanel()
{
    refreshTimer = new QTimer(this);
    connect(refreshTimer, &QTimer::timeout, this, &Zemko61::slotRefreshValue);
    refreshTimer->start(500);
    ui->setupUi(this);
    ui->tabWidget->setTabText(0, "通道");
    ui->tabWidget->setTabText(1, "设置");
    initFrame({ui->lineEdit_interV, ui->pushButton_start_gather, ui->checkBox_save_csv, ui->pushButton_csv_scan,
               ui->lineEdit_csv_path},
              platformDefaultFolder, ui->widget_3, channelCount, channelEnable);
    // Emitted as signals on the chart created by initFrame, so they only work after initFrame has
    // run.
    emit chart->sigSetYRange(0, 25, QString());
    emit chart->sigSetAutoAdjustY(true);
    buildChannelTable();
    ui->tabWidget->setCurrentIndex(0);
    ui->tabWidget_2->setCurrentIndex(0);
    fillCombos();
    // Nothing is read yet: the settings show nothing until they come.
    bindFields(settingsFields());
    // Called once by hand so the group title and rate combos match the initial channel before any
    // change.
    on_comboBox_channel_num_currentIndexChanged(ui->comboBox_channel_num->currentText());
    // The module's register map has no serial or service settings.
    for (QPushButton* button : {ui->pushButton_com_setup, ui->pushButton_ok}) {
        button->setEnabled(false);
        button->setToolTip(noRegisterTip);
    }
}

void Zemko61::buildChannelTable()
{
    QGridLayout* grid = UiHelper::topLeftGrid(ui->widget_2);
    QWidget* host = ui->widget_2;
    enableHeaderBox = new QCheckBox("使能", host);
    enableHeaderBox->setObjectName("checkbox_enable");
    enableHeaderBox->setLayoutDirection(Qt::RightToLeft);
    grid->addWidget(enableHeaderBox, 0, 0);
    // Column 3 stays empty; the AO columns start at 4.
    const QList<QPair<int, QString>> captions{{1, "  AI量程"}, {2, "  AI值"}, {4, "  AO量程"}, {5, "  AO值"}};
    for (const auto& caption : captions)
        grid->addWidget(new QLabel(caption.second, host), 0, caption.first);
    for (int n = 0; n < channelCount; ++n) {
        auto* box = new QCheckBox(QString("AI%1").arg(n), host);
        // The channel number ends the object name, after the same prefix the click handlers pass
        // to senderChannel.
        box->setObjectName(QString("checkbox_%1").arg(n));
        box->setLayoutDirection(Qt::RightToLeft);
        connect(box, &QCheckBox::clicked, this, &Zemko61::checkBoxEnableClick);
        channelBoxes << box;
        grid->addWidget(box, n + 1, 0);
        aiRangeEdits << addTableEdit(grid, QString("edit_ai_range%1").arg(n), n + 1, 1, true);
        aiValueEdits << addTableEdit(grid, QString("edit_value_ai_%1").arg(n), n + 1, 2, true);
        aoRangeEdits << addTableEdit(grid, QString("edit_value_ao_range%1").arg(n), n + 1, 4, true);
        aoValueEdits << addTableEdit(grid, QString("edit_value_ao_%1").arg(n), n + 1, 5, false);
        auto* button = new QToolButton(host);
        button->setObjectName(QString("buttonAO_%1").arg(n));
        button->setText("确定");
        connect(button, &QToolButton::clicked, this, &Zemko61::pushButtonAOsetClick);
        aoSetButtons << button;
        grid->addWidget(button, n + 1, 6);
    }
    // Spacer rows go below the last channel row, which is row channelCount.
    addSpacingRows(grid, channelCount + 1, 8);
}

void Zemko61::fillCombos()
{
    for (int baud : g_baudRateMap)
        ui->comboBox_baud->addItem(QString::number(baud));
    ui->comboBox_channel_num->addItems({"0", "1", "2", "3"});
    ui->comboBox_channel_ai_range->addItems(aiRangeTexts());
    ui->comboBox_channel_ao_range->addItems(aoRangeTexts());
    ui->comboBox_parity->addItems({"8N", "8E", "8O"});
    ui->comboBox_stop_bit->addItems({"1", "2"});
    ui->comboBox_ao_voltage_rate->addItems(voltageRates());
    ui->comboBox_ao_electricity_value->addItems(currentRates());
}

QStringList Zemko61::initialReads() const
{
    return zemko61::initialReads();
}

QVector<RegisterMapPanel::GatherRead> Zemko61::gatherReads() const
{
    return {{"3_1", 1}, {"3_9", 0}, {"3_22", 0}, {"3_5", 0}};
}

QStringList Zemko61::csvHeader() const
{
    // Each channel's range codes go to the CSV header, so each column can be labelled with its
    // range.
    quint16 aiCodes[channelCount];
    quint16 aoCodes[channelCount];
    for (int n = 0; n < channelCount; ++n) {
        aiCodes[n] = item("3_5").value(n);
        aoCodes[n] = item("3_22").value(n);
    }
    return zemko61::csvHeader(aiCodes, aoCodes);
}

void Zemko61::setGatherControlsEnabled(bool enabled)
{
    ui->checkBox_save_csv->setEnabled(enabled);
    ui->pushButton_csv_scan->setEnabled(enabled);
}

void Zemko61::handleReport(const QString& key)
{
    if (key == "3_1" && gathering) {
        for (int n = 0; n < channelCount; ++n)
            aiValues[n] = rangeValue(item("3_5").value(n), item(key).value(n), &aiTexts[n]);
        pushChartData(aiValues, channelCount);
        // The row pairs the new AI values with the AO values from the last "3_10" report.
        queueCsvRow([this](const QString& time) { return csvRow(time, aiValues, aoValues); });
    }
    if (key == "3_10" && gathering) {
        for (int n = 0; n < channelCount; ++n)
            aoValues[n] = rangeValue(item("3_22").value(n), item(key).value(n), nullptr);
    }
    if (key == "3_9")
        showEnables(item(key).value(0), channelEnable, channelBoxes);
    if (key == "3_22") {
        // A new AO range changes which rate combo applies, so the combos follow every "3_22"
        // report.
        enableRates();
        for (int n = 0; n < channelCount; ++n)
            aoRangeEdits.at(n)->setText(rangeText(item(key).value(n)));
    }
    if (key == "3_5") {
        for (int n = 0; n < channelCount; ++n)
            aiRangeEdits.at(n)->setText(rangeText(item(key).value(n)));
    }
}

void Zemko61::slotRefreshValue()
{
    if (!gathering)
        return;
    for (int n = 0; n < channelCount; ++n) {
        // Disabled channels keep their old text.
        if (channelEnable[n] != 0)
            aiValueEdits.at(n)->setText(aiTexts[n]);
    }
}

void Zemko61::on_comboBox_channel_num_currentIndexChanged(QString arg1)
{
    const int n = arg1.toInt();
    ui->groupBox_channel->setTitle(QString("通道%1").arg(n));
    showChannel(n);
    enableRates();
}

void Zemko61::enableRates()
{
    // Only the rate list of the channel's AO range can be chosen.
    const std::optional<quint16> aoCode = knownValue("3_22", ui->comboBox_channel_num->currentText().toInt());
    ui->comboBox_ao_voltage_rate->setEnabled(aoCode != currentRange);
    ui->comboBox_ao_electricity_value->setEnabled(aoCode != voltageRange);
}

void Zemko61::on_pushButton_channel_set_clicked()
{
    // The AO range comes first: the values are encoded by the range chosen with them.
    if (!stageFields({ui->comboBox_channel_ai_range, ui->comboBox_channel_ao_range,
                      ui->lineEdit_channel_ao_poweron_value, ui->lineEdit_channel_ao_safety_value,
                      ui->comboBox_ao_voltage_rate, ui->comboBox_ao_electricity_value}))
        return;
    for (const QString& key : channelViewKeys)
        setWriteRequest(key, 1, 0);
}

void Zemko61::on_toolButton_batch_set_clicked()
{
    // Channel 0's settings must be known, or the copy would spread zeros.
    if (!channelZeroKnown(channelViewKeys))
        return;
    for (const QString& key : channelViewKeys) {
        // Channels 1 and up take channel 0's current values before the writes go out.
        for (int n = 1; n < channelCount; ++n)
            item(key).stage(n, item(key).value(0));
        setWriteRequest(key, 1, 0);
    }
}

void Zemko61::pushButtonAOsetClick()
{
    const int n = senderChannel("buttonAO");
    // A sender whose name gives no valid channel is ignored.
    if (n < 0 || n >= channelCount)
        return;
    if (stageFields({aoValueEdits.at(n)}))
        setWriteRequest("3_10", 1, 0);
}

void Zemko61::checkBoxEnableClick()
{
    const int n = senderChannel("checkbox");
    if (n < 0 || n >= channelCount)
        return;
    const quint16 state = channelBoxes.at(n)->isChecked() ? 1 : 0;
    // With the header box checked, a click on channel 0 sets every channel's enable flag to its
    // state; this only updates channelEnable, and the other boxes are left as they are.
    if (n == 0 && enableHeaderBox->isChecked())
        std::fill(std::begin(channelEnable), std::end(channelEnable), state);
    else
        channelEnable[n] = state;
}
