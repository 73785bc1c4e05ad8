/*
 * Checks the Zemko-63 form on its own: the designer-generated Ui::Zemko63 as set up, the
 * eight-channel table that buildZemko63ChannelTable adds in code, and the helpers that fill the
 * combos and lock the info edits. Each test builds a fresh widget, so no state carries over
 * between tests except the shared tables filled once in initTestCase. ButtonSink takes the panel's
 * place as the receiver, so the test can see which slot each channel button reaches.
 */
#include "comm/registries.h"
#include "panels/zemko63/zemko63form.h"
#include "ui_zemko63.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

namespace {

// Stands in for the panel: records which channel button was clicked.
class ButtonSink : public QObject
{
    Q_OBJECT
public:
    // Holds one entry per click, in click order: the kind of slot followed by the clicked button's
    // object name.
    QStringList clicks;

public slots:
    // sender() names the button, so each entry proves both which slot ran and which channel's
    // button called it.
    void pushButtonAOsetClick() { clicks << "AO " + sender()->objectName(); }
    void pushButtonDOsetClick() { clicks << "DO " + sender()->objectName(); }
    void pushButtonDisetClick() { clicks << "DI " + sender()->objectName(); }
};

} // namespace

// The Zemko-63 form and what the panel adds to it in code.
class TstZemko63Form : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void formPages();
    void channelTableNames_data();
    void channelTableNames();
    void channelButtonsReachTheirSlots();
    void comboItems_data();
    void comboItems();
    void channelComboSelectsChannelZeroOnce();
    void infoEditsReadOnly();
};

void TstZemko63Form::initTestCase()
{
    // Fills the shared baud-rate and model tables once, before any test fills the combos.
    fillBaudRateAndModelTables();
}

void TstZemko63Form::formPages()
{
    QWidget panel;
    Ui::Zemko63 ui;
    ui.setupUi(&panel);
    QCOMPARE(panel.objectName(), QString("Zemko63"));
    // Checks the pages the form opens on, the titles of the second tab widget, the read-only CSV
    // path and which conversion combos start enabled.
    QCOMPARE(ui.tabWidget->currentIndex(), 1);
    QCOMPARE(ui.tabWidget_2->currentIndex(), 2);
    QStringList pages;
    for (int i = 0; i < ui.tabWidget_2->count(); ++i)
        pages << ui.tabWidget_2->tabText(i);
    QCOMPARE(pages, (QStringList{"基本信息", "串口配置", "通道设置", "格式设置", "服务设置"}));
    QVERIFY(ui.lineEdit_csv_path->isReadOnly());
    QVERIFY(!ui.comboBox_ai_convert_enable->isEnabled());
    QVERIFY(!ui.comboBox_ao_convert_enable->isEnabled());
    QVERIFY(ui.comboBox_ai_convert_enable_2->isEnabled());
    QCOMPARE(ui.checkBox_save_csv->layoutDirection(), Qt::RightToLeft);
    QCOMPARE(ui.groupBox_channel->title(), QString("通道"));
}

void TstZemko63Form::channelTableNames_data()
{
    QTest::addColumn<int>("channel");
    QTest::newRow("0") << 0;
    QTest::newRow("3") << 3;
    QTest::newRow("7") << 7;
}

void TstZemko63Form::channelTableNames()
{
    QFETCH(int, channel);
    QWidget host;
    ButtonSink sink;
    // Builds the table into host with sink as the button receiver. Every column must hold eight
    // entries, one per channel.
    const Zemko63ChannelWidgets table = buildZemko63ChannelTable(&host, &sink);
    QCOMPARE(table.aiRangeEdits.size(), 8);
    QCOMPARE(table.diResetButtons.size(), 8);
    const QString n = QString::number(channel);
    QCOMPARE(table.aiRangeEdits[channel]->objectName(), "edit_ai_range" + n);
    QCOMPARE(table.aiValueEdits[channel]->objectName(), "edit_value_ai_" + n);
    QCOMPARE(table.aoRangeEdits[channel]->objectName(), "edit_value_ao_range" + n);
    QCOMPARE(table.aoValueEdits[channel]->objectName(), "edit_value_ao_" + n);
    QCOMPARE(table.diValueEdits[channel]->objectName(), "edit_value_di_" + n);
    QCOMPARE(table.doValueEdits[channel]->objectName(), "edit_value_do_" + n);
    QCOMPARE(table.diCountEdits[channel]->objectName(), "edit_value_di_count_" + n);
    QCOMPARE(table.aoSetButtons[channel]->text(), QString("确定"));
    QCOMPARE(table.diResetButtons[channel]->text(), QString("重置"));
    // Labels are found by name on host, and the name keeps the spelling lable_channel_.
    auto* label = host.findChild<QLabel*>("lable_channel_" + n);
    QVERIFY(label);
    QCOMPARE(label->text(), "通道" + n);
    // The edits the module fills (AI value and DI count) are read-only, while the AO and DO edits
    // take the user's value.
    QVERIFY(table.aiValueEdits[channel]->isReadOnly());
    QVERIFY(table.diCountEdits[channel]->isReadOnly());
    QVERIFY(!table.aoValueEdits[channel]->isReadOnly());
    QVERIFY(!table.doValueEdits[channel]->isReadOnly());
    QVERIFY(host.findChild<QGridLayout*>("gridLayout"));
}

void TstZemko63Form::channelButtonsReachTheirSlots()
{
    QWidget host;
    ButtonSink sink;
    const Zemko63ChannelWidgets table = buildZemko63ChannelTable(&host, &sink);
    table.aoSetButtons[3]->click();
    table.doSetButtons[1]->click();
    table.diResetButtons[7]->click();
    // Three kinds of button on three different channels, so a button wired to the wrong slot or
    // carrying the wrong name changes the list.
    QCOMPARE(sink.clicks, (QStringList{"AO buttonAO_3", "DO buttonDO_1", "DI buttonDI_7"}));
}

void TstZemko63Form::comboItems_data()
{
    QTest::addColumn<QString>("combo");
    QTest::addColumn<QStringList>("items");
    // Each row names a combo by its object name and gives the items fillZemko63Combos must leave
    // in it, in order.
    QTest::newRow("baud") << "comboBox_baud"
                          << QStringList{"1200",  "2400",   "4800",   "9600",   "19200", "38400",
                                         "57600", "115200", "128000", "153600", "230400"};
    QTest::newRow("AI range") << "comboBox_channel_ai_range"
                              << QStringList{"0 ～ 20 mA", "4 ～ 20 mA", "0 ～ 5 V", "0 ～ 2.5 V", "1 ～ 5 V"};
    QTest::newRow("AO range") << "comboBox_channel_ao_range"
                              << QStringList{"0 ～ 20 mA", "4 ～ 20 mA", "0 ～ 5 V", "0 ～ 10 V", "1 ～ 5 V"};
    QTest::newRow("parity") << "comboBox_parity" << QStringList{"8N", "8E", "8O"};
    QTest::newRow("conversion") << "comboBox_ao_convert_enable_2"
                                << QStringList{"换算关闭", "上下限换算", "使能KB换算"};
    QTest::newRow("DI mode") << "comboBox_di_mode"
                             << QStringList{"跟随", "锁存", "上下沿计数", "上升沿计数", "下降沿计数"};
    QTest::newRow("data type") << "comboBox_ai_data_type"
                               << QStringList{"uint16", "int16", "uint32", "int32", "float"};
    QTest::newRow("float order") << "comboBox_float_byte_order" << QStringList{"ABCD", "DCBA", "BADC", "CDAB"};
    QTest::newRow("DHCP") << "comboBox_dhcp" << QStringList{"否", "是"};
}

void TstZemko63Form::comboItems()
{
    QFETCH(QString, combo);
    QFETCH(QStringList, items);
    QWidget panel;
    Ui::Zemko63 ui;
    ui.setupUi(&panel);
    fillZemko63Combos(ui);
    auto* box = panel.findChild<QComboBox*>(combo);
    QVERIFY(box);
    QStringList shown;
    for (int i = 0; i < box->count(); ++i)
        shown << box->itemText(i);
    QCOMPARE(shown, items);
}

void TstZemko63Form::channelComboSelectsChannelZeroOnce()
{
    QWidget panel;
    Ui::Zemko63 ui;
    ui.setupUi(&panel);
    // The spy is attached before filling, so the change caused by filling is seen. The string
    // overload of the signal carries the selected text.
    QSignalSpy spy(ui.comboBox_channel_num, SIGNAL(currentIndexChanged(QString)));
    fillZemko63Combos(ui);
    // Filling must select channel 0 exactly once, so a listener sees a single selection.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().first().toString(), QString("0"));
}

void TstZemko63Form::infoEditsReadOnly()
{
    QWidget panel;
    Ui::Zemko63 ui;
    ui.setupUi(&panel);
    // Only the identity and network fields become read-only. The clock and upgrade-target edits
    // stay editable because the panel writes them, as the clock and service frames in the panel
    // tests show.
    makeZemko63InfoEditsReadOnly(ui);
    QVERIFY(ui.lineEdit_unique_id->isReadOnly());
    QVERIFY(ui.lineEdit_dns->isReadOnly());
    QVERIFY(!ui.lineEdit_mcu_time->isReadOnly());
    QVERIFY(!ui.lineEdit_destip_update->isReadOnly());
}

// QTEST_MAIN creates the application object the widgets need.
QTEST_MAIN(TstZemko63Form)
#include "tst_zemko63form.moc"
