#include "app/globals.h"
#include "app/uihelper.h"
#include "charts/qcustomplotform.h"
#include "comm/registries.h"
#include "comm/tcpserver.h"
#include "comm/wrapperlibmodbus.h"
#include "fakemodule.h"
#include "mainwindow/panelopeners.h"
#include "csvtestfiles.h"
#include "mappedmodule.h"
#include "modulemaps.h"
#include "panels/zemko61_62/zemko62.h"
#include "panels/zemko61_62/zemko62model.h"
#include "uploadchurn.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLineEdit>
#include <QMutex>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

quint16 freePort(const QString& address)
{
    QTcpServer probe;
    probe.listen(QHostAddress(address), 0);
    return probe.serverPort();
}

// The receiver of a panel on a loopback address of the test's own, the port
// the module pushes to, and pushers connecting to it.
struct UploadTarget
{
    QString listen = uniqueLoopbackAddress();
    quint16 port = freePort(listen);

    std::unique_ptr<Zemko62> open(MappedModule& module) const
    {
        auto panel = module.open<Zemko62>();
        panel->setUploadListenAddress(listen);
        return panel;
    }
    // Options of fake_module.py pushing from address `from`.
    QStringList pusher(const QString& from) const
    {
        return {"upload", "--connect", listen + ":" + QString::number(port), "--bind", from};
    }
};

// A panel whose receiver runs, for a module that pushes to it.
struct ReceivingPanel
{
    UploadTarget target;
    MappedModule module{"tcp", "zemko62.json", "Zemko-62"};
    std::unique_ptr<Zemko62> panel;
};

// Eight words of 0xffff: the top of every range.
const QString highFrame = QString("ffff").repeated(8);

// The first pass is over once the last initial read ("3_67") showed.
bool firstPassShown(QWidget* panel)
{
    return editText(panel, "lineEdit_register_count") == "8";
}

} // namespace

class TestZemko62 : public QObject
{
    Q_OBJECT

    QStringList boxes;

    // Opens the panel of a module that pushes to `target` and starts its
    // receiver once the first pass showed.
    void openReceiving(ReceivingPanel& r)
    {
        setMapValues(r.module.unit, "holding", 62, {r.target.port});
        QVERIFY(r.module.start());
        r.panel = r.target.open(r.module);
        QTRY_VERIFY(firstPassShown(r.panel.get()));
        QTest::mouseClick(widget<QPushButton>(r.panel.get(), "pushButton_auto_start"), Qt::LeftButton);
    }

private slots:
    void initTestCase()
    {
        UiHelper::setModalRunners([this](QMessageBox& box) {
            boxes << box.text();
            return int(QMessageBox::Yes);
        }, {});
    }

    void init()
    {
        boxes.clear();
        g_logQueue.takeAll();
    }

    void roads_data()
    {
        QTest::addColumn<QString>("road");
        QTest::newRow("TCP") << "tcp";
        QTest::newRow("UDP") << "udp";
        QTest::newRow("dial-in") << "dial-in";
    }

    // The first pass fills the settings, ranges and outputs without reading
    // the values; acquisition then shows values and break states, feeds the
    // chart and logs rows in the stored format.
    void roads()
    {
        QFETCH(QString, road);
        MappedModule module(road, "zemko62.json", "Zemko-62");
        QVERIFY(module.start());
        QTemporaryDir folder;
        auto panel = module.open<Zemko62>();
        QTRY_VERIFY(firstPassShown(panel.get()));
        QCOMPARE(widget<QComboBox>(panel.get(), "comboBox_convert_mode")->currentIndex(), 0);
        QCOMPARE(widget<QComboBox>(panel.get(), "comboBox_adc_rate")->currentText(), QString("100HZ"));
        QCOMPARE(widget<QComboBox>(panel.get(), "comboBox_auto_up_enable2")->currentText(), QString("是"));
        QCOMPARE(editText(panel.get(), "lineEdit_watch_dog"), QString("30"));
        QCOMPARE(editText(panel.get(), "lineEdit_code_point_temp0"), QString("25.3"));
        QCOMPARE(editText(panel.get(), "lineEdit_code_point_temp1"), QString("-20.0"));
        QCOMPARE(editText(panel.get(), "lineEdit_auto_up_addr2"), QString("127.0.0.5"));
        QCOMPARE(editText(panel.get(), "lineEdit_register_start_addr"), QString("4"));
        QCOMPARE(editText(panel.get(), "edit_ai_range0"), QString("K型(-40℃～1300℃)"));
        QCOMPARE(editText(panel.get(), "edit_ai_range7"), QString("N型(0℃～1300℃)"));
        QCOMPARE(editText(panel.get(), "edit_ai_range8"), QString());
        QCOMPARE(editText(panel.get(), "edit_value_do_0"), QString("1"));
        QCOMPARE(editText(panel.get(), "edit_value_do_1"), QString("0"));
        QCOMPARE(widget<QComboBox>(panel.get(), "comboBox_channel_bind")->currentIndex(), 3);
        QCOMPARE(editText(panel.get(), "lineEdit_do_alarm_value"), QString("100.0"));
        QCOMPARE(editText(panel.get(), "lineEdit_do_alarm_back_value"), QString("2.0"));
        QCOMPARE(widget<QComboBox>(panel.get(), "comboBox_alarm_mode")->currentIndex(), 1);
        QVERIFY(!module.requests(0).contains("3@0x16"));

        auto* chart = panel->findChild<QCustomPlotForm*>();
        QSignalSpy samples(chart, &QCustomPlotForm::sigOnDataCome);
        widget<QLineEdit>(panel.get(), "lineEdit_csv_path")->setText(folder.path());
        widget<QCheckBox>(panel.get(), "checkBox_save_csv")->setChecked(true);
        QTest::mouseClick(widget<QPushButton>(panel.get(), "pushButton_start_gather"), Qt::LeftButton);
        QTRY_COMPARE(editText(panel.get(), "edit_value_ai_2"), QString("8888.8"));
        const QStringList shown{"-40.0", "1200.0", "8888.8", "996.2", "6.5", "353.6", "1196.1", "1300.0", "-25.0"};
        for (int n = 0; n < shown.size(); ++n)
            QCOMPARE(editText(panel.get(), QString("edit_value_ai_%1").arg(n)), shown.at(n));
        // Channels 9-15 are disabled in the module: no text.
        QCOMPARE(editText(panel.get(), "edit_value_ai_9"), QString());
        for (int n = 0; n < 16; ++n)
            QCOMPARE(editText(panel.get(), QString("edits_channel_off_state%1").arg(n)), QString(n == 2 ? "1" : "0"));
        QVERIFY(widget<QCheckBox>(panel.get(), "checkbox_8")->isChecked());
        QVERIFY(!widget<QCheckBox>(panel.get(), "checkbox_9")->isChecked());
        QVERIFY(!samples.isEmpty());
        QCOMPARE(samples.last().first().value<QVector<double>>().size(), 16);

        if (road != "dial-in") {
            // New values written behind the panel's back show within two passes.
            const quint16 raw[2] = {65535, 0};
            QMutexLocker lock(module.master->mutex);
            QCOMPARE(modbus_write_registers(module.master->ctx.get(), 0, 2, raw), 2);
            lock.unlock();
            QTRY_COMPARE(editText(panel.get(), "edit_value_ai_0"), QString("1300.0"));
            QTRY_COMPARE(editText(panel.get(), "edit_value_ai_1"), QString("0.0"));
        }
        QTest::mouseClick(widget<QPushButton>(panel.get(), "pushButton_start_gather"), Qt::LeftButton);
        QCOMPARE(widget<QPushButton>(panel.get(), "pushButton_start_gather")->text(), QString("开始采集"));
        panel.reset();

        const QStringList lines = csvLinesUnder(folder.path());
        QVERIFY(lines.size() >= 2);
        const QStringList header = csvFields(lines.first());
        QCOMPARE(header.size(), 35);
        QCOMPARE(header.at(1), QString("AI0(K型(-40℃～1300℃))"));
        QCOMPARE(header.at(9), QString("AI8()"));
        QCOMPARE(header.at(17), QString("断偶状态0"));
        QCOMPARE(header.at(34), QString("DO1"));
        const QStringList row = csvFields(lines.at(1));
        QCOMPARE(row.size(), 35);
        QCOMPARE(row.at(3), QString("8888.8"));
        QCOMPARE(row.at(9), QString("-25.0"));
        QCOMPARE(row.at(19), QString("1"));
        QCOMPARE(row.at(33), QString("1"));
    }

    // What each handler writes, as the module sees it; the worker writes in
    // key order. A read of the cold junctions closes each action, so nothing
    // else can hide behind it.
    void writeFrames_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("frames");
        // Holding registers laid over the map: address, value.
        QTest::addColumn<QVector<int>>("held");
        const QVector<int> holding = mapArea(moduleMap("zemko62.json"), "holding");
        QVector<int> ch5 = holding;
        ch5[17 + 5] = 23;
        const QString codes = joinedValues(holding, 17, 16);
        QTest::newRow("channel set ch5 N")
            << "channel 5" << QStringList{"16@17x16: " + joinedValues(ch5, 17, 16)} << QVector<int>{};
        QTest::newRow("channel set ch1")
            << "channel 1"
            << QStringList{"16@17x16: " + codes, "16@40x2: 3 7", "16@43x2: 1000 65336", "16@46x2: 20 15",
                           "16@49x2: 1 4"} << QVector<int>{};
        QTest::newRow("follow channel 0")
            << "batch"
            << QStringList{"16@17x16: " + joinedValues(QVector<int>(16, 112), 0, 16), "16@40x2: 3 3", "16@43x2: 1000 1000",
                           "16@46x2: 20 20", "16@49x2: 1 1"} << QVector<int>{};
        QTest::newRow("module settings")
            << "module" << QStringList{"16@36x1: 1", "16@38x1: 4", "16@55x1: 45"} << QVector<int>{};
        QTest::newRow("auto-upload settings")
            << "upload"
            << QStringList{"16@57x1: 1", "16@59x2: 32512 9", "16@62x1: 4321", "16@64x1: 2", "16@66x1: 6"}
            << QVector<int>{};
        QTest::newRow("DO 1 on") << "do" << QStringList{"15@17x2: 1 1"} << QVector<int>{};
        QTest::newRow("enable ch9 before acquisition")
            << "enable 9" << QStringList{"3@34x1", "16@34x1: 1023"} << QVector<int>{};
        QTest::newRow("refresh") << "refresh" << QStringList{"3@52x2"} << QVector<int>{};
        // Settings no list item stands for are sent back as the module holds
        // them, not as whatever the combo showed before.
        QTest::newRow("channel set ch8, a code without range text")
            << "channel 8" << QStringList{"16@17x16: " + codes} << QVector<int>{};
        QTest::newRow("channel set ch1, an alarm mode the list lacks")
            << "channel 1"
            << QStringList{"16@17x16: " + codes, "16@40x2: 3 7", "16@43x2: 1000 65336", "16@46x2: 20 15",
                           "16@49x2: 1 9"}
            << QVector<int>{50, 9};
    }

    void writeFrames()
    {
        QFETCH(QString, action);
        QFETCH(QStringList, frames);
        QFETCH(QVector<int>, held);
        MappedModule module("tcp", "zemko62.json", "Zemko-62");
        for (int i = 0; i + 1 < held.size(); i += 2)
            setMapValues(module.unit, "holding", held.at(i), {held.at(i + 1)});
        QVERIFY(module.start());
        auto panel = module.open<Zemko62>();
        QWidget* p = panel.get();
        QTRY_VERIFY(firstPassShown(p));
        const int first = module.afterFirstPass(zemko62::initialReads().size());
        auto choose = [&](const QString& combo, const QString& choice) {
            widget<QComboBox>(p, combo)->setCurrentText(choice);
        };
        auto click = [&](const QString& button) { QTest::mouseClick(widget<QAbstractButton>(p, button), Qt::LeftButton); };
        if (action.startsWith("channel")) {
            choose("comboBox_channel_num", action.right(1));
            if (action == "channel 5")
                choose("comboBox_channel_ai_range", "N型(0℃～1300℃)");
            click("pushButton_channel_set");
        } else if (action == "batch") {
            click("toolButton_batch_set");
        } else if (action == "module") {
            choose("comboBox_convert_mode", "温度直传");
            choose("comboBox_adc_rate", "1KHZ");
            widget<QLineEdit>(p, "lineEdit_watch_dog")->setText("45");
            click("pushButton_ok");
        } else if (action == "upload") {
            choose("comboBox_auto_up_enable2", "是");
            widget<QLineEdit>(p, "lineEdit_auto_up_addr2")->setText("127.0.0.9");
            widget<QLineEdit>(p, "lineEdit_auto_up_port2")->setText("4321");
            widget<QLineEdit>(p, "lineEdit_register_start_addr")->setText("2");
            widget<QLineEdit>(p, "lineEdit_register_count")->setText("6");
            click("pushButton_register_ok");
        } else if (action == "do") {
            widget<QLineEdit>(p, "edit_value_do_1")->setText("1");
            click("buttonDO_1");
        } else if (action == "enable 9") {
            click("checkbox_9");
        } else {
            click("pushButton_fresh");
        }
        QTRY_VERIFY(module.requests(first).size() >= frames.size());
        if (action != "refresh") {
            click("pushButton_fresh");
            frames << "3@52x2";
            QTRY_VERIFY(module.requests(first).size() >= frames.size());
        }
        QCOMPARE(module.requests(first), frames);
        QVERIFY(boxes.isEmpty());
    }

    // With "跟随" on, channel 0's box switches every channel: the whole word
    // is the user's, so nothing is read first.
    void followingEnableDuringAcquisition()
    {
        MappedModule module("tcp", "zemko62.json", "Zemko-62");
        QVERIFY(module.start());
        auto panel = module.open<Zemko62>();
        QTRY_VERIFY(firstPassShown(panel.get()));
        widget<QCheckBox>(panel.get(), "checkbox_enable")->setChecked(true);
        QTest::mouseClick(widget<QPushButton>(panel.get(), "pushButton_start_gather"), Qt::LeftButton);
        auto* box = widget<QCheckBox>(panel.get(), "checkbox_0");
        QTRY_VERIFY(box->isChecked());
        const int first = module.mark();
        QTest::mouseClick(box, Qt::LeftButton);
        QTRY_VERIFY(module.requests(first).contains("16@34x1: 0"));
        QStringList others = module.requests(first);
        others.removeAll("3@0x16");
        others.removeAll("2@0x16");
        QCOMPARE(others, QStringList{"16@34x1: 0"});
        QTRY_VERIFY(!widget<QCheckBox>(panel.get(), "checkbox_8")->isChecked());
    }

    // Texts the module cannot hold are refused with a box and write nothing.
    void refusedTexts_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("button");
        QTest::newRow("alarm value too large") << "lineEdit_do_alarm_value" << "4000.0" << "pushButton_channel_set";
        QTest::newRow("hysteresis not a number") << "lineEdit_do_alarm_back_value" << "x" << "pushButton_channel_set";
        QTest::newRow("watchdog negative") << "lineEdit_watch_dog" << "-1" << "pushButton_ok";
        QTest::newRow("watchdog beyond 16 bits") << "lineEdit_watch_dog" << "65536" << "pushButton_ok";
        QTest::newRow("address of three parts") << "lineEdit_auto_up_addr2" << "10.1.2" << "pushButton_register_ok";
        QTest::newRow("address with empty part") << "lineEdit_auto_up_addr2" << "10.1.2." << "pushButton_register_ok";
        QTest::newRow("port beyond 16 bits") << "lineEdit_auto_up_port2" << "70000" << "pushButton_register_ok";
        QTest::newRow("block beyond channel 15") << "lineEdit_register_count" << "13" << "pushButton_register_ok";
        QTest::newRow("empty DO value") << "edit_value_do_0" << "" << "buttonDO_0";
    }

    void refusedTexts()
    {
        QFETCH(QString, edit);
        QFETCH(QString, text);
        QFETCH(QString, button);
        MappedModule module("tcp", "zemko62.json", "Zemko-62");
        QVERIFY(module.start());
        auto panel = module.open<Zemko62>();
        QTRY_VERIFY(firstPassShown(panel.get()));
        const int first = module.afterFirstPass(zemko62::initialReads().size());
        widget<QLineEdit>(panel.get(), edit)->setText(text);
        QTest::mouseClick(widget<QAbstractButton>(panel.get(), button), Qt::LeftButton);
        QCOMPARE(boxes.size(), 1);
        QTest::mouseClick(widget<QAbstractButton>(panel.get(), "pushButton_fresh"), Qt::LeftButton);
        QTRY_COMPARE(module.requests(first), QStringList{"3@52x2"});
    }

    // A write the module refuses is followed by one read, so the page shows
    // what the module holds again.
    void refusedWriteShowsTheModuleValueAgain()
    {
        MappedModule module("tcp", "zemko62.json", "Zemko-62");
        QVERIFY(module.start(QJsonArray{QJsonObject{{"kind", "exception"}, {"function", 16}, {"address", 36}}}));
        auto panel = module.open<Zemko62>();
        QTRY_VERIFY(firstPassShown(panel.get()));
        g_logQueue.takeAll();
        const int first = module.afterFirstPass(zemko62::initialReads().size());
        auto* mode = widget<QComboBox>(panel.get(), "comboBox_convert_mode");
        mode->setCurrentText("温度直传");
        QTest::mouseClick(widget<QPushButton>(panel.get(), "pushButton_ok"), Qt::LeftButton);
        QTRY_VERIFY(module.requests(first).contains("3@36x1"));
        QCOMPARE(module.requests(first).mid(0, 2), (QStringList{"16@36x1: 1", "3@36x1"}));
        QTRY_COMPARE(mode->currentIndex(), 0);
        const QList<LogEntry> errors = takeLogRows(2);
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.first().cells.last(), QString("码值转换方式"));
    }

    // The range read fails: the rest of the page fills, the copy of channel 0
    // refuses, and once the module answers a channel set sends the ranges it
    // read, with the one change.
    void failedRangeRead()
    {
        MappedModule module("tcp", "zemko62.json", "Zemko-62");
        QVERIFY(module.start(QJsonArray{QJsonObject{{"kind", "exception"}, {"function", 3}, {"address", 17}}}));
        auto panel = module.open<Zemko62>();
        QTRY_VERIFY(firstPassShown(panel.get()));
        const QList<LogEntry> errors = takeLogRows(2);
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.first().cells.last(), QString("模拟量输入量程"));
        QCOMPARE(editText(panel.get(), "edit_ai_range0"), QString());
        QCOMPARE(editText(panel.get(), "lineEdit_watch_dog"), QString("30"));

        const int first = module.afterFirstPass(zemko62::initialReads().size());
        QTest::mouseClick(widget<QToolButton>(panel.get(), "toolButton_batch_set"), Qt::LeftButton);
        QCOMPARE(boxes.size(), 1);
        QVERIFY(module.peer.setFaults({}));
        widget<QComboBox>(panel.get(), "comboBox_channel_num")->setCurrentText("5");
        widget<QComboBox>(panel.get(), "comboBox_channel_ai_range")->setCurrentText("N型(0℃～1300℃)");
        QTest::mouseClick(widget<QPushButton>(panel.get(), "pushButton_channel_set"), Qt::LeftButton);
        QVector<int> ch5 = mapArea(module.unit, "holding");
        ch5[17 + 5] = 23;
        const QString write = "16@17x16: " + joinedValues(ch5, 17, 16);
        QTRY_VERIFY(module.requests(first).contains(write));
        // Read again (the retry or the write's own read) before it is written.
        const QStringList sent = module.requests(first);
        QVERIFY(sent.lastIndexOf("3@17x16", sent.indexOf(write)) >= 0);
    }

    // The main window's table opens the panel on the three branches; a
    // dialled-in module's relay is connected by the table itself.
    void opensFromThePanelTable()
    {
        for (PanelBranch branch : {PanelBranch::TcpClient, PanelBranch::UdpClient, PanelBranch::TcpServer})
            QVERIFY(PanelOpeners::supports(branch, "Zemko-62"));
        QVERIFY(!PanelOpeners::supports(PanelBranch::UdpServer, "Zemko-62"));
        MappedModule module("dial-in", "zemko62.json", "Zemko-62");
        QVERIFY(module.start());
        PanelTarget target;
        target.serverAddress = module.serverAddress;
        target.serverPort = MappedModule::dialInPort;
        target.remoteAddress = module.remoteAddress;
        target.remotePort = module.remotePort;
        target.boardText = "Zemko-62";
        target.slaveText = "1";
        std::unique_ptr<QWidget> panel(PanelOpeners::open(PanelBranch::TcpServer, "Zemko-62", target));
        QVERIFY(qobject_cast<Zemko62*>(panel.get()));
        QTRY_VERIFY(firstPassShown(panel.get()));
        QVERIFY(takeLogRows(2).isEmpty());
    }

    // Frames pushed from the module's address fill the block's edits,
    // converted as the channel table converts; the rest stay empty.
    void autoUpload_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("rounds");
        QTest::addColumn<QStringList>("shown");
        const QString low = QString("0000").repeated(8);
        const QStringList block{"", "", "", "", "1700.0", "1768.0", "1800.0", "1300.0",
                                "-0.1", "1300.0", "1200.0", "400.0", "", "", "", ""};
        QTest::newRow("frame split over two chunks")
            << 4 << 8 << 0 << QStringList{highFrame.left(12) + "," + highFrame.mid(12)} << block;
        QTest::newRow("three frames in one chunk: the third shows")
            << 4 << 8 << 0 << QStringList{low + low + highFrame} << block;
        QTest::newRow("broken channel")
            << 0 << 4 << 0 << QStringList{"0000000000000000"}
            << QStringList{"-40.0", "0.0", "8888.8", "0.0", "", "", "", "", "", "", "", "", "", "", "", ""};
        QTest::newRow("temperatures passed through")
            << 4 << 2 << 1 << QStringList{"ff06ff38"}
            << QStringList{"", "", "", "", "-25.0", "-20.0", "", "", "", "", "", "", "", "", "", ""};
    }

    void autoUpload()
    {
        QFETCH(int, first);
        QFETCH(int, count);
        QFETCH(int, mode);
        QFETCH(QStringList, rounds);
        QFETCH(QStringList, shown);
        const UploadTarget target;
        MappedModule module("tcp", "zemko62.json", "Zemko-62");
        setMapValues(module.unit, "holding", 62, {target.port});
        setMapValues(module.unit, "holding", 64, {first});
        setMapValues(module.unit, "holding", 66, {count});
        setMapValues(module.unit, "holding", 36, {mode});
        QVERIFY(module.start());
        auto panel = target.open(module);
        QTRY_VERIFY(firstPassShown(panel.get()) || count != 8);
        QTRY_COMPARE(editText(panel.get(), "lineEdit_register_count"), QString::number(count));
        auto* button = widget<QPushButton>(panel.get(), "pushButton_auto_start");
        QCOMPARE(button->text(), QString(" 启动"));
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(button->text(), QString("关闭"));
        FakeModule pusher(target.pusher("127.0.0.1") + rounds);
        QVERIFY(pusher.start());
        QVERIFY(!pusher.waitForLine("DONE").isNull());
        for (int c = 0; c < 16; ++c) {
            const QString name = c == 5 ? "lineEdit_5" : QString("lineEditvalue_%1").arg(c);
            QTRY_COMPARE(editText(panel.get(), name), shown.at(c));
        }
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(button->text(), QString("启动"));
    }

    // Only the panel's own module is shown; another pusher is noted once.
    void uploadFromAnotherAddressIsNotShown()
    {
        ReceivingPanel r;
        openReceiving(r);
        if (QTest::currentTestFailed())
            return;
        g_logQueue.takeAll();
        const QString stranger = uniqueLoopbackAddress();
        FakeModule pusher(r.target.pusher(stranger) + QStringList{highFrame + "," + highFrame, highFrame});
        QVERIFY(pusher.start());
        QVERIFY(!pusher.waitForLine("DONE").isNull());
        QList<LogEntry> notes;
        QTRY_VERIFY(!(notes += takeLogRows(1)).isEmpty());
        QCOMPARE(notes.size(), 1);
        QCOMPARE(notes.first().cells.at(2), stranger);
        QCOMPARE(editText(r.panel.get(), "lineEditvalue_4"), QString());
    }

    // Idle connections coming faster than the receiver keeps them closed the
    // oldest, the module's own included, so most of its frames were lost. A
    // module that keeps sending keeps its connection.
    void streamingModuleKeepsItsConnectionThroughChurn()
    {
        ReceivingPanel r;
        // Channel 8's range code shows a frame's number n as n / 10.
        setMapValues(r.module.unit, "holding", 64, {8});
        openReceiving(r);
        if (QTest::currentTestFailed())
            return;
        UploadChurn churn(r.target.listen, r.target.port, r.module.address, 8);
        auto* shown = widget<QLineEdit>(r.panel.get(), "lineEditvalue_8");
        connect(shown, &QLineEdit::textChanged, [&](const QString& text) {
            if (!text.isEmpty())
                churn.frameShown(qRound(text.toDouble() * 10));
        });
        QVERIFY(churn.startModule());
        QTRY_VERIFY_WITH_TIMEOUT(churn.anyShown(), 30000);
        QVERIFY(churn.churn(1000, 10));
        QVERIFY(churn.stopModule());
        const QString figures = QString("%1 frames in all, %2 idle connections opened, %3 closed by the panel")
                                    .arg(churn.framesNumbered)
                                    .arg(churn.churnOpened)
                                    .arg(churn.churnClosedByReceiver);
        qInfo().noquote() << figures;
        // The bound was reached: idle connections were closed to make room.
        QVERIFY2(churn.churnClosedByReceiver > 0, qPrintable(figures));
        QCOMPARE(churn.moduleCloses, 0);
        // The last frame is in flight at most. How many of the others a
        // loaded machine lets through is bench_autoupload's figure.
        QVERIFY2(QTest::qWaitFor([&] { return churn.lastShown(); }, 30000), qPrintable(figures));
        QCOMPARE(shown->text(), QString::number(churn.framesNumbered / 10.0, 'f', 1));
    }

    // The receiver listens only on a port the module was read to push to.
    void uploadStartRefused_data()
    {
        QTest::addColumn<bool>("portRead");
        QTest::addColumn<bool>("portTaken");
        QTest::newRow("port never read") << false << false;
        QTest::newRow("port in use") << true << true;
    }

    void uploadStartRefused()
    {
        QFETCH(bool, portRead);
        QFETCH(bool, portTaken);
        const UploadTarget target;
        QTcpServer other;
        QVERIFY(other.listen(QHostAddress(target.listen), 0));
        MappedModule module("tcp", "zemko62.json", "Zemko-62");
        setMapValues(module.unit, "holding", 62, {portTaken ? other.serverPort() : 4321});
        QJsonArray faults;
        if (!portRead)
            faults << QJsonObject{{"kind", "exception"}, {"function", 3}, {"address", 62}};
        QVERIFY(module.start(faults));
        auto panel = target.open(module);
        QTRY_VERIFY(firstPassShown(panel.get()));
        g_logQueue.takeAll();
        auto* button = widget<QPushButton>(panel.get(), "pushButton_auto_start");
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(button->text(), QString(" 启动"));
        const QList<LogEntry> errors = takeLogRows(2);
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.first().cells.last(), QString("自动上传tcp服务启动失败！"));
    }

    // A layout the module keeps outside its 16 channels cannot be shown: one
    // row per start of the receiver, though the layout is reported again
    // (a refused write of the first channel is followed by its read).
    void uploadLayoutOutsideTheChannelsIsNotedOncePerStart()
    {
        const UploadTarget target;
        MappedModule module("tcp", "zemko62.json", "Zemko-62");
        setMapValues(module.unit, "holding", 62, {target.port});
        setMapValues(module.unit, "holding", 64, {10});
        QVERIFY(module.start(QJsonArray{QJsonObject{{"kind", "exception"}, {"function", 16}, {"address", 64}}}));
        auto panel = target.open(module);
        QTRY_VERIFY(firstPassShown(panel.get()));
        auto* button = widget<QPushButton>(panel.get(), "pushButton_auto_start");
        const QStringList noted{"自动上传的寄存器地址与数量超出16个通道，上传数据无法显示"};
        g_logQueue.takeAll();
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(button->text(), QString("关闭"));
        auto* first = widget<QLineEdit>(panel.get(), "lineEdit_register_start_addr");
        first->setText("0");
        QTest::mouseClick(widget<QPushButton>(panel.get(), "pushButton_register_ok"), Qt::LeftButton);
        QTRY_COMPARE(first->text(), QString("10"));
        QStringList notes;
        for (const LogEntry& row : takeLogRows(1))
            notes << row.cells.last();
        QCOMPARE(notes, noted);

        QTest::mouseClick(button, Qt::LeftButton);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(takeLogRows(1).size(), 1);
    }

    // Deleting the panel while a module pushes into its receiver: the
    // receiver goes before the form it reports into, and frees its port.
    void closingWithAPusherConnected()
    {
        ReceivingPanel r;
        openReceiving(r);
        if (QTest::currentTestFailed())
            return;
        FakeModule pusher(r.target.pusher("127.0.0.1")
                          + QStringList{"--pause-ms", "60000", highFrame + "," + highFrame});
        QVERIFY(pusher.start());
        QTRY_COMPARE(editText(r.panel.get(), "lineEditvalue_4"), QString("1700.0"));
        r.panel.reset();
        QTcpServer again;
        QVERIFY(again.listen(QHostAddress(r.target.listen), r.target.port));
    }

    // Break states and values repeat pass after pass: an unchanged one is
    // not set again, so what a technician selected in it stays selected.
    void unchangedLiveTextsKeepTheirSelection_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::newRow("break state") << "edits_channel_off_state2";
        QTest::newRow("value") << "edit_value_ai_1";
    }
    void unchangedLiveTextsKeepTheirSelection()
    {
        QFETCH(QString, edit);
        MappedModule module("tcp", "zemko62.json", "Zemko-62");
        QVERIFY(module.start());
        auto panel = module.open<Zemko62>();
        QTRY_VERIFY(firstPassShown(panel.get()));
        QSignalSpy samples(panel->findChild<QCustomPlotForm*>(), &QCustomPlotForm::sigOnDataCome);
        QTest::mouseClick(widget<QPushButton>(panel.get(), "pushButton_start_gather"), Qt::LeftButton);
        auto* shown = widget<QLineEdit>(panel.get(), edit);
        QTRY_VERIFY(!shown->text().isEmpty());
        QTRY_VERIFY(samples.size() >= 2);
        shown->selectAll();
        // Two whole passes shown since: the second one's batch came after
        // the selection.
        const int seen = samples.size();
        QTRY_VERIFY(samples.size() >= seen + 3);
        QVERIFY(shown->hasSelectedText());
    }

    // A conversion mode the panel does not know gives no value: no chart
    // sample and no CSV row, only the header.
    void unknownConversionModeGivesNoSampleNorRow()
    {
        MappedModule module("tcp", "zemko62.json", "Zemko-62");
        setMapValues(module.unit, "holding", 36, {2});
        QVERIFY(module.start());
        QTemporaryDir folder;
        auto panel = module.open<Zemko62>();
        QTRY_VERIFY(firstPassShown(panel.get()));
        QSignalSpy samples(panel->findChild<QCustomPlotForm*>(), &QCustomPlotForm::sigOnDataCome);
        widget<QLineEdit>(panel.get(), "lineEdit_csv_path")->setText(folder.path());
        widget<QCheckBox>(panel.get(), "checkBox_save_csv")->setChecked(true);
        const int first = module.peer.requests().size();
        auto* start = widget<QPushButton>(panel.get(), "pushButton_start_gather");
        QTest::mouseClick(start, Qt::LeftButton);
        QTRY_VERIFY(module.requests(first).count("3@0x16") >= 2);
        QTRY_COMPARE(editText(panel.get(), "edits_channel_off_state2"), QString("1"));
        QTest::mouseClick(start, Qt::LeftButton);
        QCOMPARE(editText(panel.get(), "edit_value_ai_0"), QString());
        panel.reset();
        QVERIFY(samples.isEmpty());
        const QStringList lines = csvLinesUnder(folder.path());
        QCOMPARE(lines.size(), 1);
        QVERIFY(lines.first().startsWith("Time"));
    }

    // Closing waits for the transaction in progress only, not for the pass
    // against a module that stopped answering.
    void silentModuleClosesWithinOneTransaction()
    {
        MappedModule module("tcp", "zemko62.json", "Zemko-62");
        QVERIFY(module.start(QJsonArray{QJsonObject{{"kind", "silence"}}}));
        auto panel = module.open<Zemko62>();
        // The pass reads sixteen items; one time-out is what closing may cost,
        // with room for a loaded machine.
        const int timeoutMs = 1500;
        modbus_set_response_timeout(module.master->ctx.get(), 1, (timeoutMs - 1000) * 1000);
        QTRY_VERIFY(!module.peer.requests().isEmpty());
        QElapsedTimer closing;
        closing.start();
        panel.reset();
        QVERIFY2(closing.elapsed() < 2 * timeoutMs + 500, qPrintable(QString::number(closing.elapsed())));
    }
};

QTEST_MAIN(TestZemko62)
#include "tst_zemko62.moc"
