#include "panels/zemko63/zemko63.h"

#include "app/globals.h"
#include "app/logcategories.h"
#include "app/uihelper.h"
#include "charts/qcustomplotform.h"
#include "panels/zemko63/byteorder.h"
#include "panels/zemko63/zemko63csv.h"
#include "panels/zemko63/zemko63registermap.h"
#include "panels/zemko63/zemko63texts.h"
#include "ui_zemko63.h"

#include <QDebug>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTimer>

#include <cmath>

namespace {

// A write's changes, collected and checked before any is staged, so a refused
// field leaves the whole write undone.
struct StagedEntry
{
    QString key;
    int index;
    quint16 value;
};

// The name block and offset of channel n's name: channels 0..3 in the first
// item of the pair, 4..7 in the second.
QString nameKey(int firstAddress, int channel)
{
    return registerKey(3, channel < 4 ? firstAddress : firstAddress + 64);
}

const QStringList kChannelSetKeys = {"3_273", "3_265", "3_965", "3_973", "3_989",
                                     "3_981", "3_1005", "3_1021", "3_1037"};
const QStringList kChannelWordKeys = {"3_273", "3_265", "3_981", "3_965", "3_973"};
const QStringList kLimitKeys = {"3_989", "3_1005", "3_1021", "3_1037"};
const QStringList kFormatKeys = {"3_1055", "3_1056", "3_1053", "3_1054", "3_281"};
// The versions wait for the byte orders, which come later in a pass.
const QStringList kIdentityKeys = {"3_114", "3_115", "3_122", "3_124", "3_126", "3_133", "3_281"};
const QStringList kChannelPageKeys = {"3_965", "3_989", "3_1005", "3_1021", "3_1037"};

} // namespace

Zemko63::Zemko63(const QString& address, int port, const QString& boardName, const QString& slaveText,
                 QWidget* parent, int netType)
    : RegisterMapPanel(zemko63RegisterBlocks(), boardName, parent), ui(new Ui::Zemko63)
{
    beginInit(address);
    initPanel();
    linkMode = 1;
    createNetThread(address, port, slaveText, netType, NetTimeouts{2900, 500, true});
    endInit();
}

Zemko63::Zemko63(const QString& serverAddress, int serverPort, const QString& remoteAddress,
                 int remotePort, const QString& boardName, const QString& slaveText, QWidget* parent, int)
    : RegisterMapPanel(zemko63RegisterBlocks(), boardName, parent), ui(new Ui::Zemko63)
{
    beginInit(remoteAddress);
    initPanel();
    linkMode = 1;
    createRemoteThread(serverAddress, serverPort, remoteAddress, remotePort, slaveText);
    endInit();
}

Zemko63::~Zemko63()
{
    // The worker reports into the widgets: it goes first.
    shutDown();
    delete ui;
}

void Zemko63::initPanel()
{
    refreshTimer = new QTimer(this);
    connect(refreshTimer, SIGNAL(timeout()), this, SLOT(slotRefreshValue()));
    refreshTimer->start(refreshMs);

    // From here on the slots connected by name run on every change below.
    ui->setupUi(this);
    ui->widget->setMinimumHeight(500);
    ui->tabWidget->setTabText(0, "通道");
    ui->tabWidget->setTabText(1, "设置");
    initFrame(FrameWidgets{ui->lineEdit_interV, ui->pushButton_start_gather, ui->checkBox_save_csv,
                           ui->pushButton_csv_scan, ui->lineEdit_csv_path},
              g_settings.dataPath, ui->widget_3, channelCount, channelEnable);
    emit chart->sigSetYRange(0, 25, "");
    emit chart->sigSetAutoAdjustY(true);
    table = buildZemko63ChannelTable(ui->widget_2, this);

    // Page 0 of the settings asks for the clock; the channel combo's first
    // item shows channel 0.
    ui->tabWidget->setCurrentIndex(0);
    ui->tabWidget_2->setCurrentIndex(0);
    fillZemko63Combos(*ui);
    makeZemko63InfoEditsReadOnly(*ui);
    // Filling gave the page's combos their first items; show channel 0 as
    // known so far (nothing), so a set sends only what the user picks.
    on_comboBox_channel_num_currentIndexChanged(ui->comboBox_channel_num->currentText());
}

QStringList Zemko63::initialReads() const
{
    return zemko63InitialReadKeys();
}

QVector<RegisterMapPanel::GatherRead> Zemko63::gatherReads() const
{
    return {{"2_1", 1}, {"3_49", 1}, {"3_81", 1}, {"1_1", 0}, {"3_65", 0}};
}

QStringList Zemko63::csvHeader() const
{
    return zemko63CsvHeader(shownWords("3_273").data(), shownWords("3_265").data());
}

void Zemko63::setGatherControlsEnabled(bool enabled)
{
    ui->checkBox_save_csv->setEnabled(enabled);
    ui->pushButton_csv_scan->setEnabled(enabled);
}

std::optional<quint16> Zemko63::heldWord(const QString& key, int index) const
{
    RegisterItem& entry = item(key);
    QMutexLocker lock(&entry.bufferMutex);
    if (!entry.transferred)
        return std::nullopt;
    return entry.kind == 1 ? entry.bits[std::size_t(index)] : entry.registers[std::size_t(index)];
}

std::vector<quint16> Zemko63::shownWords(const QString& key) const
{
    return item(key).values();
}

ByteOrders Zemko63::heldByteOrders() const
{
    return ByteOrders{heldWord("3_281", 0).value_or(-1), heldWord("3_281", 1).value_or(-1)};
}

std::optional<quint32> Zemko63::regsToInt32(const quint16* regs) const
{
    return ::regsToInt32(heldByteOrders().integer, regs);
}

std::optional<float> Zemko63::regsToFloat(const quint16* regs) const
{
    return ::regsToFloat(heldByteOrders().floating, regs);
}

bool Zemko63::floatToRegs(float value, quint16* regs) const
{
    return ::floatToRegs(heldByteOrders().floating, value, regs);
}

std::optional<Zemko63::HeldChannels> Zemko63::heldChannels(const QString& valueKey, const QString& typeKey,
                                                             const QString& modeKey) const
{
    const std::optional<quint16> mode = heldWord(modeKey, 0);
    const std::optional<quint16> type = heldWord(typeKey, 0);
    if (!mode || !type)
        return std::nullopt;
    return HeldChannels{*mode, *type, heldByteOrders(), shownWords(valueKey)};
}

bool Zemko63::convertAiValues()
{
    const std::optional<HeldChannels> held = heldChannels("3_49", "3_1053", "3_1055");
    if (!held)
        return false;
    bool decoded = false;
    for (int n = 0; n < channelCount; ++n) {
        const std::optional<float> value =
            decodeEngineeringNumber(held->mode, held->type, held->orders, &held->words[std::size_t(2 * n)]);
        if (!value)
            continue;
        aiValues[n] = *value;
        aiDecoded[n] = true;
        decoded = true;
    }
    return decoded;
}

int Zemko63::showIndex(QComboBox* combo, const QString& key, int index) const
{
    const RegisterItem& entry = item(key);
    const int value = entry.known(index) ? entry.value(index) : -1;
    combo->setCurrentIndex(value < combo->count() ? value : -1);
    return combo->currentIndex();
}

int Zemko63::showRange(QComboBox* combo, const QString& key, int channel) const
{
    const RegisterItem& entry = item(key);
    const QString text = entry.known(channel) ? zemko63RangeTextByCode().value(entry.value(channel)) : QString();
    combo->setCurrentIndex(combo->findText(text));
    return combo->currentIndex();
}

void Zemko63::handleReport(const QString& key)
{
    // The live values of every pass come first and touch nothing else.
    if (key == "3_49") {
        if (convertAiValues()) {
            pushChartData(aiValues, channelCount);
            queueCsvRow([this](const QString& time) {
                return zemko63CsvRow(time, aiValues, aoValues, shownWords("2_1").data(), shownWords("1_1").data());
            });
        }
        return;
    }
    if (key == "2_1" || key == "1_1") {
        const std::vector<quint16> states = shownWords(key);
        const QList<QLineEdit*>& edits = key == "2_1" ? table.diValueEdits : table.doValueEdits;
        for (int n = 0; n < channelCount; ++n)
            UiHelper::showText(edits[n], QString::number(states[std::size_t(n)]));
        return;
    }
    if (key == "3_81")
        return; // the counts are shown by the refresh tick
    if (key == "3_65" && gathering)
        showAoValues();
    if (key == "3_2001")
        ui->lineEdit_device_name->setText(nameRegistersText(shownWords(key).data()));
    if (kIdentityKeys.contains(key))
        showIdentity();
    if (key == "3_134")
        showSerialSettings();
    if (kFormatKeys.contains(key))
        showDataFormat();
    if (kChannelPageKeys.contains(key))
        on_comboBox_channel_num_currentIndexChanged(ui->comboBox_channel_num->currentText());
    if (key == "3_283" || key == "3_316" || key == "3_320")
        showServiceSettings();
    if (key == "3_265" || key == "3_1056")
        showRangeColumn("3_265", "3_1056", table.aoRangeEdits);
    if (key == "3_273" || key == "3_1055")
        showRangeColumn("3_273", "3_1055", table.aiRangeEdits);
}

void Zemko63::showAoValues()
{
    const std::optional<HeldChannels> held = heldChannels("3_65", "3_1054", "3_1056");
    if (!held)
        return;
    for (int n = 0; n < channelCount; ++n) {
        const std::optional<EngineeringValue> channel =
            decodeEngineeringValue(held->mode, held->type, held->orders, &held->words[std::size_t(2 * n)]);
        if (!channel)
            continue;
        aoValues[n] = channel->value;
        table.aoValueEdits[n]->setText(channel->text);
    }
}

void Zemko63::showIdentity()
{
    ui->lineEdit_mcu_time->setText(clockText(shownWords("3_115").data()));
    if (const std::optional<quint32> version = regsToInt32(shownWords("3_122").data()))
        ui->lineEdit_soft_version->setText(softwareVersionText(item("3_132").value(0), *version));
    if (const std::optional<quint32> version = regsToInt32(shownWords("3_124").data()))
        ui->lineEdit_hard_version->setText(QString::number(*version));
    ui->lineEdit_unique_id->setText(uniqueIdText(shownWords("3_126").data()));
    ui->lineEdit_mcu_temperature->setText(temperatureText(item("3_114").value(0)));
    ui->lineEdit_address->setText(QString::number(item("3_133").value(0)));
}

void Zemko63::showSerialSettings()
{
    showIndex(ui->comboBox_baud, "3_134", 0);
    showIndex(ui->comboBox_parity, "3_134", 1);
    showIndex(ui->comboBox_stop_bit, "3_134", 2);
}

void Zemko63::showDataFormat()
{
    showIndex(ui->comboBox_ai_convert_enable_2, "3_1055", 0);
    showIndex(ui->comboBox_ai_convert_enable, "3_1055", 0);
    showIndex(ui->comboBox_ao_convert_enable_2, "3_1056", 0);
    showIndex(ui->comboBox_ao_convert_enable, "3_1056", 0);
    showIndex(ui->comboBox_ai_data_type, "3_1053", 0);
    showIndex(ui->comboBox_ao_data_type, "3_1054", 0);
    showIndex(ui->comboBox_int_byte_order, "3_281", 0);
    showIndex(ui->comboBox_float_byte_order, "3_281", 1);
}

void Zemko63::showServiceSettings()
{
    ui->lineEdit_dns->setText(dottedAddressText(shownWords("3_316").data()));
    showIndex(ui->comboBox_dhcp, "3_320", 0);
    const std::vector<quint16> upgrade = shownWords("3_283");
    ui->lineEdit_destip_update->setText(dottedAddressText(upgrade.data()));
    ui->lineEdit_destport_update->setText(QString::number(upgrade[4]));
}

void Zemko63::showRangeColumn(const QString& rangeKey, const QString& modeKey, const QList<QLineEdit*>& edits)
{
    const std::optional<quint16> mode = heldWord(modeKey, 0);
    if (!mode || *mode > ConversionKB)
        return;
    const std::vector<quint16> codes = shownWords(rangeKey);
    for (int n = 0; n < channelCount; ++n) {
        if (*mode == ConversionOff)
            edits[n]->setText(zemko63RangeTextByCode().value(codes[std::size_t(n)]));
        else
            edits[n]->setText(*mode == ConversionLimits ? "上下限" : "KB模式");
    }
}

void Zemko63::slotRefreshValue()
{
    if (!gathering)
        return;
    const std::vector<quint16> counts = shownWords("3_81");
    for (int n = 0; n < channelCount; ++n) {
        if (aiDecoded[n])
            UiHelper::showText(table.aiValueEdits[n], QString::asprintf("%.3f", double(aiValues[n])));
        UiHelper::showText(table.diCountEdits[n], QString::number(counts[std::size_t(n)]));
    }
}

void Zemko63::on_comboBox_channel_num_currentIndexChanged(const QString& arg1)
{
    bool ok = false;
    const int n = arg1.toInt(&ok);
    if (!ok || n < 0 || n >= channelCount)
        return;
    ui->groupBox_channel->setTitle(QString("通道%1").arg(n));

    shown.aiRange = showRange(ui->comboBox_channel_ai_range, "3_273", n);
    shown.aoRange = showRange(ui->comboBox_channel_ao_range, "3_265", n);
    showIndex(ui->comboBox_ai_convert_enable, "3_1055", 0);
    showIndex(ui->comboBox_ao_convert_enable, "3_1056", 0);

    QLineEdit* limitEdits[4] = {ui->lineEdit_ai_up_value, ui->lineEdit_ai_low_value, ui->lineEdit_ao_up_value,
                                ui->lineEdit_ao_low_value};
    for (int k = 0; k < 4; ++k) {
        const std::vector<quint16> words = shownWords(kLimitKeys[k]);
        const std::optional<float> limit = regsToFloat(&words[std::size_t(2 * n)]);
        // A limit of unknown byte order is shown as nothing rather than a wrong number.
        shown.limits[k] = limit ? QString::number(double(*limit), 'g', 6) : QString();
        limitEdits[k]->setText(shown.limits[k]);
    }

    const int offset = 16 * (n % 4);
    ui->lineEdit_channel_ai_name->setText(nameRegistersText(&shownWords(nameKey(450, n))[std::size_t(offset)]));
    ui->lineEdit_channel_ao_name->setText(nameRegistersText(&shownWords(nameKey(578, n))[std::size_t(offset)]));
    ui->lineEdit_channel_di_name->setText(nameRegistersText(&shownWords(nameKey(706, n))[std::size_t(offset)]));
    ui->lineEdit_channel_do_name->setText(nameRegistersText(&shownWords(nameKey(834, n))[std::size_t(offset)]));

    shown.highFilter = item("3_965").known(n) ? QString::number(item("3_965").value(n)) : QString();
    shown.lowFilter = item("3_973").known(n) ? QString::number(item("3_973").value(n)) : QString();
    ui->lineEdit_di_high_filter->setText(shown.highFilter);
    ui->lineEdit_di_low_filter->setText(shown.lowFilter);
    shown.diMode = showIndex(ui->comboBox_di_mode, "3_981", n);
}

void Zemko63::on_pushButton_channel_set_clicked()
{
    const int n = ui->comboBox_channel_num->currentText().toInt();
    QVector<StagedEntry> changes;
    // What the page showed and the user left alone goes back as the module
    // holds it; only edited fields are encoded.
    const int aiRange = ui->comboBox_channel_ai_range->currentIndex();
    if (aiRange >= 0 && aiRange != shown.aiRange)
        changes << StagedEntry{"3_273", n, zemko63RangeCodeByText().value(ui->comboBox_channel_ai_range->currentText())};
    const int aoRange = ui->comboBox_channel_ao_range->currentIndex();
    if (aoRange >= 0 && aoRange != shown.aoRange)
        changes << StagedEntry{"3_265", n, zemko63RangeCodeByText().value(ui->comboBox_channel_ao_range->currentText())};

    const QLineEdit* limitEdits[4] = {ui->lineEdit_ai_up_value, ui->lineEdit_ai_low_value,
                                      ui->lineEdit_ao_up_value, ui->lineEdit_ao_low_value};
    for (int k = 0; k < 4; ++k) {
        if (limitEdits[k]->text() == shown.limits[k])
            continue;
        bool ok = false;
        const float limit = limitEdits[k]->text().trimmed().toFloat(&ok);
        if (!ok || !std::isfinite(limit)) {
            UiHelper::tellInfo("上下限值与K、B值须为有限的数值");
            return;
        }
        quint16 regs[2];
        if (!floatToRegs(limit, regs)) {
            UiHelper::tellInfo("浮点字节序尚未从板卡读取，无法写入上下限值");
            return;
        }
        changes << StagedEntry{kLimitKeys[k], 2 * n, regs[0]} << StagedEntry{kLimitKeys[k], 2 * n + 1, regs[1]};
    }

    const int diMode = ui->comboBox_di_mode->currentIndex();
    if (diMode >= 0 && diMode != shown.diMode)
        changes << StagedEntry{"3_981", n, quint16(diMode)};
    const QPair<QLineEdit*, QString> filters[2] = {{ui->lineEdit_di_high_filter, "3_965"},
                                                   {ui->lineEdit_di_low_filter, "3_973"}};
    const QString shownFilters[2] = {shown.highFilter, shown.lowFilter};
    for (int k = 0; k < 2; ++k) {
        if (filters[k].first->text() == shownFilters[k])
            continue;
        const std::optional<qint64> time = parseBoundedInteger(filters[k].first->text(), 0, 65535);
        if (!time) {
            UiHelper::tellInfo("滤波时间须为 0 到 65535 之间的整数");
            return;
        }
        changes << StagedEntry{filters[k].second, n, quint16(*time)};
    }

    for (const StagedEntry& change : changes)
        item(change.key).stage(change.index, change.value);
    for (const QString& key : kChannelSetKeys)
        setWriteRequest(key, 1, 0);
}

void Zemko63::on_toolButton_batch_set_clicked()
{
    // Channel 0 must be what the module holds (or what a set staged); zeros
    // of a read that never came would be copied to every channel.
    for (const QString& key : kChannelWordKeys + kLimitKeys) {
        const RegisterItem& entry = item(key);
        if (!entry.known(0) || (kLimitKeys.contains(key) && !entry.known(1))) {
            UiHelper::tellInfo("通道0的设置尚未从板卡读取，无法复制到其他通道");
            return;
        }
    }
    for (const QString& key : kChannelWordKeys) {
        RegisterItem& entry = item(key);
        const quint16 source = entry.value(0);
        for (int i = 1; i < channelCount; ++i)
            entry.stage(i, source);
    }
    for (const QString& key : kLimitKeys) {
        RegisterItem& entry = item(key);
        const quint16 first = entry.value(0);
        const quint16 second = entry.value(1);
        for (int i = 1; i < channelCount; ++i) {
            entry.stage(2 * i, first);
            entry.stage(2 * i + 1, second);
        }
    }
    for (const QString& key : kChannelSetKeys)
        setWriteRequest(key, 1, 0);
}

void Zemko63::on_pushButton_ok_data_format_clicked()
{
    const QPair<QComboBox*, QString> formats[4] = {{ui->comboBox_ai_convert_enable_2, "3_1055"},
                                                   {ui->comboBox_ao_convert_enable_2, "3_1056"},
                                                   {ui->comboBox_ai_data_type, "3_1053"},
                                                   {ui->comboBox_ao_data_type, "3_1054"}};
    for (const auto& format : formats)
        if (format.first->currentIndex() >= 0)
            item(format.second).stage(0, quint16(format.first->currentIndex()));
    // The panel keeps decoding in the orders the module holds until a write
    // of new ones succeeds.
    QComboBox* orders[2] = {ui->comboBox_int_byte_order, ui->comboBox_float_byte_order};
    for (int word = 0; word < 2; ++word) {
        const int order = orders[word]->currentIndex();
        if (order < 0 || order == item("3_281").value(word))
            continue;
        item("3_281").stage(word, quint16(order));
        UiHelper::tellInfo("字节序修改后重新添加板卡生效！");
    }
    for (const QString& key : kFormatKeys)
        setWriteRequest(key, 1, 0);
}

void Zemko63::on_pushButton_com_setup_clicked()
{
    QComboBox* combos[3] = {ui->comboBox_baud, ui->comboBox_parity, ui->comboBox_stop_bit};
    for (int word = 0; word < 3; ++word)
        if (combos[word]->currentIndex() >= 0)
            item("3_134").stage(word, quint16(combos[word]->currentIndex()));
    setWriteRequest("3_134", 1, 0);
}

void Zemko63::on_toolButton_setup_time_clicked()
{
    const QString text = ui->lineEdit_mcu_time->text();
    qCDebug(lcPanels) << "Zemko63::on_toolButton_setup_time_clicked" << text;
    const std::optional<std::array<quint16, 6>> clock = parseClockText(text);
    if (!clock) {
        UiHelper::tellInfo("系统时钟须为 2000 年起的有效时间，格式如 2024-1-2 3:4:5");
        return;
    }
    for (int word = 0; word < 6; ++word)
        item("3_115").stage(word, (*clock)[std::size_t(word)]);
    setWriteRequest("3_115", 1, 0);
}

void Zemko63::on_pushButton_ok_clicked()
{
    const std::optional<std::array<quint16, 4>> upgrade = parseIpv4Octets(ui->lineEdit_destip_update->text());
    if (!upgrade) {
        UiHelper::tellInfo("升级IP须为IPv4地址，如 192.168.1.10");
        return;
    }
    const std::optional<qint64> port = parseBoundedInteger(ui->lineEdit_destport_update->text(), 0, 65535);
    if (!port) {
        UiHelper::tellInfo("升级端口须为 0 到 65535 之间的整数");
        return;
    }
    for (int k = 0; k < 4; ++k)
        item("3_283").stage(k, (*upgrade)[std::size_t(k)]);
    item("3_283").stage(4, quint16(*port));
    // The DNS address is only shown; it goes back when it is one.
    if (const std::optional<std::array<quint16, 4>> dns = parseIpv4Octets(ui->lineEdit_dns->text()))
        for (int k = 0; k < 4; ++k)
            item("3_316").stage(k, (*dns)[std::size_t(k)]);
    if (ui->comboBox_dhcp->currentIndex() >= 0)
        item("3_320").stage(0, quint16(ui->comboBox_dhcp->currentIndex()));
    for (const char* key : {"3_283", "3_316", "3_320"})
        setWriteRequest(key, 1, 0);
}

void Zemko63::on_tabWidget_2_currentChanged(int index)
{
    if (index == 0)
        setReadRequest("3_115", 1, 0);
}

void Zemko63::pushButtonAOsetClick()
{
    const int n = senderChannel("buttonAO");
    if (n < 0)
        return;
    const std::optional<quint16> mode = heldWord("3_1056", 0);
    const std::optional<quint16> type = heldWord("3_1054", 0);
    if (!mode || !type) {
        UiHelper::tellInfo("AO数据格式尚未从板卡读取，无法写入");
        return;
    }
    const AoEncoding encoding = encodeAoValue(table.aoValueEdits[n]->text(), *mode, *type, heldByteOrders());
    if (!encoding.ok()) {
        UiHelper::tellInfo(encoding.refusal);
        return;
    }
    for (int word = 0; word < encoding.wordCount; ++word)
        item("3_65").stage(2 * n + word, encoding.words[word]);
    setWriteRequest("3_65", 1, 0);
}

void Zemko63::pushButtonDOsetClick()
{
    const int n = senderChannel("buttonDO");
    if (n < 0)
        return;
    const std::optional<qint64> state =
        parseBoundedInteger(table.doValueEdits[n]->text(), -999999999999999LL, 999999999999999LL);
    if (!state) {
        UiHelper::tellInfo("DO值须为整数（0 断开，非 0 闭合）");
        return;
    }
    item("1_1").stage(n, *state != 0 ? 1 : 0);
    setWriteRequest("1_1", 1, 0);
}

void Zemko63::pushButtonDisetClick()
{
    const int n = senderChannel("buttonDI");
    if (n < 0)
        return;
    item("3_81").stage(n, 0);
    setWriteRequest("3_81", 1, 0);
}
