/*
 * Edits per-channel display types and custom ranges on private copies. init copies up to
 * MaxChannels entries of the caller's arrays and keeps pointers to them. The channel combo shows
 * each channel's stored type and its custom fields. Apply changes either one channel or, with the
 * batch box checked, every channel in the copy, then copies all channels back to the caller's
 * arrays and emits sigShowTypeChanged.
 */
#include "serial/datashowtypeconfig.h"

#include "app/uihelper.h"
#include "serial/praluconversion.h"
#include "ui_datashowtypeconfig.h"

#include <QSignalBlocker>

#include <cmath>

DataShowTypeConfig::DataShowTypeConfig(QWidget* parent) : QDialog(parent), ui(new Ui::DataShowTypeConfig)
{
    ui->setupUi(this);
    setFixedSize(240, 300);
}

DataShowTypeConfig::~DataShowTypeConfig()
{
    delete ui;
}

void DataShowTypeConfig::init(int count, quint16* types, SelfRange* ranges)
{
    // The count is bounded to 0..64: a panel with 24 channels copies 24 entries, and a count above
    // 64 copies only 64.
    channelCount = qBound(0, count, int(MaxChannels));
    showTypes = QVector<quint16>(types, types + channelCount);
    selfRanges = QVector<SelfRange>(ranges, ranges + channelCount);
    panelShowTypes = types;
    panelSelfRanges = ranges;

    // The blockers keep the slots from running while the combos are refilled; the direct call
    // below then fills the fields once for channel 0.
    const QSignalBlocker channelBlocker(ui->comboBox_channel);
    const QSignalBlocker typeBlocker(ui->comboBox_show_type);
    ui->comboBox_channel->clear();
    for (int n = 0; n < channelCount; ++n)
        ui->comboBox_channel->addItem(QString::number(n));
    ui->comboBox_show_type->clear();
    ui->comboBox_show_type->addItems(
        {QString::fromUtf8("工程值"), QString::fromUtf8("原码值"), QString::fromUtf8("自定义值")});
    on_comboBox_channel_currentIndexChanged(ui->comboBox_channel->currentIndex());
}

void DataShowTypeConfig::showCustomRange(int channel)
{
    // The custom fields hold values only for the custom type and a valid channel; otherwise they
    // are emptied.
    if (ui->comboBox_show_type->currentIndex() == ShowCustom && channel >= 0 && channel < channelCount) {
        const SelfRange& range = selfRanges.at(channel);
        ui->lineEdit_unit->setText(range.selfTitle);
        ui->lineEdit_max->setText(QString::number(range.selfHigh, 'g', 6));
        ui->lineEdit_min->setText(QString::number(range.selfLow, 'g', 6));
    } else {
        ui->lineEdit_unit->clear();
        ui->lineEdit_max->clear();
        ui->lineEdit_min->clear();
    }
}

void DataShowTypeConfig::on_comboBox_channel_currentIndexChanged(int index)
{
    if (index < 0 || index >= channelCount)
        return;
    {
        const QSignalBlocker blocker(ui->comboBox_show_type);
        // A stored type above ShowCustom selects no item (-1), and apply then does nothing until a
        // type is chosen.
        ui->comboBox_show_type->setCurrentIndex(showTypes.at(index) <= ShowCustom ? showTypes.at(index) : -1);
    }
    showCustomRange(index);
}

void DataShowTypeConfig::on_comboBox_show_type_currentIndexChanged(int)
{
    showCustomRange(ui->comboBox_channel->currentIndex());
}

bool DataShowTypeConfig::readCustomRange(SelfRange* range)
{
    bool highOk = false, lowOk = false;
    range->selfTitle = ui->lineEdit_unit->text();
    // Both bounds are trimmed before parsing; the unit is taken as typed, without checks.
    range->selfHigh = ui->lineEdit_max->text().trimmed().toDouble(&highOk);
    range->selfLow = ui->lineEdit_min->text().trimmed().toDouble(&lowOk);
    // Equal bounds would show every code as one constant.
    return highOk && lowOk && std::isfinite(range->selfHigh) && std::isfinite(range->selfLow)
           && range->selfHigh != range->selfLow;
}

void DataShowTypeConfig::on_pushButton_apply_clicked()
{
    const int channel = ui->comboBox_channel->currentIndex();
    const int type = ui->comboBox_show_type->currentIndex();
    if (type < 0 || channel < 0 || channel >= channelCount)
        return;
    SelfRange range;
    // For the non-custom types, range stays default-constructed and overwrites the channel's
    // stored custom range.
    if (type == ShowCustom && !readCustomRange(&range)) {
        UiHelper::tellInfo(QString::fromUtf8("最大值和最小值须为两个不同的数字"));
        return;
    }
    const bool batch = ui->checkBox_batch->isChecked();
    // Without batch the loop runs once, for the selected channel; with batch it covers channels 0
    // to channelCount-1.
    for (int n = batch ? 0 : channel; n < (batch ? channelCount : channel + 1); ++n) {
        showTypes[n] = quint16(type);
        selfRanges[n] = range;
    }
    std::copy(showTypes.cbegin(), showTypes.cend(), panelShowTypes);
    std::copy(selfRanges.cbegin(), selfRanges.cend(), panelSelfRanges);
    emit sigShowTypeChanged();
}
