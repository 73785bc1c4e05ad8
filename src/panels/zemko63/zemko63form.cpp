/*
 * Builds the panel's channel table in code, and fills and locks widgets of the designer form.
 * buildZemko63ChannelTable nests a grid inside an outer grid with spacers, adds a header row and
 * eight channel rows, and returns the created edits and buttons in per-column lists indexed by
 * channel. Combo item order carries meaning: the range items follow zemko63AiRangeCodes and
 * zemko63AoRangeCodes index by index.
 */
#include "panels/zemko63/zemko63form.h"

#include "comm/registries.h"
#include "panels/zemko63/zemko63registermap.h"
#include "ui_zemko63.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpacerItem>
#include <QToolButton>

namespace {

// The grid has thirteen columns, 0 to 12. Columns 3 and 7 get no channel widget and act as gaps
// between the AI, AO and DI/DO groups.
constexpr int kChannels = 8;
constexpr int kColumns = 13;

// Widgets are parented to host so they are destroyed with it; the layout only arranges them.
QLineEdit* channelEdit(QWidget* host, const QString& name, bool readOnly)
{
    auto* edit = new QLineEdit(host);
    edit->setObjectName(name);
    edit->setReadOnly(readOnly);
    return edit;
}

QToolButton* channelButton(QWidget* host, const QString& name, const QString& text, QObject* receiver,
                           const char* slot)
{
    auto* button = new QToolButton(host);
    button->setObjectName(name);
    button->setText(text);
    // This is a string-based SIGNAL/SLOT connection, so a slot name the receiver lacks only shows
    // up at run time as a failed connect. Every button of one kind reaches the same slot; the
    // object name is what tells the channels apart.
    QObject::connect(button, SIGNAL(clicked()), receiver, slot);
    return button;
}

void addHeader(QGridLayout* grid, QWidget* host)
{
    // The buttons in columns 6, 10 and 12 get no header of their own.
    const QList<QPair<int, QString>> headers = {
        {0, "  通道"}, {1, "  AI模式"}, {2, "  AI值"},  {4, "  AO模式"},
        {5, "  AO值"}, {8, "  DI值"},   {9, "  DO值"}, {11, "  DI计数值/锁存"},
    };
    for (const auto& header : headers)
        grid->addWidget(new QLabel(header.second, host), 0, header.first);
}

} // namespace

Zemko63ChannelWidgets buildZemko63ChannelTable(QWidget* host, QObject* receiver)
{
    auto* outer = new QGridLayout(host);
    outer->setObjectName("gridLayout_2");
    auto* grid = new QGridLayout();
    grid->setObjectName("gridLayout");
    // The grid sits at row 1, column 1 of the outer layout. The expanding spacers to its right and
    // below keep the table at its natural size in the top-left corner.
    outer->addLayout(grid, 1, 1);
    outer->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 2);
    outer->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 2, 1);

    addHeader(grid, host);
    Zemko63ChannelWidgets table;
    for (int i = 0; i < kChannels; ++i) {
        // Row 0 holds the headers, so channel i goes in row i + 1; channel 7, for example, lands
        // in row 8.
        const int row = i + 1;
        auto* label = new QLabel(QString("通道%1").arg(i), host);
        label->setObjectName(QString("lable_channel_%1").arg(i));
        grid->addWidget(label, row, 0);
        // Only the AO and DO value edits can be typed into, matching the two editable settings
        // fields edit_value_ao_%1 and edit_value_do_%1.
        table.aiRangeEdits << channelEdit(host, QString("edit_ai_range%1").arg(i), true);
        table.aiValueEdits << channelEdit(host, QString("edit_value_ai_%1").arg(i), true);
        table.aoRangeEdits << channelEdit(host, QString("edit_value_ao_range%1").arg(i), true);
        table.aoValueEdits << channelEdit(host, QString("edit_value_ao_%1").arg(i), false);
        table.aoSetButtons << channelButton(host, QString("buttonAO_%1").arg(i), "确定", receiver,
                                            SLOT(pushButtonAOsetClick()));
        table.diValueEdits << channelEdit(host, QString("edit_value_di_%1").arg(i), true);
        table.doValueEdits << channelEdit(host, QString("edit_value_do_%1").arg(i), false);
        table.doSetButtons << channelButton(host, QString("buttonDO_%1").arg(i), "确定", receiver,
                                            SLOT(pushButtonDOsetClick()));
        table.diCountEdits << channelEdit(host, QString("edit_value_di_count_%1").arg(i), true);
        table.diResetButtons << channelButton(host, QString("buttonDI_%1").arg(i), "重置", receiver,
                                              SLOT(pushButtonDisetClick()));
        grid->addWidget(table.aiRangeEdits.last(), row, 1);
        grid->addWidget(table.aiValueEdits.last(), row, 2);
        grid->addWidget(table.aoRangeEdits.last(), row, 4);
        grid->addWidget(table.aoValueEdits.last(), row, 5);
        grid->addWidget(table.aoSetButtons.last(), row, 6);
        grid->addWidget(table.diValueEdits.last(), row, 8);
        grid->addWidget(table.doValueEdits.last(), row, 9);
        grid->addWidget(table.doSetButtons.last(), row, 10);
        grid->addWidget(table.diCountEdits.last(), row, 11);
        grid->addWidget(table.diResetButtons.last(), row, 12);
    }
    // Rows 9 and 10 get blank labels in every column, leaving two empty rows below the channels.
    for (int row = kChannels + 1; row <= kChannels + 2; ++row)
        for (int column = 0; column < kColumns; ++column)
            grid->addWidget(new QLabel("   ", host), row, column);
    return table;
}

void fillZemko63Combos(Ui::Zemko63& ui)
{
    // One item is added per value of g_baudRateMap, in its iteration order.
    for (int rate : g_baudRateMap)
        ui.comboBox_baud->addItem(QString::number(rate));
    ui.comboBox_channel_num->addItems({"0", "1", "2", "3", "4", "5", "6", "7"});
    // Item i of each range combo shows the text of code i in its code list. The AI list has 0 ～
    // 2.5 V where the AO list has 0 ～ 10 V.
    for (quint16 code : zemko63AiRangeCodes())
        ui.comboBox_channel_ai_range->addItem(zemko63RangeTextByCode().value(code));
    for (quint16 code : zemko63AoRangeCodes())
        ui.comboBox_channel_ao_range->addItem(zemko63RangeTextByCode().value(code));
    ui.comboBox_parity->addItems({"8N", "8E", "8O"});
    ui.comboBox_stop_bit->addItems({"1", "2"});
    const QStringList conversions = {"换算关闭", "上下限换算", "使能KB换算"};
    ui.comboBox_ai_convert_enable->addItems(conversions);
    ui.comboBox_ao_convert_enable->addItems(conversions);
    ui.comboBox_ai_convert_enable_2->addItems(conversions);
    ui.comboBox_ao_convert_enable_2->addItems(conversions);
    ui.comboBox_di_mode->addItems({"跟随", "锁存", "上下沿计数", "上升沿计数", "下降沿计数"});
    const QStringList types = {"uint16", "int16", "uint32", "int32", "float"};
    ui.comboBox_ai_data_type->addItems(types);
    ui.comboBox_ao_data_type->addItems(types);
    const QStringList orders = {"ABCD", "DCBA", "BADC", "CDAB"};
    ui.comboBox_int_byte_order->addItems(orders);
    ui.comboBox_float_byte_order->addItems(orders);
    ui.comboBox_dhcp->addItems({"否", "是"});
}

void makeZemko63InfoEditsReadOnly(Ui::Zemko63& ui)
{
    for (QLineEdit* edit : {ui.lineEdit_dns, ui.lineEdit_device_name, ui.lineEdit_soft_version,
                            ui.lineEdit_hard_version, ui.lineEdit_mcu_temperature, ui.lineEdit_address,
                            ui.lineEdit_unique_id})
        edit->setReadOnly(true);
}
