/*
 * Tests the Zemko-61 panel against a MappedModule serving zemko61.json over TCP, UDP or RTU. Each
 * test opens the panel, waits until firstPassShown reports that the initial reads have been shown,
 * then drives widgets. It then compares the shown values, the CSV rows, the message boxes or the
 * requests the module received after the first pass with expected ones. Message boxes are recorded
 * into boxes and answered Yes, and init clears them and the log queue between tests.
 */
#include "app/globals.h"
#include "app/uihelper.h"
#include "charts/qcustomplotform.h"
#include "csvtestfiles.h"
#include "mainwindow/panelopeners.h"
#include "mappedmodule.h"
#include "modulemaps.h"
#include "panels/zemko61_62/zemko61.h"
#include "panels/zemko61_62/zemko61model.h"
#include "panels/zemko61_62/zemko62.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

namespace {

// The first pass is over once the last initial read showed.
bool firstPassShown(QWidget* panel)
{
    // Relies on range 3 being shown after every other initial read, with the text that
    // zemko61.json gives it.
    return editText(panel, "edit_ai_range3") == "1 ～ 5 V";
}

} // namespace

class TestZemko61 : public QObject
{
    Q_OBJECT

    QStringList boxes;

private slots:
    void initTestCase()
    {
        // Fills the global baud rate and model tables once, before any panel is built.
        fillBaudRateAndModelTables();
        // The empty second runner leaves file dialogs to their default handling.
        UiHelper::setModalRunners([this](QMessageBox& box) {
            boxes << box.text();
            return int(QMessageBox::Yes);
        }, {});
    }

    void init()
    {
        boxes.clear();
        // Empties the global log queue of what earlier tests left in it.
        g_logQueue.takeAll();
    }

    void form()
    {
        MappedModule module("tcp", "zemko61.json", "Zemko-61");
        QVERIFY(module.start());
        auto panel = module.open<Zemko61>();
        QCOMPARE(widget<QGroupBox>(panel.get(), "groupBox_3")->title(), QString("数据读取"));
        QCOMPARE(widget<QGroupBox>(panel.get(), "groupBox_4")->title(), QString("读取间隔"));
        QCOMPARE(widget<QComboBox>(panel.get(), "comboBox_baud")->count(), 11);
        QCOMPARE(widget<QComboBox>(panel.get(), "comboBox_baud")->itemText(10), QString("230400"));
        // Before any read, the DHCP list is empty and the setup and OK buttons are disabled.
        QCOMPARE(widget<QComboBox>(panel.get(), "comboBox_dhcp")->count(), 0);
        QCOMPARE(widget<QComboBox>(panel.get(), "comboBox_ao_voltage_rate")->count(), 16);
        QCOMPARE(widget<QGroupBox>(panel.get(), "groupBox_channel")->title(), QString("通道0"));
        QVERIFY(!widget<QPushButton>(panel.get(), "pushButton_com_setup")->isEnabled());
        QVERIFY(!widget<QPushButton>(panel.get(), "pushButton_ok")->isEnabled());
        // The opener offers the panel on TCP client connections but not on UDP client ones,
        // although roads opens it over UDP directly.
        QVERIFY(PanelOpeners::supports(PanelBranch::TcpClient, "Zemko-61"));
        QVERIFY(!PanelOpeners::supports(PanelBranch::UdpClient, "Zemko-61"));
    }

    void roads_data()
    {
        QTest::addColumn<QString>("road");
        QTest::newRow("TCP") << "tcp";
        QTest::newRow("UDP") << "udp";
    }

    // First pass: ranges and the channel view; acquisition: values, chart
    // and rows of nine fields.
    void roads()
    {
        QFETCH(QString, road);
        MappedModule module(road, "zemko61.json", "Zemko-61");
        QVERIFY(module.start());
        auto panel = module.open<Zemko61>();
        QTRY_VERIFY(firstPassShown(panel.get()));
        QCOMPARE(editText(panel.get(), "edit_ai_range0"), QString("0 ～ 20 mA"));
        QCOMPARE(editText(panel.get(), "edit_value_ao_range1"), QString("0 ～ 5 V"));
        QCOMPARE(widget<QComboBox>(panel.get(), "comboBox_channel_ai_range")->currentText(), QString("0 ～ 20 mA"));
        QCOMPARE(editText(panel.get(), "lineEdit_channel_ao_poweron_value"), QString("0.492"));
        // Channel 0 has a current output: the current rate list shows word 2.
        QCOMPARE(widget<QComboBox>(panel.get(), "comboBox_ao_electricity_value")->currentIndex(), 2);
        // Channel 0's output is a current, so the voltage rate list is disabled.
        QVERIFY(!widget<QComboBox>(panel.get(), "comboBox_ao_voltage_rate")->isEnabled());
        QVERIFY(widget<QCheckBox>(panel.get(), "checkbox_3")->isChecked());
        QVERIFY(!widget<QCheckBox>(panel.get(), "checkbox_2")->isChecked());

        QTemporaryDir folder;
        auto* chart = panel->findChild<QCustomPlotForm*>();
        // Each emitted sample carries a vector of four values.
        QSignalSpy samples(chart, &QCustomPlotForm::sigOnDataCome);
        widget<QLineEdit>(panel.get(), "lineEdit_csv_path")->setText(folder.path());
        widget<QCheckBox>(panel.get(), "checkBox_save_csv")->setChecked(true);
        QTest::mouseClick(widget<QPushButton>(panel.get(), "pushButton_start_gather"), Qt::LeftButton);
        QTRY_COMPARE(editText(panel.get(), "edit_value_ai_1"), QString("23.853"));
        QCOMPARE(editText(panel.get(), "edit_value_ai_0"), QString("0.000"));
        QCOMPARE(editText(panel.get(), "edit_value_ai_3"), QString("3.442"));
        QCOMPARE(samples.last().first().value<QVector<double>>().size(), 4);
        // The second click stops acquisition; the panel is destroyed before its CSV lines are read
        // back.
        QTest::mouseClick(widget<QPushButton>(panel.get(), "pushButton_start_gather"), Qt::LeftButton);
        panel.reset();
        const QStringList lines = csvLinesUnder(folder.path());
        QVERIFY(lines.size() >= 2);
        // The header has Time, then four AI and four AO columns, each followed by its range.
        QCOMPARE(csvFields(lines.first()),
                 (QStringList{"Time", "AI0(0 ～ 20 mA)", "AI1(4 ～ 20 mA)", "AI2(0 ～ 5 V)", "AI3(1 ～ 5 V)",
                              "AO0(0 ～ 20 mA)", "AO1(0 ～ 5 V)", "AO2(0 ～ 20 mA)", "AO3(0 ～ 5 V)"}));
        const QStringList row = csvFields(lines.at(1));
        QCOMPARE(row.size(), 9);
        // The CSV holds the values unrounded (23.8535) where the edit shows three decimals
        // (23.853).
        QCOMPARE(row.mid(1), (QStringList{"0", "23.8535", "4.02952", "3.442", "0", "0", "0", "0"}));
    }

    void writeFrames_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("frames");
        // Holding registers laid over the map: address, value.
        QTest::addColumn<QVector<int>>("held");
        // Each expected entry is a request string as module.requests reports it, listed in order
        // after the first pass.
        QTest::newRow("AO ch1 2.5 V") << "ao" << QStringList{"16@9x4: 0 2047 4095 819"} << QVector<int>{};
        QTest::newRow("channel set ch3, AO edits untouched")
            << "channel 3"
            << QStringList{"16@13x4: 100 200 300 400", "16@17x4: 10 20 30 40", "16@21x4: 11 13 11 11",
                           "16@25x4: 2 6 9 6", "16@4x4: 11 12 13 13"}
            << QVector<int>{};
        QTest::newRow("follow channel 0")
            << "batch"
            << QStringList{"16@13x4: 100 100 100 100", "16@17x4: 10 10 10 10", "16@21x4: 11 11 11 11",
                           "16@25x4: 2 2 2 2", "16@4x4: 11 11 11 11"}
            << QVector<int>{};
        // An AI code and a rate no list item stands for go back as the module
        // holds them, not as the previous channel's choice.
        QTest::newRow("channel set ch1, codes the lists lack")
            << "channel 1"
            << QStringList{"16@13x4: 100 200 300 400", "16@17x4: 10 20 30 40", "16@21x4: 11 13 11 13",
                           "16@25x4: 2 20 9 15", "16@4x4: 11 99 13 130"}
            << QVector<int>{5, 99, 26, 20};
    }

    void writeFrames()
    {
        QFETCH(QString, action);
        QFETCH(QStringList, frames);
        QFETCH(QVector<int>, held);
        MappedModule module("tcp", "zemko61.json", "Zemko-61");
        // Steps two at a time, so a trailing odd element is ignored. In the last row, address 5
        // gets 99 and address 26 gets 20. In the expected frames these show up as the second word
        // after 4 ("16@4x4: 11 99 …") and after 25 ("16@25x4: 2 20 …").
        for (int i = 0; i + 1 < held.size(); i += 2)
            setMapValues(module.unit, "holding", held.at(i), {held.at(i + 1)});
        QVERIFY(module.start());
        auto panel = module.open<Zemko61>();
        QWidget* p = panel.get();
        QTRY_VERIFY(firstPassShown(p));
        // Index of the first request after the initial reads, so only requests caused by the
        // action below are compared.
        const int first = module.afterFirstPass(zemko61::initialReads().size());
        // "ao" writes one AO value, "channel 1" sets channel 1 with the combos as read, and
        // "channel 3" changes three combos first. Any other action uses the batch button.
        if (action == "ao") {
            widget<QLineEdit>(p, "edit_value_ao_1")->setText("2.5");
            QTest::mouseClick(widget<QToolButton>(p, "buttonAO_1"), Qt::LeftButton);
        } else if (action == "channel 1") {
            widget<QComboBox>(p, "comboBox_channel_num")->setCurrentText("1");
            QTest::mouseClick(widget<QPushButton>(p, "pushButton_channel_set"), Qt::LeftButton);
        } else if (action == "channel 3") {
            widget<QComboBox>(p, "comboBox_channel_num")->setCurrentText("3");
            widget<QComboBox>(p, "comboBox_channel_ai_range")->setCurrentText("0 ～ 5 V");
            widget<QComboBox>(p, "comboBox_channel_ao_range")->setCurrentText("0 ～ 20 mA");
            widget<QComboBox>(p, "comboBox_ao_electricity_value")->setCurrentText("4mA/S");
            QTest::mouseClick(widget<QPushButton>(p, "pushButton_channel_set"), Qt::LeftButton);
        } else {
            QTest::mouseClick(widget<QToolButton>(p, "toolButton_batch_set"), Qt::LeftButton);
        }
        QTRY_COMPARE(module.requests(first), frames);
        // An accepted write shows no message box.
        QVERIFY(boxes.isEmpty());
    }

    void refusedAoValues_data()
    {
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("value");
        QTest::newRow("above 5 V") << "1" << "5.001";
        QTest::newRow("negative") << "0" << "-0.1";
        QTest::newRow("not a number") << "0" << "abc";
        QTest::newRow("above 20 mA") << "2" << "20.5";
    }

    void refusedAoValues()
    {
        QFETCH(QString, channel);
        QFETCH(QString, value);
        MappedModule module("tcp", "zemko61.json", "Zemko-61");
        QVERIFY(module.start());
        auto panel = module.open<Zemko61>();
        QTRY_VERIFY(firstPassShown(panel.get()));
        widget<QLineEdit>(panel.get(), "edit_value_ao_" + channel)->setText(value);
        QTest::mouseClick(widget<QToolButton>(panel.get(), "buttonAO_" + channel), Qt::LeftButton);
        // Each refused value shows exactly one message box. The rows cover the 5 V and 20 mA
        // limits, a negative value and non-numeric text.
        QCOMPARE(boxes.size(), 1);
    }

    // Two modules on one RTU line, one master: each panel's worker talks to
    // its own unit id.
    void twoPanelsShareAnRtuLine()
    {
        // One RTU line: Zemko-62 at unit 1, with a Zemko-61 map added as unit 2.
        MappedModule module("rtu", "zemko62.json", "Zemko-62");
        module.addUnit(2, moduleMap("zemko61.json"));
        QVERIFY(module.start());
        module.enterBoard("Zemko-61");
        auto z62 = module.open<Zemko62>("1");
        // The Zemko-61 panel is built directly on the same address and port with unit "2".
        auto z61 = std::make_unique<Zemko61>(module.address, module.port(), "Zemko-61", "2", nullptr, 0);
        QTRY_VERIFY_WITH_TIMEOUT(firstPassShown(z61.get()), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(editText(z62.get(), "lineEdit_register_count") == "8", 20000);
        const QStringList requests = module.requests();
        // The Zemko-61 read at 4x4 is listed with u2, and the Zemko-62 read at 17x16 without it.
        QVERIFY(requests.contains("u2 3@4x4"));
        QVERIFY(requests.contains("3@17x16"));
        QCOMPARE(editText(z62.get(), "edit_ai_range0"), QString("K型(-40℃～1300℃)"));
    }
};

QTEST_MAIN(TestZemko61)
#include "tst_zemko61.moc"
