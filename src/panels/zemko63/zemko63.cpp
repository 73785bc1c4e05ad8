/*
 * Drives the panel of one module: it builds the widgets, binds the settings form and reacts to
 * each register item the worker reports. Live AI words ("3_49") are decoded with the mode, type
 * and byte orders the module holds, then fed to the chart and the CSV queue. A 50 ms timer writes
 * the latest decoded values and the DI counts into the table, but only while gathering. Settings
 * buttons stage their form fields and request writes of the affected items, while decoding keeps
 * using the held formats, not the staged ones. AO values for the CSV rows are refreshed from
 * "3_65" only while gathering.
 */
#include "panels/zemko63/zemko63.h"

#include "app/globals.h"
#include "platform/logcategories.h"
#include "app/uihelper.h"
#include "charts/qcustomplotform.h"
#include "panels/zemko63/byteorder.h"
#include "panels/zemko63/zemko63csv.h"
#include "panels/zemko63/zemko63fields.h"
#include "panels/zemko63/zemko63registermap.h"
#include "panels/zemko63/zemko63texts.h"
#include "ui_zemko63.h"

#include <QDebug>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTimer>

#include <cmath>

namespace {

// The name block and offset of channel n's name: channels 0..3 in the first
// item of the pair, 4..7 in the second.
QString nameKey(int firstAddress, int channel)
{
    // Channel 5 gives firstAddress + 64, and showChannelNames then reads 16 words from offset 16
    // of that item.
    return registerKey(3, channel < 4 ? firstAddress : firstAddress + 64);
}

// The union of the one-word-per-channel items and the two-word limit items below; a channel set
// and a batch set both write all nine.
const QStringList kChannelSetKeys = {"3_273", "3_265", "3_965", "3_973", "3_989",
                                     "3_981", "3_1005", "3_1021", "3_1037"};
const QStringList kChannelWordKeys = {"3_273", "3_265", "3_981", "3_965", "3_973"};
const QStringList kLimitKeys = {"3_989", "3_1005", "3_1021", "3_1037"};
const QStringList kNameKeys = {"3_450", "3_514", "3_578", "3_642", "3_706", "3_770", "3_834", "3_898"};
const QStringList kFormatKeys = {"3_1055", "3_1056", "3_1053", "3_1054", "3_281"};
// The versions wait for the byte orders, which come later in a pass.
const QStringList kIdentityKeys = {"3_114", "3_122", "3_124", "3_126", "3_133", "3_281"};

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
    // The worker reports into the widgets: it is cut off from them first.
    shutDown();
    delete ui;
}

void Zemko63::initPanel()
{
    // The timer runs from the start, but its slot does nothing until gathering begins.
    refreshTimer = new QTimer(this);
    connect(refreshTimer, SIGNAL(timeout()), this, SLOT(slotRefreshValue()));
    refreshTimer->start(refreshMs);

    // From here on the slots connected by name run on every change below.
    ui->setupUi(this);
    // No 500 px floor under the group box's own 350: the panel then fits the
    // main window's card area at its start size on a 1366 x 768 screen, and
    // the channel page's scroll bars are in view with the table.
    ui->tabWidget->setTabText(0, "通道");
    ui->tabWidget->setTabText(1, "设置");
    // The frame gets the channel count, the enable words and a callback for the data path, so each
    // call reads the current setting.
    initFrame(FrameWidgets{ui->lineEdit_interV, ui->pushButton_start_gather, ui->checkBox_save_csv,
                           ui->pushButton_csv_scan, ui->lineEdit_csv_path},
              [] { return g_settings.dataPath; }, ui->widget_3, channelCount, channelEnable);
    // The chart starts at 0..25 and then follows the data.
    emit chart->sigSetYRange(0, 25, "");
    emit chart->sigSetAutoAdjustY(true);
    table = buildZemko63ChannelTable(ui->widget_2, this);

    // Page 0 of the settings asks for the clock; the channel combo's first
    // item shows channel 0.
    ui->tabWidget->setCurrentIndex(0);
    ui->tabWidget_2->setCurrentIndex(0);
    fillZemko63Combos(*ui);
    makeZemko63InfoEditsReadOnly(*ui);
    // Filling gave the page's combos their first items; show every page as
    // known so far (nothing), so a write sends only what the user picks.
    bindFields(zemko63SettingsFields());
    // Calling the slot once shows the title, settings and names of whichever channel the combo
    // holds after binding.
    on_comboBox_channel_num_currentIndexChanged(ui->comboBox_channel_num->currentText());
}

QStringList Zemko63::initialReads() const
{
    return zemko63InitialReadKeys();
}

QVector<RegisterMapPanel::GatherRead> Zemko63::gatherReads() const
{
    // The items read while gathering are the DI states, AI words, DI counts, output states and AO
    // words, each handled in handleReport.
    return {{"2_1", 1}, {"3_49", 1}, {"3_81", 1}, {"1_1", 0}, {"3_65", 0}};
}

QStringList Zemko63::csvHeader() const
{
    // The AI range codes ("3_273") and AO range codes ("3_265") head the columns as they are
    // shown, staged changes included.
    return zemko63CsvHeader(shownWords("3_273").data(), shownWords("3_265").data());
}

void Zemko63::setGatherControlsEnabled(bool enabled)
{
    ui->checkBox_save_csv->setEnabled(enabled);
    ui->pushButton_csv_scan->setEnabled(enabled);
}

std::optional<quint16> Zemko63::heldWord(const QString& key, int index) const
{
    return item(key).held(index);
}

std::vector<quint16> Zemko63::shownWords(const QString& key) const
{
    return item(key).values();
}

ByteOrders Zemko63::heldByteOrders() const
{
    // Word 0 is the integer order and word 1 the float order. An unread word yields a value
    // outside 0..3, which the byte-order functions refuse.
    return ByteOrders{heldWord("3_281", 0).value_or(-1), heldWord("3_281", 1).value_or(-1)};
}

std::optional<quint32> Zemko63::regsToInt32(const quint16* regs) const
{
    return ::regsToInt32(heldByteOrders().integer, regs);
}

std::optional<Zemko63::HeldChannels> Zemko63::heldChannels(const QString& valueKey, const QString& typeKey,
                                                             const QString& modeKey) const
{
    const std::optional<quint16> mode = heldWord(modeKey, 0);
    const std::optional<quint16> type = heldWord(typeKey, 0);
    if (!mode || !type)
        return std::nullopt;
    // Mode and type come from held words, so a staged but unwritten format never changes decoding;
    // the value words are the shown ones.
    return HeldChannels{*mode, *type, heldByteOrders(), shownWords(valueKey)};
}

bool Zemko63::convertAiValues()
{
    const std::optional<HeldChannels> held = heldChannels("3_49", "3_1053", "3_1055");
    if (!held)
        return false;
    bool decoded = false;
    // Each channel spans two words, so channel 3 starts at words[6], and a 16-bit type uses only
    // the first. A channel that fails to decode keeps its last value and its decoded flag.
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

void Zemko63::handleReport(const QString& key)
{
    // The live values of every pass come first and touch nothing else.
    if (key == "3_49") {
        if (convertAiValues()) {
            pushChartData(aiValues, channelCount);
            // The row builder captures this and reads aiValues, aoValues and the DI and output
            // words when it is called with the time field.
            queueCsvRow([this](const QString& time) {
                return zemko63CsvRow(time, aiValues, aoValues, shownWords("2_1").data(), shownWords("1_1").data());
            });
        }
        return;
    }
    if (key == "2_1") {
        const std::vector<quint16> states = shownWords(key);
        for (int n = 0; n < channelCount; ++n)
            UiHelper::showText(table.diValueEdits[n], QString::number(states[std::size_t(n)]));
        return;
    }
    if (key == "3_81")
        return; // the counts are shown by the refresh tick
    // AO words are decoded for the CSV only while gathering; outside it, the report falls through
    // to the checks below, none of which match "3_65".
    if (key == "3_65" && gathering)
        convertAoValues();
    if (key == "3_2001")
        ui->lineEdit_device_name->setText(nameRegistersText(shownWords(key).data()));
    if (kIdentityKeys.contains(key))
        showIdentity();
    if (kNameKeys.contains(key))
        showChannelNames();
    // A change to either the range codes or the mode redraws the whole column.
    if (key == "3_265" || key == "3_1056")
        showRangeColumn("3_265", "3_1056", table.aoRangeEdits);
    if (key == "3_273" || key == "3_1055")
        showRangeColumn("3_273", "3_1055", table.aiRangeEdits);
}

void Zemko63::convertAoValues()
{
    const std::optional<HeldChannels> held = heldChannels("3_65", "3_1054", "3_1056");
    if (!held)
        return;
    for (int n = 0; n < channelCount; ++n) {
        const std::optional<float> value =
            decodeEngineeringNumber(held->mode, held->type, held->orders, &held->words[std::size_t(2 * n)]);
        // A channel that does not decode keeps its previous AO value.
        if (value)
            aoValues[n] = *value;
    }
}

void Zemko63::showIdentity()
{
    // An identity word not read yet shows nothing rather than a zero.
    const auto read = [this](const QString& key) { return item(key).held(0).has_value(); };
    const auto showKnown = [&](QLineEdit* edit, const QString& key, const QString& text) {
        edit->setText(read(key) ? text : QString());
    };
    // The software version needs both a known integer byte order and a read of "3_122"; otherwise
    // the edit keeps its text.
    if (const std::optional<quint32> version = regsToInt32(shownWords("3_122").data()); version && read("3_122"))
        ui->lineEdit_soft_version->setText(softwareVersionText(item("3_132").value(0), *version));
    if (const std::optional<quint32> version = regsToInt32(shownWords("3_124").data()); version && read("3_124"))
        ui->lineEdit_hard_version->setText(QString::number(*version));
    // The text is built before the read check and is replaced by an empty string when the word has
    // not been read.
    showKnown(ui->lineEdit_unique_id, "3_126", uniqueIdText(shownWords("3_126").data()));
    showKnown(ui->lineEdit_mcu_temperature, "3_114", temperatureText(item("3_114").value(0)));
    showKnown(ui->lineEdit_address, "3_133", QString::number(item("3_133").value(0)));
}

void Zemko63::showRangeColumn(const QString& rangeKey, const QString& modeKey, const QList<QLineEdit*>& edits)
{
    const std::optional<quint16> mode = heldWord(modeKey, 0);
    // An unread mode, or one above 2, leaves the column as it was.
    if (!mode || *mode > ConversionKB)
        return;
    const std::vector<quint16> codes = shownWords(rangeKey);
    for (int n = 0; n < channelCount; ++n) {
        // With conversion off, each channel shows the text of its range code; with conversion on,
        // the column names the mode instead.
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
        // Only channels decoded at least once are shown, so an unknown format never writes a zero
        // into the table; counts are shown for all eight channels.
        if (aiDecoded[n])
            UiHelper::showText(table.aiValueEdits[n], QString::asprintf("%.3f", double(aiValues[n])));
        UiHelper::showText(table.diCountEdits[n], QString::number(counts[std::size_t(n)]));
    }
}

void Zemko63::on_comboBox_channel_num_currentIndexChanged(const QString& arg1)
{
    bool ok = false;
    const int n = arg1.toInt(&ok);
    // Text that is not a number, or lies outside 0..7, leaves the page as it was; "5" titles the
    // box 通道5.
    if (!ok || n < 0 || n >= channelCount)
        return;
    ui->groupBox_channel->setTitle(QString("通道%1").arg(n));
    showChannel(n);
    showChannelNames();
}

void Zemko63::showChannelNames()
{
    // The current text is read again here because reports call this without a channel argument.
    const int n = ui->comboBox_channel_num->currentText().toInt();
    const int offset = 16 * (n % 4);
    ui->lineEdit_channel_ai_name->setText(nameRegistersText(&shownWords(nameKey(450, n))[std::size_t(offset)]));
    ui->lineEdit_channel_ao_name->setText(nameRegistersText(&shownWords(nameKey(578, n))[std::size_t(offset)]));
    ui->lineEdit_channel_di_name->setText(nameRegistersText(&shownWords(nameKey(706, n))[std::size_t(offset)]));
    ui->lineEdit_channel_do_name->setText(nameRegistersText(&shownWords(nameKey(834, n))[std::size_t(offset)]));
}

void Zemko63::on_pushButton_channel_set_clicked()
{
    // Nothing is requested when staging does not succeed; otherwise all nine channel items are
    // written, so a channel's staged words go out together.
    if (!stageFields({ui->comboBox_channel_ai_range, ui->comboBox_channel_ao_range, ui->lineEdit_ai_up_value,
                      ui->lineEdit_ai_low_value, ui->lineEdit_ao_up_value, ui->lineEdit_ao_low_value,
                      ui->comboBox_di_mode, ui->lineEdit_di_high_filter, ui->lineEdit_di_low_filter}))
        return;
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
            // Channel i's limits sit at entries 2i and 2i+1, so channel 3 takes entries 6 and 7.
            entry.stage(2 * i, first);
            entry.stage(2 * i + 1, second);
        }
    }
    for (const QString& key : kChannelSetKeys)
        setWriteRequest(key, 1, 0);
}

void Zemko63::on_pushButton_ok_data_format_clicked()
{
    // The panel keeps decoding in the orders the module holds until a write
    // of new ones succeeds.
    const auto ordersChanged = [this](const EntryLookup& entry) {
        for (int word = 0; word < 2; ++word) {
            // The staged byte orders are compared with the known ones; the lambda only warns and
            // always lets the staging go on.
            if (entry("3_281", word) != knownValue("3_281", word))
                UiHelper::tellInfo("字节序修改后重新添加板卡生效！");
        }
        return true;
    };
    if (!stageFields({ui->comboBox_ai_convert_enable_2, ui->comboBox_ao_convert_enable_2, ui->comboBox_ai_data_type,
                      ui->comboBox_ao_data_type, ui->comboBox_int_byte_order, ui->comboBox_float_byte_order},
                     ordersChanged))
        return;
    // Both conversion modes, both data types and the byte-order item are written together.
    for (const QString& key : kFormatKeys)
        setWriteRequest(key, 1, 0);
}

void Zemko63::on_pushButton_com_setup_clicked()
{
    // Baud, parity and stop bits are all staged into the one item "3_134".
    if (stageFields({ui->comboBox_baud, ui->comboBox_parity, ui->comboBox_stop_bit}))
        setWriteRequest("3_134", 1, 0);
}

void Zemko63::on_toolButton_setup_time_clicked()
{
    if (stageFields({ui->lineEdit_mcu_time}))
        setWriteRequest("3_115", 1, 0);
}

void Zemko63::on_pushButton_ok_clicked()
{
    // The DNS address is only shown: the page never writes it.
    if (!stageFields({ui->lineEdit_destip_update, ui->lineEdit_destport_update, ui->comboBox_dhcp}))
        return;
    // The three fields are written through the two items "3_283" and "3_320".
    for (const char* key : {"3_283", "3_320"})
        setWriteRequest(key, 1, 0);
}

void Zemko63::on_tabWidget_2_currentChanged(int index)
{
    if (index == 0)
        setReadRequest("3_115", 1, 0);
}

void Zemko63::pushButtonAOsetClick()
{
    // A negative channel stages nothing; otherwise only that channel's AO edit is staged and the
    // "3_65" item is written.
    const int n = senderChannel("buttonAO");
    if (n >= 0 && stageFields({table.aoValueEdits[n]}))
        setWriteRequest("3_65", 1, 0);
}

void Zemko63::pushButtonDOsetClick()
{
    const int n = senderChannel("buttonDO");
    // The output item "1_1" follows the same pattern, staged from one channel's edit.
    if (n >= 0 && stageFields({table.doValueEdits[n]}))
        setWriteRequest("1_1", 1, 0);
}

void Zemko63::pushButtonDisetClick()
{
    const int n = senderChannel("buttonDI");
    if (n < 0)
        return;
    // Zero is staged as channel n's count before "3_81" is written.
    item("3_81").stage(n, 0);
    setWriteRequest("3_81", 1, 0);
}
