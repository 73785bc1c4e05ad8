/*
 * Drives the Zemko-62 panel: it builds the channel table and combos, binds the settings form to
 * zemko62 register keys, turns register reports into shown values, chart samples and CSV rows, and
 * stages writes for the user's edits. Both constructors call beginInit, initPanel, a thread
 * creator and endInit in that order; they differ only in whether the board is a network client or
 * a module that dialled in. Live AI words on 3_1 are converted by the convert mode (3_37) and the
 * range codes (3_18) while gathering. A separate TCP server receives uploaded frames and shows
 * only those coming from this board's address.
 */
#include "panels/zemko61_62/zemko62.h"

#include "app/applog.h"
#include "app/globals.h"
#include "app/uihelper.h"
#include "charts/qcustomplotform.h"
#include "comm/autouploadtcpserver.h"
#include "panels/zemko61_62/settingcodecs.h"
#include "ui_zemko62.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QToolButton>

using namespace zemko62;

namespace {
// Passed only to createNetThread; the constructor for a dialled-in module does not use them.
const RegisterMapPanel::NetTimeouts timeouts{2900, 500, true};
// The registers behind one channel's settings view; the batch copy checks and writes exactly
// these.
const QStringList channelViewKeys{"3_18", "3_41", "3_44", "3_47", "3_50"};
}

Zemko62::Zemko62(QString address, int port, QString boardName, QString slaveText, QWidget* parent,
                 int netType)
    : RegisterMapPanel(registerBlocks(), boardName, parent), ui(new Ui::Zemko62)
{
    beginInit(address);
    initPanel();
    createNetThread(address, port, slaveText, netType, timeouts);
    endInit();
}

Zemko62::Zemko62(QString serverAddress, int serverPort, QString remoteAddress, int remotePort,
                 QString boardName, QString slaveText, QWidget* parent, int)
    : RegisterMapPanel(registerBlocks(), boardName, parent), ui(new Ui::Zemko62)
{
    beginInit(remoteAddress);
    initPanel();
    createRemoteThread(serverAddress, serverPort, remoteAddress, remotePort, slaveText);
    endInit();
}

Zemko62::~Zemko62()
{
    shutDown();
    // Disconnects the server's signals from this panel before the server is deleted, so
    // slot_on_frame is not reached during teardown.
    autoUploadServer->disconnect(this);
    delete autoUploadServer;
    delete ui;
}

void Zemko62::setUploadListenAddress(const QString& listenAddress)
{
    uploadListenAddress = listenAddress;
}

void Zemko62::initPanel()
{
    // Ticks are delivered by the event loop, so the first one arrives after the constructor has
    // built the channel table.
    refreshTimer = new QTimer(this);
    connect(refreshTimer, &QTimer::timeout, this, &Zemko62::slotRefreshValue);
    refreshTimer->start(500);
    ui->setupUi(this);
    ui->tabWidget->setTabText(0, "通道");
    ui->tabWidget->setTabText(1, "设置");
    // Hands the gather controls, the data-path getter, the chart host, channelCount and the
    // channelEnable array to the base panel; `chart`, used next, belongs to the base panel.
    initFrame({ui->lineEdit_interV, ui->pushButton_start_gather, ui->checkBox_save_csv, ui->pushButton_csv_scan,
               ui->lineEdit_csv_path},
              [] { return g_settings.dataPath; }, ui->widget_3, channelCount, channelEnable);
    // The fixed Y range covers every thermocouple range in the model table, from -200 up to 1800
    // °C.
    emit chart->sigSetYRange(-250, 2000, QString());
    buildChannelTable();
    ui->tabWidget->setCurrentIndex(0);
    ui->tabWidget_2->setCurrentIndex(0);
    fillCombos();
    ui->lineEdit_code_point_temp0->setReadOnly(true);
    ui->lineEdit_code_point_temp1->setReadOnly(true);

    autoUploadServer = new AutoUpLoadTcpServer;
    connect(autoUploadServer, &AutoUpLoadTcpServer::signal_on_frame, this, &Zemko62::slot_on_frame);
    // Each upload edit is keyed by the text after the first underscore of its object name, so an
    // edit named edit_5 goes to key 5; slot_on_frame looks the edits up by channel.
    for (int i = 0; i < ui->gridLayout_channel->count(); ++i) {
        if (auto* edit = qobject_cast<QLineEdit*>(ui->gridLayout_channel->itemAt(i)->widget()))
            uploadEdits.insert(edit->objectName().section('_', 1, 1).toInt(), edit);
    }
    // Accepts 0 to 65535 without leading zeros; the port's codec then narrows the value to
    // 1..65535 when it is staged.
    ui->lineEdit_auto_up_port2->setValidator(new QRegularExpressionValidator(
        QRegularExpression("^(0|[1-9]\\d{0,3}|[1-5]\\d{4}|6[0-4]\\d{3}|65[0-4]\\d{2}|655[0-2]\\d|6553[0-5])$"), this));
    // Accepts a dotted IPv4 address with each part from 0 to 255.
    ui->lineEdit_auto_up_addr2->setValidator(new QRegularExpressionValidator(
        QRegularExpression("^((25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\.){3}(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)$"),
        this));
    // Allows a start address from 0 to 15.
    ui->lineEdit_register_start_addr->setValidator(
        new QRegularExpressionValidator(QRegularExpression("[0-9]|(1[0-5])"), this));
    // 16 too: a module's own 16-channel setting can be sent back.
    ui->lineEdit_register_count->setValidator(
        new QRegularExpressionValidator(QRegularExpression("[0-9]|(1[0-6])"), this));
    // Nothing is read yet: the settings show nothing until the module's values come.
    bindFields(settingsFields());
    // Runs after bindFields, so the first channel's group title, DO-row visibility and shown
    // values are set from the bound fields.
    on_comboBox_channel_num_currentIndexChanged(ui->comboBox_channel_num->currentText());
}

void Zemko62::buildChannelTable()
{
    QGridLayout* grid = UiHelper::topLeftGrid(ui->widget_2);

    QWidget* host = ui->widget_2;
    enableHeaderBox = new QCheckBox("跟随", host);
    enableHeaderBox->setObjectName("checkbox_enable");
    enableHeaderBox->setToolTip("跟随通道0使能变化");
    enableHeaderBox->setLayoutDirection(Qt::RightToLeft);
    // The follow box takes row 0 beside the captions, and the channel rows start at row 1.
    grid->addWidget(enableHeaderBox, 0, 0);
    const QStringList captions{"  AI量程", "  AI值 (°C)", "  断偶状态", "  DO值"};
    for (int column = 0; column < captions.size(); ++column)
        grid->addWidget(new QLabel(captions.at(column), host), 0, column + 1);

    for (int n = 0; n < channelCount; ++n) {
        auto* box = new QCheckBox(QString("通道%1").arg(n), host);
        box->setObjectName(QString("checkbox_%1").arg(n));
        box->setLayoutDirection(Qt::RightToLeft);
        connect(box, &QCheckBox::clicked, this, &Zemko62::checkBoxEnableClick);
        channelBoxes << box;
        grid->addWidget(box, n + 1, 0);
        aiRangeEdits << addTableEdit(grid, QString("edit_ai_range%1").arg(n), n + 1, 1, true);
        aiRangeEdits.last()->setMinimumWidth(130);
        aiValueEdits << addTableEdit(grid, QString("edit_value_ai_%1").arg(n), n + 1, 2, true);
        breakStateEdits << addTableEdit(grid, QString("edits_channel_off_state%1").arg(n), n + 1, 3, true);
        // Only channels below doCount get a DO edit and a set button, so doValueEdits and
        // doSetButtons share the channel index 0..doCount-1.
        if (n < doCount) {
            QLineEdit* doEdit = addTableEdit(grid, QString("edit_value_do_%1").arg(n), n + 1, 4, false);
            doEdit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-1]{1}"), doEdit));
            doEdit->setToolTip("输入0或1");
            doValueEdits << doEdit;
            auto* button = new QToolButton(host);
            button->setObjectName(QString("buttonDO_%1").arg(n));
            button->setText("确定");
            connect(button, &QToolButton::clicked, this, &Zemko62::pushButtonDOsetClick);
            doSetButtons << button;
            grid->addWidget(button, n + 1, 5);
        }
    }
    addSpacingRows(grid, channelCount + 1, 7);
}

void Zemko62::fillCombos()
{
    QStringList channels;
    for (int n = 0; n < channelCount; ++n)
        channels << QString::number(n);
    ui->comboBox_channel_num->addItems(channels);
    // The combo follows the order of the model's range table, which codeCodec relies on when it
    // maps codes to entries.
    ui->comboBox_channel_ai_range->addItems(rangeTexts());
    ui->comboBox_channel_bind->addItems(channels);
    ui->comboBox_convert_mode->addItems({"线性映射", "温度直传"});
    ui->comboBox_adc_rate->addItems({"10HZ", "50HZ", "100HZ", "500HZ", "1KHZ"});
    ui->comboBox_alarm_mode->addItems(
        {"无（DO控制输出）", "上限实时报警", "上限锁存报警", "下限实时报警", "下限锁存报警"});
    ui->comboBox_auto_up_enable2->addItems({"否", "是"});
}

QStringList Zemko62::initialReads() const
{
    return zemko62::initialReads();
}

QVector<RegisterMapPanel::GatherRead> Zemko62::gatherReads() const
{
    // Each pass reads break states, DO states, AI words and the enable word; the report for 3_1
    // triggers conversion in handleReport.
    return {{"2_1", 1}, {"1_18", 0}, {"3_1", 1}, {"3_35", 0}};
}

QStringList Zemko62::csvHeader() const
{
    // The column labels use the range codes currently held in 3_18, so ranges written later do not
    // relabel an open file.
    quint16 codes[channelCount];
    for (int n = 0; n < channelCount; ++n)
        codes[n] = item("3_18").value(n);
    return zemko62::csvHeader(codes);
}

void Zemko62::setGatherControlsEnabled(bool enabled)
{
    ui->checkBox_save_csv->setEnabled(enabled);
    ui->pushButton_csv_scan->setEnabled(enabled);
    for (int n = 0; n < doCount; ++n) {
        doValueEdits.at(n)->setReadOnly(!enabled);
        doSetButtons.at(n)->setEnabled(enabled);
    }
}

// Does the same conversion as convertValues for one uploaded word; a mode other than 0 or 1 leaves
// the text empty.
QString Zemko62::convertedText(int channel, quint16 raw) const
{
    QString text;
    switch (item("3_37").value(0)) {
    case 0:
        rangeValue(item("3_18").value(channel), raw, &text);
        break;
    case 1:
        text = tenthsText(raw);
        break;
    }
    return text;
}

// Mode 0 converts by range, mode 1 takes tenths of °C; any other mode has
// no value, so it gives neither sample nor row.
void Zemko62::convertValues()
{
    const int mode = item("3_37").value(0);
    if (mode != 0 && mode != 1)
        return;
    const std::vector<quint16> raws = item("3_1").values();
    const std::vector<quint16> codes = item("3_18").values();
    for (int n = 0; n < channelCount; ++n) {
        const quint16 raw = raws[std::size_t(n)];
        // Mode 0 example: K type (code 112) with raw 32768 gives 32768 / 65535 x 1340 - 40 ≈ 630.0
        // °C. Mode 1 example: raw 0xFF38 gives -20.0.
        aiValues[n] = mode == 0 ? rangeValue(codes[std::size_t(n)], raw, &aiTexts[n]) : qint16(raw) * 0.1f;
        if (mode == 1)
            aiTexts[n] = tenthsText(raw);
    }
    // The chart gets the float values, while the CSV row gets the texts.
    pushChartData(aiValues, channelCount);
    // The lambda reads 2_1 and 1_18 when it runs, so the row holds the break and DO states of that
    // moment.
    queueCsvRow([this](const QString& time) {
        return csvRow(time, aiTexts, item("2_1").values().data(), item("1_18").values().data());
    });
}

void Zemko62::handleReport(const QString& key)
{
    // The live values of every pass come first and touch nothing else.
    if (key == "3_1") {
        if (gathering)
            convertValues();
        return;
    }
    if (key == "2_1") {
        if (gathering) {
            // Break states are shown only while gathering, just as the AI values are.
            const std::vector<quint16> breaks = item(key).values();
            for (int n = 0; n < channelCount; ++n)
                UiHelper::showText(breakStateEdits.at(n), QString::number(breaks[std::size_t(n)]));
        }
        return;
    }
    // A new range read relabels the AI range column for every channel.
    if (key == "3_18") {
        const std::vector<quint16> codes = item(key).values();
        for (int n = 0; n < channelCount; ++n)
            aiRangeEdits.at(n)->setText(rangeText(codes[std::size_t(n)]));
    }
    // Only bit n of word 0 decides channel n's box and its flag in channelEnable.
    if (key == "3_35")
        showEnables(item(key).value(0), channelEnable, channelBoxes);
    // A change to either half of the upload layout reapplies it to the upload server.
    if (key == "3_65" || key == "3_67")
        applyUploadLayout();
}

void Zemko62::slotRefreshValue()
{
    if (!gathering)
        return;
    const std::vector<quint16> breaks = item("2_1").values();
    for (int n = 0; n < channelCount; ++n) {
        // Disabled channels keep their last text; a break state of 1 shows breakText in place of
        // the value.
        if (channelEnable[n] != 0)
            UiHelper::showText(aiValueEdits.at(n), breaks[std::size_t(n)] == 1 ? breakText : aiTexts[n]);
    }
}

void Zemko62::checkBoxEnableClick()
{
    const int n = senderChannel("checkbox");
    if (n < 0 || n >= channelCount)
        return;
    const int state = channelBoxes.at(n)->isChecked() ? 1 : 0;
    RegisterItem& enables = item("3_35");
    // With the follow box checked, a click on channel 0 sets or clears every channel at once: the
    // whole word becomes 0xFFFF or 0.
    if (n == 0 && enableHeaderBox->isChecked()) {
        std::fill(std::begin(channelEnable), std::end(channelEnable), quint16(state));
        enables.stage(0, state ? 0xffff : 0);
    } else {
        channelEnable[n] = quint16(state);
        quint16 bit = 0;
        setEnableBit(&bit, n, state);
        // Otherwise only channel n's bit is staged, with 1 << n as the third argument; for
        // example, channel 3 switched on stages 0x0008 with 0x0008.
        enables.stage(0, bit, quint16(1u << n));
    }
    setWriteRequest("3_35", 1, 0);
}

void Zemko62::pushButtonDOsetClick()
{
    const int n = senderChannel("buttonDO");
    if (n < 0 || n >= doCount)
        return;
    // The write is queued only if the edit's text passes its codec, which accepts only 0 or 1.
    if (stageFields({doValueEdits.at(n)}))
        setWriteRequest("1_18", 1, 0);
}

void Zemko62::on_comboBox_channel_num_currentIndexChanged(QString arg1)
{
    const int n = arg1.toInt();
    ui->groupBox_channel->setTitle(QString("通道%1").arg(n));
    // Channels from doCount on have no DO alarm settings, so their bind, alarm value, hysteresis
    // and mode widgets are hidden.
    const bool hasOutput = n < doCount;
    for (QWidget* widget : std::initializer_list<QWidget*>{
             ui->label_channel_bind, ui->comboBox_channel_bind, ui->label_do_alarm_value,
             ui->lineEdit_do_alarm_value, ui->label_do_alarm_back_value, ui->lineEdit_do_alarm_back_value,
             ui->label_comboBox_alarm_mode, ui->comboBox_alarm_mode})
        widget->setVisible(hasOutput);
    showChannel(n);
}

void Zemko62::on_pushButton_channel_set_clicked()
{
    if (!stageFields({ui->comboBox_channel_ai_range, ui->comboBox_channel_bind, ui->lineEdit_do_alarm_value,
                      ui->lineEdit_do_alarm_back_value, ui->comboBox_alarm_mode}))
        return;
    setWriteRequest("3_18", 1, 0);
    // The range is written for any channel; the DO alarm registers are written only for channels
    // below doCount.
    if (ui->comboBox_channel_num->currentText().toInt() >= doCount)
        return;
    for (const char* key : {"3_41", "3_50", "3_44", "3_47"})
        setWriteRequest(key, 1, 0);
}

void Zemko62::on_toolButton_batch_set_clicked()
{
    // Channel 0's settings must be known, or the copy would spread zeros.
    if (!channelZeroKnown(channelViewKeys))
        return;
    RegisterItem& ranges = item("3_18");
    // Copies channel 0's range into every other channel's word.
    for (int n = 1; n < channelCount; ++n)
        ranges.stage(n, ranges.value(0));
    // Each of these DO blocks holds two words, and word 0 is copied into word 1.
    for (const char* key : {"3_41", "3_44", "3_47", "3_50"})
        item(key).stage(1, item(key).value(0));
    for (const QString& key : channelViewKeys)
        setWriteRequest(key, 1, 0);
}

void Zemko62::on_pushButton_ok_clicked()
{
    if (!stageFields({ui->comboBox_convert_mode, ui->comboBox_adc_rate, ui->lineEdit_watch_dog}))
        return;
    for (const char* key : {"3_37", "3_39", "3_56"})
        setWriteRequest(key, 1, 0);
}

void Zemko62::on_pushButton_fresh_clicked()
{
    setReadRequest("3_53", 1, 0);
}

void Zemko62::on_pushButton_register_ok_clicked()
{
    // A changed layout is checked against the other half as the module holds it.
    const auto layoutValid = [](const EntryLookup& entry) {
        const std::optional<quint16> first = entry("3_65", 0);
        const std::optional<quint16> count = entry("3_67", 0);
        // A half that is neither staged nor known skips the check and lets the write go ahead.
        if (!first || !count || uploadLayoutValid(*first, *count))
            return true;
        UiHelper::tellInfo("“寄存器数量”的值无效，未写入板卡");
        return false;
    };
    if (!stageFields({ui->comboBox_auto_up_enable2, ui->lineEdit_auto_up_addr2, ui->lineEdit_auto_up_port2,
                      ui->lineEdit_register_start_addr, ui->lineEdit_register_count},
                     layoutValid))
        return;
    for (const char* key : {"3_58", "3_60", "3_63", "3_65", "3_67"})
        setWriteRequest(key, 1, 0);
}

void Zemko62::applyUploadLayout()
{
    const int first = item("3_65").value(0);
    const int count = item("3_67").value(0);
    autoUploadServer->setFrameLayout(first, count);
    // Logs once per server start, because layoutNoted is cleared only when the server starts.
    if (autoUploadRunning && !layoutNoted && !uploadLayoutValid(first, count)) {
        layoutNoted = true;
        addLog(1, boardName, address, "自动上传的寄存器地址与数量超出16个通道，上传数据无法显示");
    }
}

void Zemko62::on_pushButton_auto_start_clicked()
{
    if (autoUploadRunning) {
        autoUploadServer->stopServer();
        ui->pushButton_auto_start->setText("启动");
        autoUploadRunning = false;
        return;
    }
    // A port never read from the module (or 0) is one the module cannot reach.
    const RegisterItem& portItem = item("3_63");
    if (!portItem.known(0) || portItem.value(0) == 0
        || autoUploadServer->startServer(uploadListenAddress, portItem.value(0)) != 0) {
        addLog(2, boardName, address, "自动上传tcp服务启动失败！");
        return;
    }
    ui->pushButton_auto_start->setText("关闭");
    autoUploadRunning = true;
    // Clearing the noted peers and the layout flag lets a new run log both again.
    notedUploadPeers.clear();
    layoutNoted = false;
    // Pushes the layout already read from the module to the new server.
    applyUploadLayout();
    addLog(0, boardName, address, "自动上传tcp服务启动成功！");
}

void Zemko62::slot_on_frame(int firstChannel, QVector<quint16> values, QString peerAddress)
{
    // Frames from any other address are logged once per address per run and then dropped.
    if (peerAddress != address) {
        if (!notedUploadPeers.contains(peerAddress)) {
            notedUploadPeers.insert(peerAddress);
            addLog(1, boardName, peerAddress, "收到其他地址的自动上传连接，数据不显示");
        }
        return;
    }
    // Looked up once per frame: frames come far faster than polls.
    const RegisterItem& breaks = item("2_1");
    for (int c = 0; c < channelCount; ++c) {
        // k is channel c's index in the frame; for example, firstChannel 2 with 3 values fills
        // channels 2 to 4 and blanks all the others.
        const int k = c - firstChannel;
        QString text;
        if (k >= 0 && k < values.size())
            text = breaks.value(c) == 1 ? breakText : convertedText(c, values.at(k));
        uploadEdits.value(c)->setText(text);
    }
}
