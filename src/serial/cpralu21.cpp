/*
 * A board panel for one multi-channel analog input module on a serial line. It builds a
 * per-channel table of enable boxes, range combos, and value, maximum and minimum fields, and
 * reaches the module only through its CPralu21Thread worker. User actions stage tables on the
 * worker and raise numbered request codes through sendCode. The worker answers with
 * sigUpdateBoard, and the update type decides how slotOnUpdateBoard stores the words. The enable
 * and range tables must be read back from the module before any edit of them is sent. While
 * gathering, value updates feed the chart and, optionally, a CSV log whose columns are fixed at
 * start.
 */
#include "serial/cpralu21.h"

#include "app/applog.h"
#include "app/uihelper.h"
#include "charts/csvtimestamp.h"
#include "charts/qcsvfile.h"
#include "charts/qcustomplotform.h"
#include "comm/boardtexts.h"
#include "comm/registries.h"
#include "comm/workerretirement.h"
#include "comm/wrapperlibmodbus.h"
#include "platform/defaultfolder.h"
#include "serial/cpralu21thread.h"
#include "serial/datashowtypeconfig.h"
#include "serial/praluranges.h"
#include "ui_cpralu21.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const char IniFilter[] = "Ini Files (*.ini)";
const char IniName[] = "Pralu-21.ini";

QString utf8(const char* text)
{
    return QString::fromUtf8(text);
}

// The word after the second blank of a range text: "V", "mV" or "mA".
QString unitOfRangeText(const QString& text)
{
    // Consecutive blanks produce empty words that still count toward the index.
    const QStringList words = text.split(QLatin1Char(' '));
    // Returns the fourth blank-separated word, or an empty string when the text has three words or
    // fewer.
    return words.size() > 3 ? words.at(3) : QString();
}

// Sets or clears one channel's bit in the two-word enable mask: channel 17 lands in word 1, bit 1.
// Out-of-range channels, and values other than 0 or 1, leave the mask untouched.
void setMaskBit(quint16* mask, int channel, int value)
{
    if (channel < 0 || channel >= CPralu21::Channels || (value != 0 && value != 1))
        return;
    quint16& word = mask[channel / 16];
    const quint16 bit = quint16(1u << (channel % 16));
    word = value ? quint16(word | bit) : quint16(word & ~bit);
}

} // namespace

CPralu21::CPralu21(const QString& port, const QString& slaveText, const QString& type, QWidget* parent)
    : QWidget(parent), ui(new Ui::CPralu21)
{
    // Both lookups come from the same table: text to code for what the user picks, code to text
    // for what the module reports.
    for (const PraluRange& range : praluRangeTable()) {
        rangeCodes.insert(range.text, range.code);
        rangeTexts.insert(range.code, range.text);
    }
    initForm();
    initBoard(port, slaveText, type);
    addBoardLog(0, boardType, slaveId, utf8("板卡界面初始化开始..."));
    // The timer repaints value fields from the last formatted texts, so the screen refresh rate
    // does not depend on how often the worker reports.
    refreshTimer = new QTimer(this);
    connect(refreshTimer, SIGNAL(timeout()), this, SLOT(slotRefreshValue()));
    refreshTimer->start(100);
    addBoardLog(0, boardType, slaveId, utf8("板卡界面初始化完成"));
}

CPralu21::~CPralu21()
{
    // The worker first, so no update arrives for a panel half gone: it ends
    // by itself, a transaction under way within its time-out, and nothing
    // waits for it. Then the writer, so every queued row reaches the file.
    worker->requestEnd();
    retireWorker(worker);
    worker = nullptr;
    csvFile->stop();
    delete csvFile;
    delete ui;
}

void CPralu21::initForm()
{
    // setupUi must run before anything below touches ui members.
    ui->setupUi(this);
    ui->widget->setMinimumHeight(500);
    ui->tabWidget->setTabText(0, "AI");
    ui->tabWidget->setTabText(1, " ");
    ui->tabWidget->setTabEnabled(1, false);

    auto* chartLayout = new QVBoxLayout(ui->widget_3);
    plotForm = new QCustomPlotForm(Channels, enables, "AI", 1, ui->widget_3);
    chartLayout->addWidget(plotForm);

    buildChannelTable();
    // setChecked does not emit clicked(), so checkBoxValueClick does not run for these starting
    // states.
    valueBox->setChecked(true);
    maxBox->setChecked(false);
    minBox->setChecked(false);
    ui->lineEdit_csv_path->setReadOnly(true);
    ui->lineEdit_csv_path->setText(platformDefaultFolder());
}

void CPralu21::buildChannelTable()
{
    // Row 0 holds the headers, rows 1 to Channels hold one channel each, the next row is a blank
    // spacer, and the row after it holds the three configuration buttons.
    QGridLayout* grid = UiHelper::topLeftGrid(ui->widget_2);

    auto headerBox = [&](const char* name, const char* text, int column) {
        auto* box = new QCheckBox(utf8(text), ui->widget_2);
        box->setObjectName(name);
        box->setLayoutDirection(Qt::RightToLeft);
        grid->addWidget(box, 0, column);
        connect(box, SIGNAL(clicked()), this, SLOT(checkBoxValueClick()));
        return box;
    };
    auto headerLabel = [&](const char* text, int column) {
        grid->addWidget(new QLabel(utf8(text), ui->widget_2), 0, column);
    };
    // Header boxes carry a non-numeric word after the underscore, so channelOfSender returns -1
    // for them.
    enableBatchBox = headerBox("checkbox_enable", "使能 批量", 0);
    headerLabel("  量程", 1);
    valueBox = headerBox("checkbox_value", "采集值", 3);
    headerLabel(" 单位", 4);
    maxBox = headerBox("checkbox_max", " 历史最大值", 5);
    maxBatchBox = headerBox("checkbox_max_batch", " 批量", 6);
    minBox = headerBox("checkbox_min", " 历史最小值", 7);
    minBatchBox = headerBox("checkbox_min_batch", " 批量", 8);

    QStringList texts;
    for (const PraluRange& range : praluRangeTable())
        texts << range.text;
    auto readOnlyEdit = [&](const QString& name) {
        auto* edit = new QLineEdit(ui->widget_2);
        edit->setObjectName(name);
        edit->setReadOnly(true);
        return edit;
    };
    auto button = [&](const QString& name, const char* text, const char* slot) {
        auto* b = new QPushButton(utf8(text), ui->widget_2);
        b->setObjectName(name);
        connect(b, SIGNAL(clicked()), this, slot);
        return b;
    };
    // Each object name puts the channel number after the first underscore, which is how
    // channelOfSender finds the row behind a signal.
    for (int n = 0; n < Channels; ++n) {
        const int row = n + 1;
        const QString number = QString::number(n);
        auto* box = new QCheckBox("AI" + number, ui->widget_2);
        box->setObjectName("checkbox_" + number);
        box->setLayoutDirection(Qt::RightToLeft);
        connect(box, SIGNAL(clicked()), this, SLOT(checkBoxEnableClick()));
        enableBoxes << box;
        grid->addWidget(box, row, 0);

        auto* combo = new QComboBox(ui->widget_2);
        combo->setObjectName("comboBox_" + number);
        combo->addItems(texts);
        // Connected only after addItems, because filling the combo moves its index from -1 to 0
        // and would otherwise send a range change.
        connect(combo, SIGNAL(currentIndexChanged(const QString&)), this,
                SLOT(comboBox_currentIndexChanged(QString)));
        rangeCombos << combo;
        // Remembers the index last shown, so a change that cannot be sent yet can be put back.
        shownRangeIndex << 0;
        grid->addWidget(combo, row, 1);
        // A single batch button, beside channel 0's combo, copies that channel's range to every
        // other channel.
        if (n == 0) {
            batchButton = button("button_more", "批量", SLOT(pushButtonBatchClick()));
            grid->addWidget(batchButton, row, 2);
        }
        valueEdits << readOnlyEdit("edit_value_" + number);
        grid->addWidget(valueEdits.last(), row, 3);
        auto* unit = new QLabel(ui->widget_2);
        unit->setObjectName("lable_" + number);
        unitLabels << unit;
        grid->addWidget(unit, row, 4);
        maxEdits << readOnlyEdit("edit_max_" + number);
        grid->addWidget(maxEdits.last(), row, 5);
        maxResetButtons << button("buttonMax_" + number, "复位", SLOT(pushButtonMaxResetClick()));
        grid->addWidget(maxResetButtons.last(), row, 6);
        minEdits << readOnlyEdit("edit_" + number);
        grid->addWidget(minEdits.last(), row, 7);
        minResetButtons << button("buttonMin_" + number, "复位", SLOT(pushButtonMinResetClick()));
        grid->addWidget(minResetButtons.last(), row, 8);
    }
    for (int column = 0; column < 9; ++column)
        grid->addWidget(new QLabel("   ", ui->widget_2), Channels + 1, column);
    // All three buttons share one slot, which tells them apart by object name.
    grid->addWidget(button("button_config", "数据格式配置", SLOT(pushButtonConfigClick())), Channels + 2, 1);
    grid->addWidget(button("button_export", "导出配置", SLOT(pushButtonConfigClick())), Channels + 2, 3);
    grid->addWidget(button("button_import", "导入配置", SLOT(pushButtonConfigClick())), Channels + 2, 5);
}

void CPralu21::initBoard(const QString& port, const QString& slaveText, const QString& type)
{
    portName = port;
    boardType = type;
    bool slaveOk = false;
    // A text that does not parse leaves slaveId at 0 and slaveOk false; the check below then stops
    // all communication.
    slaveId = slaveText.toInt(&slaveOk, 10);
    csvFile = new QCSVFile;

    // operator[] creates the port's map entry and the board's record if they are missing, so the
    // record exists from here on.
    SerialBoardInfo& record = g_comBoardMap[portName][serialBoardKey(slaveId, boardType)];
    record.slaveText = slaveText;
    ui->lineEdit_interval->setText(QString::number(record.pollInterval));
    ui->groupBox->setTitle(g_modelInfoMap.value(boardType).displayText);

    const std::shared_ptr<WrapperLibModbus> master = g_comPortMap.value(portName).master;
    const bool reachable = master && master->ctx;
    // The worker is created even without an open line, with a null context and mutex, so the
    // destructor and slots always have a worker. Only start() is skipped below.
    worker = new CPralu21Thread(reachable ? master->ctx : nullptr, portName, slaveId,
                                reachable ? master->mutex : nullptr, boardType);
    // A stored interval below 1 is raised to 1.
    worker->pollInterval = qMax(1, record.pollInterval);
    connect(worker, SIGNAL(sigUpdateBoard(QString, int, int, QVector<quint16>)), this,
            SLOT(slotOnUpdateBoard(QString, int, int, QVector<quint16>)));
    // Slave 0 is the broadcast address: a write to it would set every module
    // on the line.
    if (!slaveOk || slaveId < 1 || slaveId > 255) {
        addBoardLog(2, boardType, slaveId, utf8("板卡地址无效（1~255），不与板卡通信"));
        return;
    }
    if (!reachable) {
        addBoardLog(2, boardType, slaveId, utf8("串口未打开，不与板卡通信"));
        return;
    }
    // Raised before the worker runs: raised after, a worker that made its
    // first pass already would serve it only after a whole poll interval.
    sendCode(100);
    worker->start();
}

SerialBoardInfo* CPralu21::listedRecord()
{
    // find rather than operator[], so a board already removed from the map is not recreated here.
    const auto boards = g_comBoardMap.find(portName);
    if (boards == g_comBoardMap.end())
        return nullptr;
    const auto board = boards->find(serialBoardKey(slaveId, boardType));
    return board == boards->end() ? nullptr : &board.value();
}

void CPralu21::sendCode(int code)
{
    // Every request carries the port, slave address, board type and code through the worker's own
    // signal.
    emit worker->sigQuerySetup(portName, slaveId, boardType, code);
}

void CPralu21::formatValues(int count, const quint16* raw, double* out, QString* texts)
{
    formatPraluValues(count, raw, showTypes, ranges, selfRanges, out, texts);
}

void CPralu21::pushChartData(const quint16* raw, const double* converted, int count)
{
    emit plotForm->sigOnDataCome(QVariant::fromValue(praluChartValues(chartMode, raw, converted, count)));
}

void CPralu21::slotOnUpdateBoard(QString, int, int update_type, QVector<quint16> data)
{
    // Each case checks the word count before using the data, and types not listed here are
    // ignored. Value, maximum and minimum updates are dropped while not gathering.
    switch (update_type) {
    case 1: {
        if (data.size() != 7)
            return;
        // A board deleted while this panel waits to go keeps no record.
        SerialBoardInfo *record = listedRecord();
        if (!record)
            return;
        // The seven words are stored in full, and the model and version texts are derived from
        // words 0, 1 and 3.
        std::copy(data.cbegin(), data.cend(), record->commRegs.begin());
        record->text1 = boardModelText(data[0], data[1]);
        record->text2 = boardVersionText(data[3]);
        break;
    }
    case 2:
        if (data.isEmpty())
            return;
        safeTime = data[0];
        ui->lineEdit_timeout->setText(QString::number(safeTime));
        ui->groupBox->setTitle(g_modelInfoMap.value(boardType).displayText);
        break;
    case 3:
        if (gathering && data.size() == Channels)
            valueUpdate(data);
        break;
    case 4:
        if (gathering && data.size() == Channels)
            historyUpdate(data, maxTexts, maxEdits);
        break;
    case 5:
        if (gathering && data.size() == Channels)
            historyUpdate(data, minTexts, minEdits);
        break;
    // Both update types carry a full range table and are handled the same way. Once one arrives,
    // range edits are allowed.
    case 6:
    case 503:
        if (data.size() != Channels)
            return;
        std::copy(data.cbegin(), data.cend(), ranges);
        rangesKnown = true;
        refreshRangesAndUnits();
        break;
    // Both update types carry the two-word enable mask, which unlocks enable edits.
    case 7:
    case 500:
        if (data.size() != 2)
            return;
        storeMask(data);
        slotOnUpdateChannelEnableState();
        break;
    default:
        break;
    }
}

void CPralu21::storeMask(const QVector<quint16>& mask)
{
    enableMask[0] = mask[0];
    enableMask[1] = mask[1];
    for (int n = 0; n < Channels; ++n)
        enables[n] = (enableMask[n / 16] >> (n % 16)) & 1;
    enablesKnown = true;
}

void CPralu21::valueUpdate(const QVector<quint16>& raw)
{
    // Raw words are kept alongside the converted numbers and texts, because the chart can be fed
    // either.
    std::copy(raw.cbegin(), raw.cend(), rawValues);
    formatValues(Channels, rawValues, values, valueTexts);
    pushChartData(rawValues, values, Channels);
    if (!ui->checkBox_save_csv->isChecked())
        return;
    // Row layout matches the header written at start: time, then values, then maxima, then minima,
    // over the channels fixed at start. The maxima and minima are the latest texts from
    // historyUpdate.
    QStringList row{praluTimeField(QDateTime::currentDateTime())};
    for (int n : runChannels)
        row << valueTexts[n];
    for (int n : runChannels)
        row << maxTexts[n];
    for (int n : runChannels)
        row << minTexts[n];
    csvFile->appendRow(row);
}

void CPralu21::historyUpdate(const QVector<quint16>& raw, QString* texts, const QList<QLineEdit*>& edits)
{
    // Only the texts are kept; the converted numbers are discarded.
    double unused[Channels];
    formatValues(Channels, raw.constData(), unused, texts);
    for (int n = 0; n < Channels; ++n) {
        // Texts are refreshed for every channel, but only enabled channels show them.
        if (enables[n])
            edits.at(n)->setText(texts[n]);
    }
}

void CPralu21::showRangeOf(int n)
{
    // A code with no entry yields an empty text. The combo is then left as it was, and in
    // engineering mode the unit is cleared.
    const QString text = rangeTexts.value(ranges[n]);
    const int index = rangeCombos.at(n)->findText(text);
    if (index >= 0) {
        // The flag makes comboBox_currentIndexChanged ignore this change, so a value read from the
        // module is not written back to it.
        showingModule = true;
        rangeCombos.at(n)->setCurrentIndex(index);
        showingModule = false;
        shownRangeIndex[n] = index;
    }
    switch (showTypes[n]) {
    case ShowEngineering:
        unitLabels.at(n)->setText(unitOfRangeText(text));
        break;
    case ShowRaw:
        unitLabels.at(n)->clear();
        break;
    case ShowCustom:
        unitLabels.at(n)->setText(selfRanges[n].selfTitle);
        break;
    default:
        break;
    }
}

void CPralu21::refreshRangesAndUnits()
{
    for (int n = 0; n < Channels; ++n) {
        // Channels whose show type compares above ShowCustom keep their current combo and unit.
        if (showTypes[n] <= ShowCustom)
            showRangeOf(n);
    }
}

void CPralu21::slotOnUpdateChannelEnableState()
{
    for (int n = 0; n < Channels; ++n) {
        // Values other than 0 or 1 leave the box as it is.
        if (enables[n] == 1)
            enableBoxes.at(n)->setChecked(true);
        else if (enables[n] == 0)
            enableBoxes.at(n)->setChecked(false);
    }
    emit plotForm->sigEnableChannel();
}

void CPralu21::slotRefreshValue()
{
    for (int n = 0; n < Channels; ++n) {
        // A disabled channel keeps showing its last text.
        if (enables[n])
            valueEdits.at(n)->setText(valueTexts[n]);
    }
}

int CPralu21::channelOfSender() const
{
    const QObject* from = sender();
    if (!from)
        return -1;
    bool ok = false;
    // The number is taken from the second underscore-separated word of the sender's name:
    // "buttonMax_3" gives 3, while "checkbox_value" fails to parse and gives -1.
    const int n = from->objectName().section(QLatin1Char('_'), 1, 1).toInt(&ok, 10);
    return ok && n >= 0 && n < Channels ? n : -1;
}

bool CPralu21::tableKnown(bool known, int readCode)
{
    if (known)
        return true;
    // Writing a table never read would send zeros for what the module holds.
    sendCode(readCode);
    UiHelper::tellInfo(utf8("尚未从板卡读到当前设置，已重新读取，请稍后再试"));
    return false;
}

void CPralu21::checkBoxEnableClick()
{
    const QObject* from = sender();
    const int n = channelOfSender();
    // Besides a channel number, the sender's name must begin with "checkbox", so only the
    // per-channel enable boxes pass.
    if (!from || from->objectName().section(QLatin1Char('_'), 0, 0) != QLatin1String("checkbox") || n < 0)
        return;
    const int state = enableBoxes.at(n)->isChecked() ? 1 : 0;
    if (!tableKnown(enablesKnown, 7)) {
        // Puts the box back, because the click could not be applied.
        enableBoxes.at(n)->setChecked(!state);
        return;
    }
    // A click on channel 0 while the batch box is ticked applies to all channels; otherwise only
    // the clicked channel changes.
    const bool all = n == 0 && enableBatchBox->isChecked();
    for (int c = all ? 0 : n; c <= (all ? Channels - 1 : n); ++c) {
        enables[c] = quint16(state);
        setMaskBit(enableMask, c, state);
    }
    // The mask is staged on the worker before code 500 is raised; this order is kept.
    worker->stageEnableMask(enableMask);
    sendCode(500);
}

void CPralu21::checkBoxValueClick()
{
    const QObject* from = sender();
    if (!from)
        return;
    const QString name = from->objectName();
    if (name == QLatin1String("checkbox_value"))
        worker->readValues = valueBox->isChecked();
    else if (name == QLatin1String("checkbox_max"))
        worker->readMax = maxBox->isChecked();
    else if (name == QLatin1String("checkbox_min"))
        worker->readMin = minBox->isChecked();
}

void CPralu21::pushButtonMaxResetClick()
{
    markResets(501, maxBatchBox);
}

void CPralu21::pushButtonMinResetClick()
{
    markResets(502, minBatchBox);
}

void CPralu21::markResets(int code, const QCheckBox* batchBox)
{
    const int n = channelOfSender();
    if (n < 0)
        return;
    // Same batch rule as for enables: channel 0 with its batch box ticked marks every channel,
    // followed by a single request.
    const bool all = n == 0 && batchBox->isChecked();
    for (int c = all ? 0 : n; c <= (all ? Channels - 1 : n); ++c)
        worker->markReset(code, c);
    sendCode(code);
}

void CPralu21::comboBox_currentIndexChanged(QString str)
{
    const int n = channelOfSender();
    if (n < 0 || showingModule)
        return; // showing the module's own code is no choice to send back
    if (!tableKnown(rangesKnown, 6)) {
        showingModule = true;
        // Restored inside the guard, so the restore does not re-enter this slot.
        rangeCombos.at(n)->setCurrentIndex(shownRangeIndex.at(n));
        showingModule = false;
        return;
    }
    shownRangeIndex[n] = rangeCombos.at(n)->currentIndex();
    // A text missing from the map gives code 0. That code is staged but no request is raised for
    // it.
    ranges[n] = rangeCodes.value(str);
    worker->stageRanges(ranges);
    if (ranges[n] != 0)
        sendCode(503);
}

void CPralu21::pushButtonBatchClick()
{
    if (!tableKnown(rangesKnown, 6))
        return;
    const QString text = rangeCombos.at(0)->currentText();
    // Each combo whose index actually changes emits its own signal, so each goes through
    // comboBox_currentIndexChanged and sends its own request.
    for (int n = 1; n < Channels; ++n)
        rangeCombos.at(n)->setCurrentText(text);
}

void CPralu21::pushButtonConfigClick()
{
    const QObject* from = sender();
    const QString name = from ? from->objectName() : QString();
    if (name == QLatin1String("button_config")) {
        // The dialog is created once, parented to this panel, and reused afterward.
        if (!showTypeDialog) {
            showTypeDialog = new DataShowTypeConfig(this);
            showTypeDialog->setWindowTitle(utf8("数据格式设置"));
            connect(showTypeDialog, SIGNAL(sigShowTypeChanged()), this, SLOT(slotOnShowTypeChanged()));
        }
        // Taken anew each time, so an import in between is not undone.
        showTypeDialog->init(Channels, showTypes, selfRanges);
        UiHelper::runDialog(*showTypeDialog);
    } else if (name == QLatin1String("button_export")) {
        exportConfig();
    } else if (name == QLatin1String("button_import")) {
        importConfig();
    }
}

void CPralu21::slotOnShowTypeChanged()
{
    refreshRangesAndUnits();
    if (gathering)
        applyChartRange();
}

void CPralu21::applyChartRange()
{
    const PraluChartRange chart = chartRangeForGather(Channels, ranges, showTypes, selfRanges);
    // chartMode decides what pushChartData sends from then on.
    chartMode = chart.mode;
    emit plotForm->sigSetYRange(chart.low, chart.high, chart.title);
}

void CPralu21::setChannelEditsEnabled(bool enabled)
{
    // Locked during gathering, because the CSV columns and chart range depend on these settings.
    // Reset buttons and the show-type dialog stay usable.
    batchButton->setEnabled(enabled);
    ui->checkBox_save_csv->setEnabled(enabled);
    ui->pushButton_csv_scan->setEnabled(enabled);
    for (int n = 0; n < Channels; ++n) {
        enableBoxes.at(n)->setEnabled(enabled);
        rangeCombos.at(n)->setEnabled(enabled);
    }
}

void CPralu21::on_pushButton_start_gather_clicked()
{
    if (gathering) {
        gathering = false;
        ui->pushButton_start_gather->setText(utf8("开始采集"));
        setChannelEditsEnabled(true);
        // Stopping raises codes 53, 54 and 55. It leaves the CSV writer running and the columns as
        // they were.
        for (int code : {53, 54, 55})
            sendCode(code);
        return;
    }
    // The set of enabled channels is fixed here for the whole run. For example, with channels 0
    // and 2 enabled, the header has seven columns: Time, AI0, AI2, HisMax0, HisMax2, HisMin0,
    // HisMin2.
    runChannels.clear();
    for (int n = 0; n < Channels; ++n) {
        if (enables[n])
            runChannels << n;
    }
    if (ui->checkBox_save_csv->isChecked()) {
        // If setInfo fails, the panel returns before gathering is set, so nothing changes.
        if (csvFile->setInfo(ui->lineEdit_csv_path->text(), portName, QString::number(slaveId), boardType) < 0) {
            UiHelper::tellInfo(utf8("CSV文件无法保存，请先选择保存目录"));
            return;
        }
        csvFile->start();
        QStringList header{"Time"};
        for (int n : runChannels)
            header << QStringLiteral("AI%1(%2)").arg(n).arg(rangeTexts.value(ranges[n]));
        for (int n : runChannels)
            header << QStringLiteral("HisMax%1").arg(n);
        for (int n : runChannels)
            header << QStringLiteral("HisMin%1").arg(n);
        csvFile->appendRow(header);
    }
    gathering = true;
    ui->pushButton_start_gather->setText(utf8("停止采集"));
    setChannelEditsEnabled(false);
    // The chart range is set before the value requests go out, so the first data arrives in the
    // right mode.
    applyChartRange();
    for (int code : {3, 4, 5})
        sendCode(code);
}

void CPralu21::on_pushButton_interval_set_clicked()
{
    bool ok = false;
    const int interval = ui->lineEdit_interval->text().trimmed().toInt(&ok, 10);
    // Values such as 0, 60001 or non-numbers are rejected before anything is stored.
    if (!ok || interval < 1 || interval > 60000) {
        UiHelper::tellInfo(utf8("读取间隔须为 1~60000 ms"));
        return;
    }
    SerialBoardInfo *record = listedRecord();
    if (!record)
        return;
    // The interval is stored only in the board's record; the worker's own field is not touched
    // here, and code 600 follows.
    record->pollInterval = interval;
    sendCode(600);
}

void CPralu21::on_pushButton_csv_scan_clicked()
{
    const QString folder = UiHelper::chooseFolder(platformDefaultFolder(), false, 700, 450);
    // An empty result leaves the current folder unchanged.
    if (!folder.isEmpty())
        ui->lineEdit_csv_path->setText(folder);
}

void CPralu21::on_pushButton_safetime_setup_clicked()
{
    bool ok = false;
    const int time = ui->lineEdit_timeout->text().trimmed().toInt(&ok, 10);
    // The module takes 0 (off) or 5 to 65534 tenths of a second.
    if (!ok || !(time == 0 || (time >= 5 && time <= 65534))) {
        UiHelper::tellInfo(utf8("安全通信时间须为 0（禁用）或 5~65534"));
        return;
    }
    safeTime = quint16(time);
    worker->stageSafeTime(safeTime);
    sendCode(504);
}

QVector<PraluChannelConfig> CPralu21::channelConfigs() const
{
    QVector<PraluChannelConfig> channels(Channels);
    // Builds one entry per channel from the panel's current tables, in channel order.
    for (int n = 0; n < Channels; ++n)
        channels[n] = {enables[n], ranges[n], showTypes[n], selfRanges[n]};
    return channels;
}

void CPralu21::tellFailure(const QString& text)
{
    addBoardLog(2, boardType, slaveId, text);
    UiHelper::tellInfo(text);
}

void CPralu21::exportConfig()
{
    // Exporting is refused until both the ranges and the enables have been read from the module.
    if (!rangesKnown || !enablesKnown) {
        tellFailure(utf8("导出配置失败：尚未从板卡读到通道量程和使能"));
        return;
    }
    const QString chosen = UiHelper::chooseSaveFile(IniFilter, platformDefaultFolder(), IniName);
    if (chosen.isEmpty())
        return;
    const QString path = withIniSuffix(chosen);
    QString error;
    if (!writePraluConfig(path, channelConfigs(), &error)) {
        tellFailure(utf8("导出配置失败：") + error);
        return;
    }
    addBoardLog(0, boardType, slaveId, utf8("导出配置成功：") + path);
}

void CPralu21::importConfig()
{
    if (gathering) {
        // The running log's columns belong to the channels it started with.
        tellFailure(utf8("导入配置失败：请先停止采集"));
        return;
    }
    if (!rangesKnown || !enablesKnown) {
        tellFailure(utf8("导入配置失败：尚未从板卡读到通道量程和使能"));
        // Re-reads the tables, so a later try can succeed.
        sendCode(100);
        return;
    }
    const QString path = UiHelper::chooseOpenFile(IniFilter, platformDefaultFolder(), IniName);
    if (path.isEmpty())
        return;
    const PraluConfigRead read = readPraluConfig(path);
    if (!read.ok) {
        tellFailure(utf8("导入配置失败：") + read.error);
        return;
    }
    // A file that declares more channels than the panel has only earns a warning in the log.
    if (read.declaredCount > Channels)
        addBoardLog(1, boardType, slaveId,
                    utf8("配置文件有 %1 个通道，只导入前 %2 个").arg(read.declaredCount).arg(Channels));
    // Channels absent from the file keep their current settings. Each imported enable also updates
    // its mask bit.
    for (int n = 0; n < read.channels.size(); ++n) {
        const PraluChannelConfig& channel = read.channels.at(n);
        enables[n] = channel.enable;
        setMaskBit(enableMask, n, channel.enable);
        ranges[n] = channel.range;
        showTypes[n] = channel.showType;
        selfRanges[n] = channel.self;
    }
    // Both tables are staged before their codes are raised, as in single edits.
    worker->stageEnableMask(enableMask);
    worker->stageRanges(ranges);
    sendCode(500);
    sendCode(503);
    addBoardLog(0, boardType, slaveId, utf8("导入配置成功：") + path);
}
