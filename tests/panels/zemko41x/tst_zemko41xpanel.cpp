/*
 * Qt Test cases for the Zemko41X panel, run through a shared harness that starts a fake module on
 * an RTU, TCP, UDP or dial-in road and opens a panel on it. Each case checks the panel against the
 * requests the peer records (function, address, values, served words and timing) and against
 * widget texts, log rows and information boxes. The usual order is startModule, open the panel,
 * waitForStartUpReads, then act, because earlier clicks would mix with the start-up traffic. Log
 * rows are drained from g_logQueue, and boxes are caught by a modal runner that answers Yes.
 * cleanup resets the harness after every case so no worker or panel outlives it.
 */
#include "app/applog.h"
#include "app/globals.h"
#include "app/uihelper.h"
#include "charts/qcustomplotform.h"
#include "comm/registries.h"
#include "comm/tcpserver.h"
#include "comm/wrapperlibmodbus.h"
#include "fakemodule.h"
#include "panels/zemko41x/zemko41xthread.h"
#include "panels/zemko41x/zemko41xvalues.h"
#include "widgetlookup.h"
#include "zemko41xharness.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLineEdit>
#include <QMutexLocker>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

class TestZemko41XPanel : public QObject
{
    Q_OBJECT

    QTemporaryDir dataDir;
    // Filled by the modal runner installed in initTestCase, and cleared before each case.
    QStringList told; // texts of the information boxes
    Zemko41XHarness h;

    // Drains the whole log queue and keeps only level-2 rows, taking cell 3 as their text. Rows of
    // other levels are dropped, and a second call returns only rows logged since the first.
    QStringList errorRows()
    {
        QStringList texts;
        for (const LogEntry& entry : g_logQueue.takeAll())
            if (entry.kind == 2)
                texts << entry.cells.value(3);
        return texts;
    }

    // Looks up a named combo box in the open panel, so h.panel must be set before it is called.
    QComboBox* combo(const char* name) { return childWidget<QComboBox>(*h.panel, name); }

private slots:
    // Runs once before all cases. Pointing the data path at the temporary folder makes CSV files
    // land there, where later cases list and remove them, and it is the path the CSV field is
    // expected to show.
    void initTestCase()
    {
        QVERIFY(dataDir.isValid());
        g_settings.dataPath = dataDir.path();
        g_settings.saveDataType = 2;
        // Each information box is recorded and answered Yes at once, so no case blocks on a
        // dialog.
        UiHelper::setModalRunners(
            [this](QMessageBox& box) {
                told << box.text();
                return int(QMessageBox::Yes);
            },
            nullptr);
    }

    // Starts every case with no recorded boxes and an empty log queue, so counts and row
    // comparisons see only this case's output.
    void init()
    {
        told.clear();
        g_logQueue.takeAll();
    }

    void cleanup()
    {
        h.reset();
    }

    // A panel opened on the serial port name with slave 007 and no module started; only the
    // initial state of the form is checked.
    void freshForm()
    {
        h.panel = std::make_unique<Zemko41X>(zemko41xPortName, "007", "Zemko-41", nullptr);
        auto* tabs = childWidget<QTabWidget>(*h.panel, "tabWidget");
        QCOMPARE(tabs->currentIndex(), 0);
        QCOMPARE(tabs->tabText(0), QString(" AD "));
        QCOMPARE(tabs->tabText(1), QString("参数设置"));
        QCOMPARE(tabs->tabText(2), QString("看门狗"));
        // All twelve channels start with a disabled range combo on the default type and five
        // read-only, empty value edits.
        for (int n = 0; n < 12; ++n) {
            auto* range = h.panel->findChild<QComboBox*>("comboBox_" + QString::number(n));
            QVERIFY(range && !range->isEnabled());
            QCOMPARE(range->currentText(), QString("Pt100(385)( -200℃～600℃ )"));
            for (const char* prefix : {"edit_value_", "edit_channel_control_output_value_", "edit_channel_output_state_",
                                       "edit_channel_off_state_", "edit_channel_alarm_state_"}) {
                auto* edit = h.panel->findChild<QLineEdit*>(prefix + QString::number(n));
                QVERIFY(edit && edit->isReadOnly() && edit->text().isEmpty());
            }
        }
        QCOMPARE(combo("comboBox_channel_input_type")->currentText(), QString("Pt100(385)( -200℃～600℃ )"));
        QVERIFY(!combo("comboBox_channel_input_type")->isEnabled());
        QCOMPARE(h.text("lineEdit_interval"), QString("500"));
        QCOMPARE(h.text("lineEdit_csv_path"), dataDir.path());
        QVERIFY(childWidget<QLineEdit>(*h.panel, "lineEdit_csv_path")->isReadOnly());
        QVERIFY(!childWidget<QCheckBox>(*h.panel, "checkBox_save_csv")->isChecked());
        QCOMPARE(childWidget<QGroupBox>(*h.panel, "groupBox")->title(), QString("Zemko-41"));
        // One entry per channel in the channel selector.
        QCOMPARE(combo("comboBox_channel_num")->count(), 12);
    }

    // A panel that has no master to use, or would address slave 0 (a
    // broadcast on the line), makes no worker and sends nothing.
    void refusedOpenings_data()
    {
        // "record" puts a port record in g_netSerialPortMap and "withMaster" also attaches the
        // harness master. Only the rows with both set can reach the slave check, where 000, a
        // non-number and 256 are refused.
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("slave");
        QTest::addColumn<bool>("record");
        QTest::addColumn<bool>("withMaster");
        QTest::newRow("no record") << "ttyNONE" << "007" << false << false;
        QTest::newRow("no master") << zemko41xPortName << "007" << true << false;
        QTest::newRow("slave 000") << zemko41xPortName << "000" << true << true;
        QTest::newRow("slave abc") << zemko41xPortName << "abc" << true << true;
        QTest::newRow("slave 256") << zemko41xPortName << "256" << true << true;
        QTest::newRow("UDP server texts") << "服务: 127.0.0.1 (12345)" << "127.0.0.1_50000" << false << false;
    }
    void refusedOpenings()
    {
        QFETCH(QString, port);
        QFETCH(QString, slave);
        QFETCH(bool, record);
        QFETCH(bool, withMaster);
        // A module is started in every row, so a master exists even in rows that do not attach it
        // to the record.
        QVERIFY(h.startModule("rtu"));
        if (record) {
            g_netSerialPortMap[zemko41xPortName].portName = zemko41xPortName;
            if (withMaster)
                g_netSerialPortMap[zemko41xPortName].master = h.master;
        }
        // Taken so the refused opening is shown to add no port record.
        const QStringList portsBefore = g_netSerialPortMap.keys();
        h.panel = std::make_unique<Zemko41X>(port, slave, "Zemko-41X", nullptr);
        // The worker would be the panel's only sender.
        QVERIFY(!h.panel->worker);
        // A refused opening logs exactly one row of this text.
        QCOMPARE(errorRows(), QStringList{"板卡界面初始化失败"});
        QCOMPARE(g_netSerialPortMap.keys(), portsBefore);
        QVERIFY(g_netSerialBoardMap.isEmpty());
        QVERIFY(!childWidget<QPushButton>(*h.panel, "pushButton_start_gather")->isEnabled());
        QVERIFY(!childWidget<QPushButton>(*h.panel, "pushButton_channel_set")->isEnabled());
        // Clicks on a refused panel must not start gathering or send anything.
        h.click("toolButton_fresh");
        h.click("pushButton_start_gather");
        QVERIFY(!h.panel->gathering);
    }

    // The start-up reads must match zemko41xStartUpReads in order, each to zemko41xUnit. Selecting
    // channel 5 then fills the parameter page from what those reads stored.
    void serialStartUpAndChannelView()
    {
        QVERIFY(h.startModule("rtu"));
        h.openSerialPanel();
        QVERIFY(h.panel->worker);
        QVERIFY(h.waitForStartUpReads());
        QCOMPARE(requestsOf(h.peer->requests()), zemko41xStartUpReads());
        for (const QJsonObject& r : h.peer->requests())
            QCOMPARE(r["unit"].toInt(), zemko41xUnit);
        h.selectChannel(5);
        QCOMPARE(h.text("lineEdit_channel_temperature_value"), QString("105.0"));
        QCOMPARE(h.text("lineEdit_warmming_speed"), QString("6553.5"));
        QCOMPARE(h.text("lineEdit_error_output"), QString("-9.5"));
        QCOMPARE(h.text("lineEdit_channle_integral_time"), QString("245"));
        QCOMPARE(h.text("lineEdit_temperature_corrected_value"), QString("-0.6"));
        QCOMPARE(h.text("lineEdit_channel_control_output"), QString("23.4"));
        QCOMPARE(combo("comboBox_channel_control_mode")->currentText(), QString("ON/OFF"));
        QCOMPARE(combo("comboBox_channel_alarm_mode")->currentText(), QString("上限报警"));
        QCOMPARE(h.text("lineEdit_time"), QString("30"));
        QCOMPARE(childWidget<QGroupBox>(*h.panel, "groupBox_channel")->title(), QString("通道5"));
    }

    // The table, the chart and the CSV file show what the module last served.
    void serialGatheringShowsWhatWasServed()
    {
        // Gathering at 50 ms with CSV saving switched on before the start, so this run creates the
        // file.
        QVERIFY(h.startModule("rtu", {}, true));
        h.openSerialPanel();
        QVERIFY(h.waitForStartUpReads());
        h.setText("lineEdit_interval", "50");
        h.click("pushButton_interval_set");
        childWidget<QCheckBox>(*h.panel, "checkBox_save_csv")->setChecked(true);
        // Each emission of the plot form's signal is one gathered row, and its count is later
        // matched against the CSV lines.
        QSignalSpy points(h.panel->plotForm, &QCustomPlotForm::sigOnDataCome);
        h.click("pushButton_start_gather");
        QCOMPARE(childWidget<QPushButton>(*h.panel, "pushButton_start_gather")->text(), QString("停止采集"));
        QTRY_VERIFY_WITH_TIMEOUT(points.size() >= 3, zemko41xTrafficWaitMs);
        // The order of one pass after the start-up reads: three function-1 reads at 0, 12 and 24,
        // then function-3 reads at 0, 12 and 200.
        const QList<QPair<int, int>> gather{{1, 0}, {1, 12}, {1, 24}, {3, 0}, {3, 12}, {3, 200}};
        QCOMPARE(requestsOf(h.peer->requests()).mid(zemko41xStartUpReads().size(), gather.size()), gather);

        // Stopping the worker freezes the traffic, so the last served read at address 0 is the one
        // the page ends up showing.
        h.panel->worker->stop(); // no later reply
        QCoreApplication::processEvents();
        // "served" holds the words the peer returned for the last read at address 0.
        const QVector<int> served = valuesOf(lastRequest(*h.peer, 3, 0), "served");
        QCOMPARE(served.size(), 12);
        QStringList servedTexts;
        for (int word : served)
            servedTexts << formatTenths(quint16(word), false);
        QTRY_COMPARE_WITH_TIMEOUT(h.text("edit_value_0"), servedTexts.at(0), zemko41xTrafficWaitMs);
        QCOMPARE(h.text("edit_value_1"), servedTexts.at(1));
        QCOMPARE(h.text("edit_value_11"), servedTexts.at(11));
        const QVector<double> last = points.last().at(0).value<QVector<double>>();
        QCOMPARE(last.size(), 12);
        // The chart takes the word as signed tenths, so a word of 0xFF9C (-100) gives -10.0.
        QCOMPARE(float(last.at(1)), float(qint16(served.at(1)) * 0.1));
        QCOMPARE(h.text("edit_channel_control_output_value_1"), QString("-10.0"));
        QCOMPARE(h.text("edit_channel_output_state_0"), QString("1"));
        QCOMPARE(h.text("edit_channel_off_state_1"), QString("1"));
        QCOMPARE(combo("comboBox_1")->currentText(), QString("Cu50( -50℃～150℃ )"));
        // Code 99 has no text: the combo keeps what it showed.
        QCOMPARE(combo("comboBox_6")->currentText(), QString("Pt100(385)( -200℃～600℃ )"));

        const int rows = points.size();
        // Destroying the panel ends the CSV file, so it can be read whole.
        h.panel.reset();
        // The file name is made from the port, the slave and the name, then a suffix.
        const QStringList files = QDir(dataDir.path()).entryList({"ttyZEMKO_007_Zemko-41_*.csv"}, QDir::Files);
        QCOMPARE(files.size(), 1);
        QFile file(dataDir.filePath(files.first()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
        // One header line, plus one line for each chart point.
        QCOMPARE(lines.size(), 1 + rows);
        // The input types are first read by this gathering run.
        QVERIFY(lines.first().startsWith("Time,通道0(),通道1(),"));
        const QStringList lastRow = lines.last().split(',');
        QCOMPARE(lastRow.size(), 62); // 61 fields, each followed by ","
        // The time cell ends with "] ".
        QVERIFY(lastRow.first().endsWith("] "));
        // Cells 1 to 12 hold the same measured texts the table shows.
        QCOMPARE(lastRow.mid(1, 12), servedTexts);
        QCOMPARE(lastRow.at(14), QString("-100"));
        file.remove();
    }

    // One channel set writes every block in a fixed order of 22 requests: two function-15 writes,
    // then twenty function-16 block writes.
    void serialChannelSet()
    {
        QVERIFY(h.startModule("rtu"));
        h.openSerialPanel();
        QVERIFY(h.waitForStartUpReads());
        const int before = h.peer->requests().size();
        h.selectChannel(3);
        h.setText("lineEdit_channel_temperature_value", "-5.5");
        h.click("pushButton_channel_set");
        QTRY_VERIFY_WITH_TIMEOUT(h.peer->requests().size() >= before + 22, zemko41xTrafficWaitMs);
        const QList<QPair<int, int>> writes{
            {15, 36},  {15, 48},  {16, 12},  {16, 212}, {16, 224}, {16, 236}, {16, 248}, {16, 260},
            {16, 440}, {16, 284}, {16, 296}, {16, 308}, {16, 320}, {16, 452}, {16, 356}, {16, 368},
            {16, 380}, {16, 344}, {16, 392}, {16, 404}, {16, 416}, {16, 428}};
        QCOMPARE(requestsOf(h.peer->requests()).mid(before, 22), writes);
        QVector<int> expected = zemko41xMapWords(212, 12);
        // Only channel 3's word changes: -5.5 becomes -55 tenths, stored as the 16-bit two's
        // complement 0xFFC9 (65536 - 55 = 65481). The other words keep the map's values.
        expected[3] = 0xFFC9;
        QCOMPARE(valuesOf(lastRequest(*h.peer, 16, 212)), expected);
        QTRY_COMPARE_WITH_TIMEOUT(h.text("lineEdit_channel_temperature_value"), QString("-5.5"), zemko41xTrafficWaitMs);
    }

    // Control mode 7 on channel 2 has no item in the combo; a set keeps it.
    void unknownModeIsKept()
    {
        QVERIFY(h.startModule("rtu"));
        h.openSerialPanel();
        QVERIFY(h.waitForStartUpReads());
        h.selectChannel(2);
        // Index -1: no item is selected for mode 7.
        QCOMPARE(combo("comboBox_channel_control_mode")->currentIndex(), -1);
        h.click("pushButton_channel_set");
        QTRY_VERIFY_WITH_TIMEOUT(!lastRequest(*h.peer, 16, 284).isEmpty(), zemko41xTrafficWaitMs);
        // Word 2 is channel 2's word in this block, and it still carries 7.
        QCOMPARE(valuesOf(lastRequest(*h.peer, 16, 284)).value(2), 7);
    }

    // Three entries out of range are each refused with one box, in click order, and the interval
    // field goes back to 500.
    void invalidEntriesAreRefused()
    {
        QVERIFY(h.startModule("rtu"));
        h.openSerialPanel();
        QVERIFY(h.waitForStartUpReads());
        const int before = h.peer->requests().size();
        h.setText("lineEdit_channel_temperature_value", "7000");
        h.click("pushButton_channel_set");
        h.setText("lineEdit_time", "70000");
        h.click("pushButton_dog_set");
        h.setText("lineEdit_interval", "-1");
        h.click("pushButton_interval_set");
        QCOMPARE(told, (QStringList{"输入无效：温度设定值 (°C)", "输入无效：时间", "输入无效：读取间隔"}));
        QCOMPARE(h.text("lineEdit_interval"), QString("500"));
        h.click("toolButton_fresh"); // a marker after the refused sets
        // Every request after the refused clicks is a function-1 or function-3 read, so none of
        // the refused sets reached the module.
        QTRY_COMPARE_WITH_TIMEOUT(h.peer->requests().size(), before + 22, zemko41xTrafficWaitMs);
        for (const QJsonObject& r : h.peer->requests().mid(before))
            QVERIFY(r["function"].toInt() == 3 || r["function"].toInt() == 1);
    }

    void watchdogAndInitialise_data()
    {
        QTest::addColumn<QString>("road");
        QTest::newRow("rtu") << "rtu";
        QTest::newRow("dial-in") << "dial-in";
    }
    // h.requests() is used instead of the peer, so one body checks both the RTU and the dial-in
    // road.
    void watchdogAndInitialise()
    {
        QFETCH(QString, road);
        QVERIFY(h.startModule(road, {}, true));
        if (road == "rtu")
            h.openSerialPanel();
        else
            h.openDialInPanel();
        QVERIFY(h.waitForStartUpReads());
        h.setText("lineEdit_time", "45");
        h.click("pushButton_dog_set");
        // The watchdog time goes out as one word at 514.
        QTRY_COMPARE_WITH_TIMEOUT(valuesOf(lastRequest(h.requests(), 16, 514)), QVector<int>{45},
                                  zemko41xTrafficWaitMs);
        const int beforeSet = h.requests().size();
        h.setText("lineEdit_channel_temperature_value", "55.5");
        h.click("pushButton_channel_set");
        // The set may begin in the middle of a pass, so its 22 writes may
        // span two passes.
        QTRY_COMPARE_WITH_TIMEOUT(h.requests().size(), beforeSet + 22, zemko41xTrafficWaitMs);
        QCOMPARE(valuesOf(lastRequest(h.requests(), 16, 212)).value(0), 555);
        const int before = h.requests().size();
        // Initialising writes 1 to 1999 and then repeats the start-up reads in order, and the page
        // returns to the module's values (100.0 and 30).
        h.click("toolButton_init_para");
        QTRY_VERIFY_WITH_TIMEOUT(h.requests().size() >= before + 1 + zemko41xStartUpReads().size(),
                                 zemko41xTrafficWaitMs);
        const QList<QJsonObject> after = h.requests().mid(before);
        QCOMPARE(requestsOf(after.mid(0, 1)), (QList<QPair<int, int>>{{16, 1999}}));
        QCOMPARE(valuesOf(after.first()), QVector<int>{1});
        QCOMPARE(requestsOf(after.mid(1, zemko41xStartUpReads().size())), zemko41xStartUpReads());
        QTRY_COMPARE_WITH_TIMEOUT(h.text("lineEdit_channel_temperature_value"), QString("100.0"),
                                  zemko41xTrafficWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(h.text("lineEdit_time"), QString("30"), zemko41xTrafficWaitMs);
    }

    // After a write of the outputs while gathering, exactly the next five
    // reads echo the selected channel's output into the parameter page.
    void outputEcho()
    {
        // No module is started; the panel's update slot is called by hand to trace the echo.
        h.panel = std::make_unique<Zemko41X>(zemko41xPortName, "007", "Zemko-41", nullptr);
        {
            QMutexLocker lock(&h.panel->images->lock);
            h.panel->images->outputValues[4] = 123;
        }
        h.selectChannel(4);
        h.setText("lineEdit_channel_control_output", "x");
        // While not gathering, neither update changes the field or the table.
        h.panel->slotOnUpdateBoard(QString(), 7, 502);
        h.panel->slotOnUpdateBoard(QString(), 7, 2);
        QCOMPARE(h.text("lineEdit_channel_control_output"), QString("x"));
        QVERIFY(h.text("edit_channel_control_output_value_4").isEmpty());
        h.panel->gathering = true;
        // Once gathering, this update shows output 123 as 12.3 in channel 4's table edit and arms
        // the echo.
        h.panel->slotOnUpdateBoard(QString(), 7, 502);
        QCOMPARE(h.text("edit_channel_control_output_value_4"), QString("12.3"));
        // Each of the next five updates copies 12.3 into the parameter field; the sixth leaves the
        // entered "x".
        for (int read = 0; read < 5; ++read) {
            h.setText("lineEdit_channel_control_output", "x");
            h.panel->slotOnUpdateBoard(QString(), 7, 2);
            QCOMPARE(h.text("lineEdit_channel_control_output"), QString("12.3"));
        }
        h.setText("lineEdit_channel_control_output", "x");
        h.panel->slotOnUpdateBoard(QString(), 7, 2);
        QCOMPARE(h.text("lineEdit_channel_control_output"), QString("x"));
        h.panel->gathering = false;
    }

    // Batch set shows channel 0's values for the selected channel at once,
    // and the next pass writes them for all twelve channels.
    void batchSetCopiesChannelZero()
    {
        // Batch set is clicked with channel 5 selected, so the page switching to 100.0 shows
        // channel 0's value copied at once.
        QVERIFY(h.startModule("tcp"));
        h.openNetPanel("tcp");
        QVERIFY(h.waitForStartUpReads());
        h.selectChannel(5);
        QCOMPARE(h.text("lineEdit_channel_temperature_value"), QString("105.0"));
        h.click("toolButton_batch_set");
        QCOMPARE(h.text("lineEdit_channel_temperature_value"), QString("100.0"));
        // Block 428 is the last write of a set, so by the time it appears every block has been
        // written.
        QTRY_VERIFY_WITH_TIMEOUT(!lastRequest(*h.peer, 16, 428).isEmpty(), zemko41xTrafficWaitMs);
        // Each written block holds twelve copies of channel 0's word.
        QCOMPARE(valuesOf(lastRequest(*h.peer, 16, 212)), QVector<int>(12, 1000));
        QCOMPARE(valuesOf(lastRequest(*h.peer, 16, 12)), QVector<int>(12, 500));
        QCOMPARE(lastRequest(*h.peer, 16, 200), QJsonObject()); // input types are not copied
    }

    void networkLinks_data()
    {
        QTest::addColumn<QString>("transport");
        QTest::newRow("tcp") << "tcp";
        QTest::newRow("udp") << "udp";
    }
    // The master's response time-out is 2 s plus 900000 µs, that is 2.9 s.
    void networkLinks()
    {
        QFETCH(QString, transport);
        QVERIFY(h.startModule(transport));
        h.openNetPanel(transport);
        QVERIFY(h.panel->worker);
        uint32_t sec = 0;
        uint32_t usec = 0;
        modbus_get_response_timeout(h.master->ctx.get(), &sec, &usec);
        QCOMPARE(int(sec), 2);
        QCOMPARE(int(usec), 900000);
        const auto& boards = transport == "tcp" ? g_tcpClientBoardMap : g_udpClientBoardMap;
        // The client board record is keyed by address and name and holds the text "1".
        QCOMPARE(boards.value("127.0.0.1_Zemko-41").text, QString("1"));
        QVERIFY(h.waitForStartUpReads());
        h.click("pushButton_start_gather");
        QTRY_COMPARE_WITH_TIMEOUT(h.text("edit_value_2"), QString("100.0"), zemko41xTrafficWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(h.text("edit_channel_control_output_value_1"), QString("-10.0"),
                                  zemko41xTrafficWaitMs);
    }

    // Closing never waits out the interval, and only for the transaction
    // under way when the module is silent.
    void closeIsBounded_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::addColumn<int>("boundMs");
        // Half the interval: a loaded machine may be slow to end the worker.
        QTest::newRow("answering, interval 10 s") << false << 5000;
        // The transaction under way ends with its 2.9 s response time-out.
        QTest::newRow("silent TCP module") << true << 3500;
    }
    // At a 10 s interval the worker is between passes when the panel closes. In the silent row the
    // read at address 0 is still under way.
    void closeIsBounded()
    {
        QFETCH(bool, silent);
        QFETCH(int, boundMs);
        // Silence applies only to function-3 reads at address 0.
        const QJsonArray faults{QJsonObject{{"kind", "silence"}, {"function", 3}, {"address", 0}}};
        QVERIFY(h.startModule("tcp", silent ? faults : QJsonArray()));
        h.openNetPanel("tcp");
        QVERIFY(h.waitForStartUpReads());
        h.setText("lineEdit_interval", "10000");
        h.click("pushButton_interval_set");
        h.click("pushButton_start_gather");
        if (silent)
            QTRY_VERIFY_WITH_TIMEOUT(!lastRequest(*h.peer, 3, 0).isEmpty(), zemko41xTrafficWaitMs);
        else
            QTRY_COMPARE_WITH_TIMEOUT(h.text("edit_value_2"), QString("100.0"), zemko41xTrafficWaitMs);
        QElapsedTimer timer;
        timer.start();
        h.panel.reset();
        QVERIFY2(timer.elapsed() < boundMs, qPrintable(QString::number(timer.elapsed())));
    }

    // Every row queued while gathering reaches the file, even when the
    // module falls silent and the panel is closed at once.
    void closeKeepsEveryQueuedRow()
    {
        // Gathering at 20 ms with CSV saving; the module falls silent to everything and the panel
        // closes at once.
        QVERIFY(h.startModule("tcp", {}, true));
        h.openNetPanel("tcp");
        QVERIFY(h.waitForStartUpReads());
        h.setText("lineEdit_interval", "20");
        h.click("pushButton_interval_set");
        childWidget<QCheckBox>(*h.panel, "checkBox_save_csv")->setChecked(true);
        QSignalSpy points(h.panel->plotForm, &QCustomPlotForm::sigOnDataCome);
        h.click("pushButton_start_gather");
        QTRY_VERIFY_WITH_TIMEOUT(points.size() >= 5, zemko41xTrafficWaitMs);
        QVERIFY(h.peer->setFaults({QJsonObject{{"kind", "silence"}}}));
        // Delivers points already queued, so the count taken next covers every row handled.
        QCoreApplication::processEvents();
        const int handled = points.size();
        h.panel.reset();
        const QStringList files = QDir(dataDir.path()).entryList({"127.0.0.1_*_Zemko-41_*.csv"}, QDir::Files);
        QCOMPARE(files.size(), 1);
        QFile file(dataDir.filePath(files.first()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
        // Every handled row is in the file, plus the header.
        QCOMPARE(lines.size(), 1 + handled);
        file.remove();
    }

    // With saving on and an empty folder, the start is refused with a box and gathering stays off.
    void emptyFolderBlocksGathering()
    {
        QVERIFY(h.startModule("tcp"));
        h.openNetPanel("tcp");
        QVERIFY(h.waitForStartUpReads());
        const int before = h.peer->requests().size();
        childWidget<QCheckBox>(*h.panel, "checkBox_save_csv")->setChecked(true);
        h.setText("lineEdit_csv_path", "");
        h.click("pushButton_start_gather");
        QCOMPARE(told, QStringList{"CSV保存目录为空，请先选择目录"});
        QVERIFY(!h.panel->gathering);
        // The first request after the refused start is the write at 1999, so the start sent
        // nothing.
        h.click("toolButton_init_para"); // a marker
        QTRY_VERIFY_WITH_TIMEOUT(h.peer->requests().size() > before, zemko41xTrafficWaitMs);
        QCOMPARE(h.peer->requests().at(before)["address"].toInt(), 1999);
    }

    void dialInThroughTheRelay()
    {
        // A relay server on a loopback address of its own; the fake module dials in to it.
        const QString serverAddress = uniqueLoopbackAddress();
        const int serverPort = 12345;
        TcpServer server;
        QSignalSpy found(&server, &TcpServer::sigTCPServerBoardFind);
        QCOMPARE(server.startServer(serverAddress, serverPort), 0);
        FakeModule module({"dialin", "--connect", serverAddress + ":" + QString::number(serverPort), "--name",
                           "Zemko-41"});
        QVERIFY(module.start());
        QTRY_COMPARE_WITH_TIMEOUT(found.size(), 1, zemko41xTrafficWaitMs);
        // Arguments 2 and 3 of the find signal are the module's remote address and port, which the
        // panel constructor takes.
        const QString remoteAddress = found.last().at(2).toString();
        const int remotePort = found.last().at(3).toInt();
        h.panel = std::make_unique<Zemko41X>(serverAddress, serverPort, remoteAddress, remotePort, "Zemko-41", "1",
                                             nullptr, 2);
        QVERIFY(h.panel->worker);
        h.click("pushButton_start_gather");
        QTRY_COMPARE_WITH_TIMEOUT(h.text("edit_value_0"), QString("10.0"), zemko41xTrafficWaitMs);
        QCOMPARE(h.text("edit_value_11"), QString("11.1"));
        h.setText("lineEdit_time", "77");
        h.click("pushButton_dog_set");
        QStringList requests;
        const QRegularExpression watchdogWrite(" 16 514 1 77$");
        // Lines are gathered across retries, so a match taken in an earlier poll is kept.
        QTRY_VERIFY_WITH_TIMEOUT(!(requests += module.takeLines("REQ")).filter(watchdogWrite).isEmpty(),
                                 zemko41xTrafficWaitMs);
        // The panel closes before the server stops.
        h.panel.reset();
        server.stopServer();
    }
};

// Builds the test main that runs every private slot; the moc include is needed because a Q_OBJECT
// class is declared in this file.
QTEST_MAIN(TestZemko41XPanel)
#include "tst_zemko41xpanel.moc"
