/*
 * Drives a Pralu-21 panel (CPralu21) against a simulated Modbus RTU line and checks what it sends,
 * shows, logs and saves. Each test first calls openLine, which starts the simulator with units 1
 * and 2 and registers a libmodbus master under Port in g_comPortMap; a panel built on that port
 * then finds the master and runs its opening reads on its worker thread. Tests press the panel's
 * widgets by object name, then compare the request lines the simulator recorded, the rows drained
 * from g_logQueue, the chart's signals and the CSV files written into the temporary folder.
 * Message boxes and file dialogs never block: the runners set in initTestCase record each box's
 * text and answer each file dialog with fileAnswer. init empties the shared queues, board map and
 * CSV file before each test, and cleanup drops the master and stops the simulator after it.
 */
#include "app/globals.h"
#include "app/uihelper.h"
#include "charts/csvfilename.h"
#include "charts/qcustomplotform.h"
#include "comm/registries.h"
#include "comm/wrapperlibmodbus.h"
#include "mainwindow/panelopeners.h"
#include "guiprobe.h"
#include "modbuspeer.h"
#include "logrows.h"
#include "pralupeer.h"
#include "serial/cpralu21.h"
#include "serial/cpralu21thread.h"
#include "serial/datashowtypeconfig.h"
#include "serial/praluconversion.h"
#include "threadsleeps.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Key under which openLine registers the master in g_comPortMap; every panel, board record and CSV
// path of these tests is built on it.
const QString Port = "COM3";
// The time-out of a line whose module the test silences: each silent
// exchange waits it out.
constexpr int TimeoutMs = 1000;
// The time-out of a line where only a failure goes unanswered: the simulator
// answers far sooner, also with every core busy.
constexpr int AnsweredTimeoutMs = 30000;
// Only bounds a failure: the event comes far sooner on a loaded machine.
constexpr int EventMs = 30000;
// The range text unit 1 reports for each channel at opening, and the unit text inside the CSV
// header of each enabled channel.
const QString FourTo20 = QString::fromUtf8("4 ～ 20 mA");

// Wraps UTF-8 literals so that the non-ASCII texts of titles, logs and ranges compare equal to
// what the panel produces.
QString utf8(const char* text)
{
    return QString::fromUtf8(text);
}

} // namespace

// QTest runs the private slots in order, calling init before each one and cleanup after it; the
// other members are helpers shared by the slots.
class TestCPralu21 : public QObject
{
    Q_OBJECT

    ModbusPeer peer;
    // Shared with g_comPortMap[Port]; cleanup clears the map and resets this pointer before
    // stopping the simulator, so no later panel finds an earlier test's connection.
    std::shared_ptr<WrapperLibModbus> master;
    // Text of each message box raised since init; the runner answers every box with Ok, so its
    // size counts the refusals the panel showed.
    QStringList boxes;
    // The path that every file dialog returns; a test sets it before it presses a button that asks
    // for a file.
    QString fileAnswer;
    // Rows drained so far; takeAll empties g_logQueue, so drainedLogs appends here, and each call
    // returns every row since init, not just the new ones.
    QStringList logs;
    QTemporaryDir dir;
    // The time-out the last openLine chose; openPanel puts the master back on it once the opening
    // reads are shown.
    int lineTimeoutMs = TimeoutMs;

    // Faults go to the simulator from its start, and unit1 overrides what unit 1 holds. A failed
    // check here marks the test failed but returns only from this helper.
    void openLine(const QJsonArray& faults = {}, const QJsonObject& unit1 = {}, int timeoutMs = TimeoutMs)
    {
        QVERIFY(peer.start("rtu", QJsonObject{{"1", praluUnit(1, unit1)}, {"2", praluUnit(2)}}, faults));
        master = std::make_shared<WrapperLibModbus>();
        lineTimeoutMs = timeoutMs;
        QCOMPARE(openPeerMaster(*master, peer, "rtu", timeoutMs), 0);
        g_comPortMap[Port].master = master;
    }

    // A panel whose module has answered the opening reads. They are asked
    // once, so a reply later than the line's time-out would leave the panel
    // without its tables for good: they get a time-out only a failure
    // reaches, and the line's own holds again once they are shown. Nothing
    // is on the line at either change.
    std::unique_ptr<CPralu21> openPanel(const QString& slave = "001")
    {
        // Set before the constructor, because the constructor is what starts the opening reads on
        // the worker.
        master->setTimeout(AnsweredTimeoutMs);
        auto panel = std::make_unique<CPralu21>(Port, slave, "0021");
        auto* timeout = panel->findChild<QLineEdit*>("lineEdit_timeout");
        auto* last = panel->findChild<QCheckBox*>("checkbox_23");
        // These three widgets are filled from replies after the constructor returns, so the wait
        // stops only once all of them hold the module's values.
        const bool shown = QTest::qWaitFor([&] { return timeout->text() == "50" && last->isChecked()
                                                        && combo(*panel, 23)->currentText() == FourTo20; },
                                           EventMs);
        master->setTimeout(lineTimeoutMs);
        // Returning nullptr on a time-out makes the caller's QVERIFY(panel) fail instead of
        // testing a half-filled panel.
        return shown ? std::move(panel) : nullptr;
    }

    // A gathering panel whose worker waits for a read its silenced module
    // never answers; worker: the panel's worker.
    std::unique_ptr<CPralu21> panelWaitingOnASilentBoard(QPointer<QThread>* worker)
    {
        auto panel = openPanel();
        if (!panel)
            return nullptr;
        *worker = panel->thread();
        child<QPushButton>(*panel, "pushButton_start_gather")->click();
        // The simulator logs a read it leaves unanswered without what it served.
        const auto unanswered = [this] {
            const QList<QJsonObject> requests = peer.requests();
            return std::any_of(requests.cbegin(), requests.cend(), [](const QJsonObject& r) {
                return r["function"].toInt() == 3 && r["served"].isNull();
            });
        };
        // Any of the three steps failing within EventMs makes the helper return nullptr; the
        // silence goes to all units and only after the first value read was seen.
        if (!QTest::qWaitFor([this] { return !seen().filter("3 0").isEmpty(); }, EventMs)
            || !peer.setFaults(QJsonArray{QJsonObject{{"kind", "silence"}}}) || !QTest::qWaitFor(unanswered, EventMs))
            return nullptr;
        return panel;
    }

    // Recorded requests of one unit, each as the function number, the address and then any values,
    // for example "16 514 10" for a function-16 write of 10 to register 514.
    QStringList seen(int unit = 1)
    {
        return requestLines(peer, unit);
    }

    QStringList drainedLogs()
    {
        logs << logRowTexts(g_logQueue.takeAll());
        return logs;
    }

    // comboBox_n is the range choice of channel n, for n from 0 to 23.
    static QComboBox* combo(CPralu21& panel, int n)
    {
        return panel.findChild<QComboBox*>(QString("comboBox_%1").arg(n));
    }
    template <class W>
    static W* child(CPralu21& panel, const QString& name)
    {
        return panel.findChild<W*>(name);
    }
    // Returns the first QCustomPlotForm found among the panel's children.
    static QCustomPlotForm* chart(CPralu21& panel)
    {
        return panel.findChild<QCustomPlotForm*>();
    }
    // Turns the first argument of one sigOnDataCome emission, the value vector, into one text per
    // channel so that sets compare as string lists.
    static QStringList sample(const QList<QVariant>& emission)
    {
        QStringList texts;
        for (double v : emission.at(0).value<QVector<double>>())
            texts << QString::number(v);
        return texts;
    }

    // For 24 codes of 12 with codes[2] set to 9, gives "16 136 12 12 9 12 …", the function-16
    // write of the whole range table starting at register 136.
    static QString rangeWrite(const QVector<int>& codes)
    {
        QString line = "16 136";
        for (int code : codes)
            line += " " + QString::number(code);
        return line;
    }

    // Built at call time from the current date and g_settings.saveDataType, for unit "1" and board
    // "0021" inside dir.
    QString csvPath()
    {
        return csvFilePath(dir.path(), Port, "1", "0021", csvPeriodText(QDateTime::currentDateTime(), g_settings.saveDataType));
    }

    // The scan button opens the folder dialog, which the runner answers with dir; the check that
    // the path field took it runs before saving is turned on.
    void chooseCsvFolder(CPralu21& panel)
    {
        fileAnswer = dir.path();
        child<QPushButton>(panel, "pushButton_csv_scan")->click();
        QCOMPARE(child<QLineEdit>(panel, "lineEdit_csv_path")->text(), dir.path());
        child<QCheckBox>(panel, "checkBox_save_csv")->setChecked(true);
    }

    // Returns no rows when the file cannot be opened. Each line keeps as many fields as it has
    // commas, so "a,b," gives ["a", "b"] and anything after the last comma is dropped.
    static QList<QStringList> csvRows(const QString& path)
    {
        QFile file(path);
        QList<QStringList> rows;
        if (!file.open(QIODevice::ReadOnly))
            return rows;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (!line.isEmpty())
                rows << QString::fromUtf8(line).split(',').mid(0, QString::fromUtf8(line).count(','));
        }
        return rows;
    }

private slots:
    // The runners replace the modal exec of boxes and file dialogs for the whole run, so no test
    // ever waits on a user.
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        fillBaudRateAndModelTables();
        UiHelper::setModalRunners(
            [this](QMessageBox& box) {
                boxes << box.text();
                return int(QMessageBox::Ok);
            },
            [this](QFileDialog&) { return fileAnswer; });
    }

    // Clearing the queues makes each test's counts start at zero, clearing g_comBoardMap makes
    // each panel create its record afresh, and removing the CSV file means rows counted later are
    // this test's only.
    void init()
    {
        boxes.clear();
        logs.clear();
        g_logQueue.takeAll();
        g_packetQueue.takeAll();
        g_comBoardMap.clear();
        QFile::remove(csvPath());
    }

    // The dialog runner is reset because several tests install one; packet rows are turned off
    // again for the next test.
    void cleanup()
    {
        UiHelper::setDialogRunner({});
        g_comPortMap.clear();
        master.reset();
        peer.stop();
        g_showPackets = false;
    }

    void openingReadsTheModuleAndWritesNothing()
    {
        openLine();
        // Built directly rather than through openPanel, so the checks below also see what the
        // constructor sets before any reply: the interval 20 and the group title right away, the
        // rest once replies arrive.
        auto panel = std::make_unique<CPralu21>(Port, "001", "0021");
        QCOMPARE(child<QLineEdit>(*panel, "lineEdit_interval")->text(), QString("20"));
        QCOMPARE(child<QGroupBox>(*panel, "groupBox")->title(), utf8("Pralu-21（24路模拟量输入）"));
        QTRY_COMPARE(child<QLineEdit>(*panel, "lineEdit_timeout")->text(), QString("50"));
        QTRY_COMPARE(combo(*panel, 23)->currentText(), FourTo20);
        QTRY_VERIFY(child<QCheckBox>(*panel, "checkbox_23")->isChecked());
        QCOMPARE(child<QLabel>(*panel, "lable_7")->text(), QString("mA"));
        // The record keeps the seven registers read at opening, and its texts agree with them:
        // 0x21 with "0021" and 0x105 with "V1.05".
        const SerialBoardInfo record = g_comBoardMap[Port]["001_0021"];
        QCOMPARE(record.text1, QString("0021"));
        QCOMPARE(record.text2, QString("V1.05"));
        QCOMPARE(record.commRegs, (std::array<quint16, 7>{0x21, 0, 0, 0x105, 1, 3, 0}));
        QCOMPARE(record.slaveText, QString("001"));
        // No value is shown before gathering starts.
        QCOMPARE(child<QLineEdit>(*panel, "edit_value_0")->text(), QString());
        // The first two rows begin and end the panel's set-up at level 0 for unit 1; mid(0, 2) is
        // needed because more rows follow them.
        QCOMPARE(drainedLogs().mid(0, 2), QStringList({utf8("0 Pralu-0021 1 板卡界面初始化开始..."),
                                                       utf8("0 Pralu-0021 1 板卡界面初始化完成")}));
        // Logged exactly once, even though drainedLogs has been called again since.
        QCOMPARE(drainedLogs().filter(utf8("板卡信息获取成功")).size(), 1);
        // Showing what the module holds is no reason to write it back.
        QCOMPARE(seen().filter(QRegularExpression("^(15|16) ")), QStringList());
    }

    void panelTableOpensItForItsBoardType()
    {
        PanelTarget target;
        target.portName = Port;
        target.slaveText = "001";
        target.boardText = "0021";
        // The serial tree's opener picks the panel type by the board text "0021"; no line is open,
        // so only construction and the board record are checked.
        std::unique_ptr<QWidget> panel(PanelOpeners::open(PanelBranch::SerialTree, "0021", target));
        QVERIFY(qobject_cast<CPralu21*>(panel.get()));
        QCOMPARE(g_comBoardMap[Port]["001_0021"].slaveText, QString("001"));
    }

    void gatheringShowsChartsAndConvertsValues()
    {
        openLine();
        auto panel = openPanel();
        QVERIFY(panel);
        QSignalSpy samples(chart(*panel), &QCustomPlotForm::sigOnDataCome);
        QSignalSpy yRange(chart(*panel), &QCustomPlotForm::sigSetYRange);
        child<QPushButton>(*panel, "pushButton_start_gather")->click();
        // While gathering, the button shows its stop text and the range choices are locked.
        QCOMPARE(child<QPushButton>(*panel, "pushButton_start_gather")->text(), utf8("停止采集"));
        QVERIFY(!combo(*panel, 0)->isEnabled());
        // Starting sends one y-range, 4 to 20, matching the 4–20 mA range every channel holds.
        QCOMPARE(yRange.size(), 1);
        QCOMPARE(yRange.at(0).at(0).toDouble(), 4.0);
        QCOMPARE(yRange.at(0).at(1).toDouble(), 20.0);
        QTRY_VERIFY(samples.size() >= 2);
        QStringList expected;
        // The simulator serves channel n the raw value n × 2730, for example 62790 on channel 23;
        // each field must show the text the converter gives for range code 12.
        for (int n = 0; n < 24; ++n) {
            QString text;
            expected << QString::number(double(convertByRange(12, quint16(n * 2730), &text)));
            QTRY_COMPARE(child<QLineEdit>(*panel, QString("edit_value_%1").arg(n))->text(), text);
        }
        // The last chart sample carries the same converted values in channel order.
        QCOMPARE(sample(samples.last()), expected);
        QCOMPARE(child<QLabel>(*panel, "lable_0")->text(), QString("mA"));

        child<QPushButton>(*panel, "pushButton_start_gather")->click();
        QVERIFY(combo(*panel, 0)->isEnabled());
        // A value set still on its way when gathering stopped goes nowhere.
        const int stopped = samples.size();
        panel->slotOnUpdateBoard(Port, 1, 3, QVector<quint16>(24, 0));
        QCOMPARE(samples.size(), stopped);
    }

    void settingsGoOutAsTheirFrames()
    {
        openLine();
        auto panel = openPanel();
        QVERIFY(panel);
        // Only channel 2 changes, so the write carries code 9 at index 2 and the module's code 12
        // on the other 23 channels.
        combo(*panel, 2)->setCurrentText(utf8("-10 ～ 10 V"));
        QVector<int> codes(24, 12);
        codes[2] = 9;
        QTRY_VERIFY(seen().contains(rangeWrite(codes)));

        // With channel 0 set to 0–10 V, button_more writes code 14 to all 24 channels, and channel
        // 17 then shows that range and the unit V.
        combo(*panel, 0)->setCurrentText(utf8("0 ～ 10 V"));
        child<QPushButton>(*panel, "button_more")->click();
        QTRY_VERIFY(seen().contains(rangeWrite(QVector<int>(24, 14))));
        QTRY_COMPARE(combo(*panel, 17)->currentText(), utf8("0 ～ 10 V"));
        QTRY_COMPARE(child<QLabel>(*panel, "lable_17")->text(), QString("V"));

        // Clicking a checked enable clears it: 65527 is 65535 − 8, the first register with the bit
        // of channel 3 cleared, and the second register stays 65535.
        child<QCheckBox>(*panel, "checkbox_3")->click();
        QTRY_VERIFY(seen().contains("16 220 65527 65535"));

        // buttonMax_3 sends a function-15 write of 24 coils from 1114 in which only index 3 is 1.
        child<QPushButton>(*panel, "buttonMax_3")->click();
        QTRY_VERIFY(!seen().filter("15 1114").isEmpty());
        const QStringList coils = seen().filter("15 1114").first().split(' ').mid(2);
        QCOMPARE(coils.size(), 24);
        QCOMPARE(coils.indexOf("1"), 3);
        QCOMPARE(coils.lastIndexOf("1"), 3);

        // The safe time typed goes to register 514 as a single function-16 write.
        child<QLineEdit>(*panel, "lineEdit_timeout")->setText("10");
        child<QPushButton>(*panel, "pushButton_safetime_setup")->click();
        QTRY_VERIFY(seen().contains("16 514 10"));
    }

    void packetRowsAreTheExactFrames()
    {
        openLine();
        auto panel = openPanel();
        QVERIFY(panel);
        // Emptied before packets are shown, so the frames of the opening reads are not counted.
        g_packetQueue.takeAll();
        g_showPackets = true;
        child<QLineEdit>(*panel, "lineEdit_timeout")->setText("10");
        child<QPushButton>(*panel, "pushButton_safetime_setup")->click();
        QStringList packets;
        // Rows are gathered over the polls of QTRY_VERIFY until at least two frames arrived; each
        // row keeps the cells after the first, joined by "|".
        QTRY_VERIFY((packets << [] {
                         QStringList rows;
                         for (const LogEntry& row : g_packetQueue.takeAll())
                             rows << row.cells.mid(1).join("|");
                         return rows;
                     }()).size() >= 2);
        // The sent frame is the Modbus RTU write of unit 01, function 10 hex, register 0202 hex
        // (514), one register, two bytes, value 000a (10), then its CRC; the reply echoes unit,
        // function, register and count.
        QCOMPARE(packets.mid(0, 2), QStringList({"S| 01 10 02 02 00 01 02 00 0a 04 75", "R| 01 10 02 02 00 01 a1 b1"}));
    }

    void clicksDuringAnEnableWriteAreAllKept()
    {
        // Only the first two function-16 writes to register 220 are held 600 ms; with a line
        // time-out of 900 ms they are still answered.
        openLine(QJsonArray{QJsonObject{{"kind", "delay"}, {"function", 16}, {"address", 220}, {"ms", 600}, {"times", 2}}},
                 {}, 900);
        auto panel = openPanel();
        QVERIFY(panel);
        child<QCheckBox>(*panel, "checkbox_3")->click();
        // The first write is out before channel 4 is clicked, so that click lands while a write is
        // pending.
        QTRY_COMPARE(seen().filter("16 220").size(), 1);
        child<QCheckBox>(*panel, "checkbox_4")->click();
        QTRY_COMPARE(drainedLogs().filter(utf8("设置通道使能成功")).size(), 1);
        // The second write is on its way; the first one's confirmation took nothing back.
        QVERIFY(!child<QCheckBox>(*panel, "checkbox_4")->isChecked());
        child<QCheckBox>(*panel, "checkbox_5")->click();
        // Channel 5 goes out with channel 4, or in a third write of its own.
        QTRY_COMPARE(seen().filter("16 220").last(), QString("16 220 65479 65535"));
        // Every enable write sent is confirmed once in the log.
        QTRY_COMPARE(drainedLogs().filter(utf8("设置通道使能成功")).size(), seen().filter("16 220").size());
        QCOMPARE(seen().filter("16 220").mid(0, 1), QStringList({"16 220 65527 65535"}));
        // Either two writes went out, or a middle one carried 65511, which is 65535 − 8 − 16:
        // channels 3 and 4.
        QVERIFY(seen().filter("16 220").size() == 2 || seen().filter("16 220").at(1) == "16 220 65511 65535");
        for (int n : {3, 4, 5})
            QVERIFY(!child<QCheckBox>(*panel, QString("checkbox_%1").arg(n))->isChecked());
    }

    // The refused rows are letters, an empty field, 3 and 65535; 0, 5 and 65534 are written.
    void safeTimeChecked_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("written");
        QTest::newRow("letters") << "abc" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("3") << "3" << false;
        QTest::newRow("65535") << "65535" << false;
        QTest::newRow("0") << "0" << true;
        QTest::newRow("5") << "5" << true;
        QTest::newRow("65534") << "65534" << true;
    }
    void safeTimeChecked()
    {
        QFETCH(QString, text);
        QFETCH(bool, written);
        openLine();
        auto panel = openPanel();
        QVERIFY(panel);
        child<QLineEdit>(*panel, "lineEdit_timeout")->setText(text);
        child<QPushButton>(*panel, "pushButton_safetime_setup")->click();
        if (written) {
            QTRY_VERIFY(seen().contains("16 514 " + text));
            QVERIFY(boxes.isEmpty());
        } else {
            // A refused time shows exactly one box.
            QCOMPARE(boxes.size(), 1);
            // A later write proves the refused one would have gone out by now.
            child<QLineEdit>(*panel, "lineEdit_timeout")->setText("7");
            child<QPushButton>(*panel, "pushButton_safetime_setup")->click();
            QTRY_VERIFY(seen().contains("16 514 7"));
            // Only the later write reached register 514, so the refused text never went out.
            QCOMPARE(seen().filter("16 514").size(), 1);
        }
    }

    // Each row either removes the master or gives a slave text of 000, 256 or letters.
    void withoutMasterOrValidSlaveNothingIsSent_data()
    {
        QTest::addColumn<bool>("withMaster");
        QTest::addColumn<QString>("slave");
        QTest::newRow("no master") << false << "001";
        QTest::newRow("broadcast 0") << true << "000";
        QTest::newRow("256") << true << "256";
        QTest::newRow("letters") << true << "abc";
    }
    void withoutMasterOrValidSlaveNothingIsSent()
    {
        QFETCH(bool, withMaster);
        QFETCH(QString, slave);
        openLine();
        if (!withMaster)
            g_comPortMap[Port].master.reset();
        auto panel = std::make_unique<CPralu21>(Port, slave, "0021");
        // Construction logs exactly one level-2 row for the missing master or the refused slave.
        QCOMPARE(drainedLogs().filter(QRegularExpression("^2 ")).size(), 1);
        child<QPushButton>(*panel, "pushButton_start_gather")->click();
        // The panel's worker is its only sender, and it never started.
        QVERIFY(!panel->thread() || !panel->thread()->isRunning());
        panel.reset();
    }

    // The rows accept 1 and 60000; letters, 0, a negative number and 60001 are refused.
    void intervalChecked_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("interval"); // 0: refused
        QTest::newRow("letters") << "x" << 0;
        QTest::newRow("0 would spin") << "0" << 0;
        QTest::newRow("negative") << "-5" << 0;
        QTest::newRow("above a minute") << "60001" << 0;
        QTest::newRow("1") << "1" << 1;
        QTest::newRow("60000") << "60000" << 60000;
    }
    void intervalChecked()
    {
        QFETCH(QString, text);
        QFETCH(int, interval);
        // The interval is checked in the panel alone, so no simulated line is opened.
        auto panel = std::make_unique<CPralu21>(Port, "001", "0021"); // no master needed
        child<QLineEdit>(*panel, "lineEdit_interval")->setText(text);
        child<QPushButton>(*panel, "pushButton_interval_set")->click();
        QCOMPARE(boxes.size(), interval ? 0 : 1);
        // An accepted interval lands both in the board record and in the worker's pollInterval,
        // read here with load(); a refused one leaves the default 20 in both.
        QCOMPARE(g_comBoardMap[Port]["001_0021"].pollInterval, interval ? interval : 20);
        QCOMPARE(panel->thread()->pollInterval.load(), interval ? interval : 20);
    }

    // A panel outlives its board while a box of it runs (an unplugged line):
    // what its worker still reports, or a setting pressed, brings no empty
    // board record back.
    void boardDeletedUnderThePanelStaysDeleted()
    {
        auto panel = std::make_unique<CPralu21>(Port, "001", "0021"); // no master needed
        QVERIFY(g_comBoardMap.contains(Port));
        g_comBoardMap.clear();
        // A board-info update arriving after its record was removed must not create an empty
        // record.
        panel->slotOnUpdateBoard(Port, 1, 1, QVector<quint16>{0x21, 0, 0, 0x105, 1, 3, 0});
        child<QLineEdit>(*panel, "lineEdit_interval")->setText("100");
        child<QPushButton>(*panel, "pushButton_interval_set")->click();
        // The map stays empty after both the update and the interval set, and no box was raised.
        QVERIFY(g_comBoardMap.isEmpty());
        QCOMPARE(boxes, QStringList());
    }

    void silentModuleAtOpeningGetsNoWrites()
    {
        openLine(QJsonArray{QJsonObject{{"kind", "silence"}}});
        auto panel = std::make_unique<CPralu21>(Port, "001", "0021");
        // Each silent exchange waits out TimeoutMs, so the opening reads get up to twenty of them
        // before the range-read failure row must appear.
        QTRY_VERIFY_WITH_TIMEOUT(drainedLogs().filter(utf8("获取通道量程失败！")).size() == 1, 20 * TimeoutMs);
        // With no range table read, a range change is refused with one box and the choice goes
        // back to index 0.
        combo(*panel, 2)->setCurrentText(utf8("0 ～ 5 V"));
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(combo(*panel, 2)->currentIndex(), 0);
        // The enable click is refused in the same way and the box stays unchecked.
        child<QCheckBox>(*panel, "checkbox_4")->click();
        QCOMPARE(boxes.size(), 2);
        QVERIFY(!child<QCheckBox>(*panel, "checkbox_4")->isChecked());
        // button_more is refused as well, the third box.
        child<QPushButton>(*panel, "button_more")->click();
        QCOMPARE(boxes.size(), 3);
        // Export is refused too: no file appears at the path the dialog would give.
        fileAnswer = dir.filePath("never.ini");
        panel->exportConfig();
        QVERIFY(!QFile::exists(fileAnswer));
        // The refusals asked for the tables again; nothing was written.
        QTRY_VERIFY(seen().filter("3 136").size() >= 2);
        QTRY_VERIFY(seen().filter("3 220").size() >= 2);
        QCOMPARE(seen().filter(QRegularExpression("^(15|16) ")), QStringList());
    }

    void refusedRangeWriteBringsTheModulesCodeBack()
    {
        // Function-16 writes to register 136 are answered with exception code 2, so every range
        // write fails.
        openLine(QJsonArray{QJsonObject{{"kind", "exception"}, {"function", 16}, {"address", 136}, {"code", 2}}});
        auto panel = openPanel();
        QVERIFY(panel);
        QSignalSpy samples(chart(*panel), &QCustomPlotForm::sigOnDataCome);
        combo(*panel, 2)->setCurrentText(utf8("-10 ～ 10 V"));
        QTRY_VERIFY(drainedLogs().contains(utf8("2 Pralu-0021 1 设置通道量程失败！")));
        // After the refusal the choice goes back to the module's 4–20 mA range.
        QTRY_COMPARE(combo(*panel, 2)->currentText(), FourTo20);
        child<QPushButton>(*panel, "pushButton_start_gather")->click();
        // Channel 2's raw 5460 shows as 5.333, the text that range gives, so the refused −10 to 10
        // V range is not used for display either.
        QTRY_COMPARE(child<QLineEdit>(*panel, "edit_value_2")->text(), QString("5.333"));
    }

    void settingsFileCarriesOneModulesSetupToAnother()
    {
        openLine();
        auto first = openPanel("001");
        QVERIFY(first);
        auto second = openPanel("002");
        QVERIFY(second);
        // Channel 3 of the first module goes to 0–5 V, which is code 13 in the write below.
        combo(*first, 3)->setCurrentText(utf8("0 ～ 5 V"));
        QTRY_COMPARE(drainedLogs().filter(utf8("设置通道量程成功")).size(), 1);
        child<QCheckBox>(*first, "checkbox_5")->click();
        QTRY_COMPARE(drainedLogs().filter(utf8("设置通道使能成功")).size(), 1);
        // The dialog gives channel 7 type index 2 with unit, maximum 100 and minimum −20.5, then
        // channel 8 type index 1; each apply takes effect before the dialog is accepted.
        UiHelper::setDialogRunner([](QDialog& dialog) {
            auto* channel = dialog.findChild<QComboBox*>("comboBox_channel");
            auto* type = dialog.findChild<QComboBox*>("comboBox_show_type");
            channel->setCurrentIndex(7);
            type->setCurrentIndex(2);
            dialog.findChild<QLineEdit*>("lineEdit_unit")->setText(QString::fromUtf8("摄氏度"));
            dialog.findChild<QLineEdit*>("lineEdit_max")->setText("100");
            dialog.findChild<QLineEdit*>("lineEdit_min")->setText("-20.5");
            dialog.findChild<QPushButton*>("pushButton_apply")->click();
            channel->setCurrentIndex(8);
            type->setCurrentIndex(1);
            dialog.findChild<QPushButton*>("pushButton_apply")->click();
            return int(QDialog::Accepted);
        });
        child<QPushButton>(*first, "button_config")->click();
        // Channel 7 shows the custom unit and channel 8, turned to type index 1, shows none.
        QCOMPARE(child<QLabel>(*first, "lable_7")->text(), QString::fromUtf8("摄氏度"));
        QCOMPARE(child<QLabel>(*first, "lable_8")->text(), QString());

        // The answer has no suffix; the export adds ".ini", as the existence check shows.
        fileAnswer = dir.filePath("unit1");
        child<QPushButton>(*first, "button_export")->click();
        QVERIFY(QFile::exists(dir.filePath("unit1.ini")));
        QVERIFY(drainedLogs().filter(QRegularExpression("^0 .*导出配置成功")).size() == 1);

        fileAnswer = dir.filePath("unit1.ini");
        child<QPushButton>(*second, "button_import")->click();
        QVector<int> codes(24, 12);
        codes[3] = 13;
        // Importing into unit 2 writes the first module's range codes, 12 everywhere and 13 at
        // channel 3.
        QTRY_VERIFY(seen(2).contains(rangeWrite(codes)));
        // 65503 is 65535 − 32: only channel 5's enable is cleared, as on the first module.
        QTRY_VERIFY(seen(2).contains("16 220 65503 65535"));
        for (int n = 0; n < 24; ++n) {
            QTRY_COMPARE(combo(*second, n)->currentText(), combo(*first, n)->currentText());
            QCOMPARE(child<QLabel>(*second, QString("lable_%1").arg(n))->text(),
                     child<QLabel>(*first, QString("lable_%1").arg(n))->text());
            // The enables come with the later write's report than the ranges.
            QTRY_COMPARE(child<QCheckBox>(*second, QString("checkbox_%1").arg(n))->isChecked(),
                         child<QCheckBox>(*first, QString("checkbox_%1").arg(n))->isChecked());
        }
        // The second module now holds what the first one does.
        for (CPralu21* panel : {first.get(), second.get()}) {
            // Asks each worker to read its range table (6) and enables (7) again; with the opening
            // read, each unit then shows two reads of 136 and of 220.
            emit panel->thread()->sigQuerySetup(Port, 0, "", 6);
            emit panel->thread()->sigQuerySetup(Port, 0, "", 7);
        }
        // Returns what the simulator served to the last function-3 read of that unit at that
        // address.
        auto served = [this](int unit, int address) {
            QJsonArray last;
            for (const QJsonObject& r : peer.requests()) {
                if (r["unit"].toInt() == unit && r["function"].toInt() == 3 && r["address"].toInt() == address)
                    last = r["served"].toArray();
            }
            return last;
        };
        QTRY_COMPARE(seen(2).filter("3 136").size(), 2);
        QTRY_COMPARE(seen(2).filter("3 220").size(), 2);
        QTRY_COMPARE(seen(1).filter("3 136").size(), 2);
        QTRY_COMPARE(seen(1).filter("3 220").size(), 2);
        QCOMPARE(served(2, 136), served(1, 136));
        QCOMPARE(served(2, 220), served(1, 220));

        // The display types and custom ranges came along too.
        child<QPushButton>(*second, "pushButton_start_gather")->click();
        // Channel 8, set to type index 1, shows the raw number 8 × 2730 = 21840 with no
        // conversion.
        QTRY_COMPARE(child<QLineEdit>(*second, "edit_value_8")->text(), QString::number(8 * 2730));
        QString custom;
        // Channel 7 must show the custom conversion from −20.5 to 100 of its raw 19110, as
        // imported.
        convertCustom({"", -20.5, 100}, 7 * 2730, &custom);
        QTRY_COMPARE(child<QLineEdit>(*second, "edit_value_7")->text(), custom);
    }

    void displayTypeDialogKeepsAnImport()
    {
        openLine();
        auto panel = openPanel();
        QVERIFY(panel);
        auto applyRaw = [](int channel) {
            return [channel](QDialog& dialog) {
                dialog.findChild<QComboBox*>("comboBox_channel")->setCurrentIndex(channel);
                dialog.findChild<QComboBox*>("comboBox_show_type")->setCurrentIndex(1);
                dialog.findChild<QPushButton*>("pushButton_apply")->click();
                return int(QDialog::Accepted);
            };
        };
        // Channel 0 is set to type index 1 first, which leaves its unit label empty.
        UiHelper::setDialogRunner(applyRaw(0));
        child<QPushButton>(*panel, "button_config")->click();
        QCOMPARE(child<QLabel>(*panel, "lable_0")->text(), QString());

        // Channel 1 alone gets display type 2 with unit kPa and limits 0 and 10.
        QVector<PraluChannelConfig> channels(24, PraluChannelConfig{1, 12, 0, {}});
        channels[1] = {1, 12, 2, {"kPa", 0, 10}};
        QString error;
        fileAnswer = dir.filePath("custom.ini");
        QVERIFY2(writePraluConfig(fileAnswer, channels, &error), qPrintable(error));
        child<QPushButton>(*panel, "button_import")->click();
        QTRY_COMPARE(child<QLabel>(*panel, "lable_1")->text(), QString("kPa"));
        // The import replaced the whole display table: channel 0 is back to mA.
        QCOMPARE(child<QLabel>(*panel, "lable_0")->text(), QString("mA"));

        UiHelper::setDialogRunner(applyRaw(2));
        // Applying type 1 to channel 2 keeps channel 1's imported kPa, so the dialog started from
        // the imported table.
        child<QPushButton>(*panel, "button_config")->click();
        QCOMPARE(child<QLabel>(*panel, "lable_1")->text(), QString("kPa"));
        QCOMPARE(child<QLabel>(*panel, "lable_2")->text(), QString());
    }

    void importRefusedWhileGatheringAndApplyRechoosesTheChart()
    {
        openLine();
        auto panel = openPanel();
        QVERIFY(panel);
        QSignalSpy yRange(chart(*panel), &QCustomPlotForm::sigSetYRange);
        child<QPushButton>(*panel, "pushButton_start_gather")->click();
        fileAnswer = dir.filePath("any.ini");
        child<QPushButton>(*panel, "button_import")->click();
        // Import is refused with a box while gathering.
        QCOMPARE(boxes.size(), 1);
        UiHelper::setDialogRunner([](QDialog& dialog) {
            dialog.findChild<QComboBox*>("comboBox_show_type")->setCurrentIndex(1);
            dialog.findChild<QPushButton*>("pushButton_apply")->click();
            return int(QDialog::Accepted);
        });
        child<QPushButton>(*panel, "button_config")->click();
        // Applying type index 1 while gathering sends a second y-range, from 0 to 65535.
        QCOMPARE(yRange.size(), 2);
        QCOMPARE(yRange.last().at(0).toDouble(), 0.0);
        QCOMPARE(yRange.last().at(1).toDouble(), 65535.0);
        QSignalSpy samples(chart(*panel), &QCustomPlotForm::sigOnDataCome);
        QTRY_VERIFY(!samples.isEmpty());
        // Channel 1's sample is now its raw value, 2730.
        QCOMPARE(samples.last().at(0).value<QVector<double>>().at(1), 2730.0);
    }

    void settingsFileFailuresAreTold()
    {
        openLine();
        auto panel = openPanel();
        QVERIFY(panel);
        // A plain file used as a folder makes the export path impossible to create.
        const QString blocker = dir.filePath("plain");
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        fileAnswer = blocker + "/Pralu-21.ini";
        panel->exportConfig();
        QCOMPARE(boxes.size(), 1);
        // The failure shows one box and one level-2 row.
        QCOMPARE(drainedLogs().filter(QRegularExpression(QString::fromUtf8("^2 .*导出配置失败"))).size(), 1);

        fileAnswer = dir.filePath("odd.ini");
        QFile odd(fileAnswer);
        QVERIFY(odd.open(QIODevice::WriteOnly));
        // A range code of 70000 cannot be read in, and the box names the offending line.
        odd.write("[Pralu-21]\nAIChannelCount=1\n[AI0]\nChannelEnable=1\nSampleRange=70000\nShowType=0\n");
        odd.close();
        panel->importConfig();
        QCOMPARE(boxes.size(), 2);
        QVERIFY(boxes.last().contains("SampleRange=70000"));
        QCOMPARE(drainedLogs().filter(QRegularExpression(QString::fromUtf8("^2 .*导入配置失败"))).size(), 1);
        // A refused import leaves the channel choices as they were.
        QCOMPARE(combo(*panel, 0)->currentText(), FourTo20);

        // A file of 30 channels sets the 24 the module has and says so.
        QVERIFY(odd.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Thirty channels in a file give no box, one level-1 row, and a single range write of code
        // 11 to the 24 channels.
        odd.write("[Pralu-21]\nAIChannelCount=30\n");
        for (int n = 0; n < 30; ++n)
            odd.write(QString("[AI%1]\nChannelEnable=1\nSampleRange=11\nShowType=0\n").arg(n).toLatin1());
        odd.close();
        panel->importConfig();
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(drainedLogs().filter(QRegularExpression("^1 ")).size(), 1);
        QTRY_VERIFY(seen().contains(rangeWrite(QVector<int>(24, 11))));
        QCOMPARE(seen().filter(QRegularExpression("^16 136")).size(), 1);
    }

    void gatheringRefusedWhenTheFileCannotBeNamed()
    {
        openLine();
        auto panel = openPanel();
        QVERIFY(panel);
        // Saving with an empty path refuses the start: one box, the button keeps its start text
        // and the ranges stay unlocked.
        child<QCheckBox>(*panel, "checkBox_save_csv")->setChecked(true);
        child<QLineEdit>(*panel, "lineEdit_csv_path")->clear();
        child<QPushButton>(*panel, "pushButton_start_gather")->click();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(child<QPushButton>(*panel, "pushButton_start_gather")->text(), utf8("开始采集"));
        QVERIFY(combo(*panel, 0)->isEnabled());
    }

    void csvRowsFollowTheValueUpdates()
    {
        openLine();
        auto panel = openPanel();
        QVERIFY(panel);
        chooseCsvFolder(*panel);
        // Channel 5 is disabled before gathering, so it has no column.
        child<QCheckBox>(*panel, "checkbox_5")->click();
        QTRY_VERIFY(seen().contains("16 220 65503 65535"));
        QTRY_VERIFY(!child<QCheckBox>(*panel, "checkbox_5")->isChecked());
        QSignalSpy samples(chart(*panel), &QCustomPlotForm::sigOnDataCome);
        child<QPushButton>(*panel, "pushButton_start_gather")->click();
        QTRY_VERIFY(samples.size() >= 5);
        child<QPushButton>(*panel, "pushButton_start_gather")->click();
        // Counted after the stop; the panel's reset then flushes every row before the file is
        // read.
        const int updates = samples.size();
        panel.reset(); // flushes the writer

        const QList<QStringList> rows = csvRows(csvPath());
        // One header row plus one row per value update.
        QCOMPARE(rows.size(), updates + 1);
        // The header lists each enabled channel with its range, then a history maximum and a
        // history minimum column for each of them.
        QStringList header{"Time"};
        for (int n = 0; n < 24; ++n)
            if (n != 5)
                header << QString("AI%1(%2)").arg(n).arg(FourTo20);
        for (const char* kind : {"HisMax", "HisMin"})
            for (int n = 0; n < 24; ++n)
                if (n != 5)
                    header << QString("%1%2").arg(kind).arg(n);
        QCOMPARE(rows.first(), header);
        QString channel4;
        convertByRange(12, 4 * 2730, &channel4);
        const QRegularExpression stamp("^\\d{4}/\\d\\d/\\d\\d-\\d\\d:\\d\\d:\\d\\d\\.\\d{3}$");
        for (const QStringList& row : rows.mid(1)) {
            QCOMPARE(row.size(), header.size());
            QVERIFY2(stamp.match(row.first()).hasMatch(), qPrintable(row.first()));
            // Column 1 is channel 0, whose raw 0 shows as 4 at range code 12.
            QCOMPARE(row.at(1), QString("4"));
            // Column 5 is channel 4, since the skipped channel 5 comes after it.
            QCOMPARE(row.at(5), channel4);
            // Column 24 follows the 23 value columns, so it is the first history column, left
            // empty.
            QCOMPARE(row.at(24), QString()); // history reads are off
        }
    }

    void valueSetsAreNeverMixed()
    {
        QJsonArray frames;
        // 48 values: 24 of 1000 then 24 of 60000.
        for (int k = 0; k < 2; ++k)
            for (int n = 0; n < 24; ++n)
                frames.append(k ? 60000 : 1000);
        openLine({}, QJsonObject{{"holding", QJsonObject{{"4000", QJsonArray{2}}, {"4001", frames}}}});
        auto panel = openPanel();
        QVERIFY(panel);
        chooseCsvFolder(*panel);
        // No pause and an interval of 1 make the worker read back to back.
        panel->thread()->pauseMs = 0;
        child<QLineEdit>(*panel, "lineEdit_interval")->setText("1");
        child<QPushButton>(*panel, "pushButton_interval_set")->click();
        QSignalSpy samples(chart(*panel), &QCustomPlotForm::sigOnDataCome);
        child<QPushButton>(*panel, "pushButton_start_gather")->click();
        // Gathers up to two minutes for 1000 samples.
        QTRY_VERIFY_WITH_TIMEOUT(samples.size() >= 1000, 120000);
        child<QPushButton>(*panel, "pushButton_start_gather")->click();
        panel.reset();
        QSet<QString> seenSets;
        for (const QList<QVariant>& emission : samples) {
            const QStringList set = sample(emission);
            QCOMPARE(set.size(), 24);
            // Every emission holds 24 equal values, so no set took values from two sets.
            QCOMPARE(QSet<QString>(set.begin(), set.end()).size(), 1);
            seenSets.insert(set.first());
        }
        // Both sets were seen, and the CSV rows below keep the same rule in their 24 value
        // columns.
        QCOMPARE(seenSets.size(), 2);
        const QList<QStringList> rows = csvRows(csvPath());
        QCOMPARE(rows.size(), samples.size() + 1);
        for (const QStringList& row : rows.mid(1)) {
            const QStringList values = row.mid(1, 24);
            QCOMPARE(QSet<QString>(values.begin(), values.end()).size(), 1);
        }
    }

    void lostLineIsReportedOnceAndRecovers_data()
    {
        QTest::addColumn<QJsonObject>("fault");
        // Unit 1 is made silent or answers exception code 4.
        QTest::newRow("silence") << QJsonObject{{"kind", "silence"}, {"unit", 1}};
        QTest::newRow("exception") << QJsonObject{{"kind", "exception"}, {"unit", 1}, {"code", 4}};
    }
    void lostLineIsReportedOnceAndRecovers()
    {
        QFETCH(QJsonObject, fault);
        openLine();
        auto panel = openPanel();
        QVERIFY(panel);
        QSignalSpy samples(chart(*panel), &QCustomPlotForm::sigOnDataCome);
        child<QPushButton>(*panel, "pushButton_start_gather")->click();
        QTRY_VERIFY(!samples.isEmpty());
        // The ticker counts event-loop ticks; ticks above 0 after the failures show the GUI kept
        // running.
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(50);
        QVERIFY(peer.setFaults(QJsonArray{fault}));
        // Waits for six more value reads after the fault, each failing.
        const int failedReads = seen().filter("3 0").size() + 6;
        QTRY_VERIFY_WITH_TIMEOUT(seen().filter("3 0").size() >= failedReads, 20 * TimeoutMs);
        QVERIFY(ticks > 0);
        QVERIFY(peer.setFaults({}));
        QTRY_VERIFY(drainedLogs().contains(utf8("0 Pralu-0021 1 获取AI通道值恢复正常")));
        // The outage gives one failure row and one recovery row, never repeated.
        QCOMPARE(drainedLogs().filter(utf8("获取AI通道值")), QStringList({utf8("2 Pralu-0021 1 获取AI通道值失败！"),
                                                                      utf8("0 Pralu-0021 1 获取AI通道值恢复正常")}));
        const int before = samples.size();
        // Samples come again after recovery.
        QTRY_VERIFY(samples.size() > before);
    }

    void lineGoneMidPoll()
    {
        // Only the line's end fails a read, not a reply slow on a loaded machine.
        openLine({}, {}, AnsweredTimeoutMs);
        auto panel = openPanel();
        QVERIFY(panel);
        child<QPushButton>(*panel, "pushButton_start_gather")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!seen().filter("3 0").isEmpty(), EventMs);
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(50);
        // Ends the line under the poll.
        peer.endSocat();
        QTRY_VERIFY_WITH_TIMEOUT(drainedLogs().contains(utf8("2 Pralu-0021 1 获取AI通道值失败！")), EventMs);
        QTRY_VERIFY_WITH_TIMEOUT(ticks >= 10, EventMs);
        // Only one failure row, even after ten or more ticks of further polling.
        QCOMPARE(drainedLogs().filter(utf8("获取AI通道值失败！")).size(), 1);
        QElapsedTimer clock;
        clock.start();
        panel.reset();
        // The close must end within 2500 ms, although the line's own time-out is 30000 ms.
        QVERIFY2(clock.elapsed() < 2 * TimeoutMs + 500, qPrintable(QString::number(clock.elapsed())));
    }

    void closingWhileGatheringIsQuickAndKeepsEveryRow()
    {
        openLine();
        auto panel = openPanel();
        QVERIFY(panel);
        chooseCsvFolder(*panel);
        QSignalSpy samples(chart(*panel), &QCustomPlotForm::sigOnDataCome);
        child<QPushButton>(*panel, "pushButton_start_gather")->click();
        QTRY_VERIFY(samples.size() >= 3);
        // Silenced after three samples, so the worker sits in a failing read when the panel
        // closes.
        QVERIFY(peer.setFaults(QJsonArray{QJsonObject{{"kind", "silence"}}}));
        QTRY_VERIFY(drainedLogs().contains(utf8("2 Pralu-0021 1 获取AI通道值失败！")));
        QElapsedTimer clock;
        clock.start();
        panel.reset();
        QVERIFY2(clock.elapsed() < 2 * TimeoutMs + 500, qPrintable(QString::number(clock.elapsed())));
        // Every sample still has its row, plus the header.
        QCOMPARE(csvRows(csvPath()).size(), samples.size() + 1);
    }

    // Closing the panel while its board is silent: the window does not wait
    // for the worker's unanswered transaction; the worker ends by itself.
    void closingOnASilentBoardDoesNotHoldTheWindow()
    {
        openLine();
        QPointer<QThread> worker;
        auto panel = panelWaitingOnASilentBoard(&worker);
        QVERIFY(panel);
        QVERIFY(worker);

        GuiProbe probe;
        bool closed = false;
        // Closed from the event loop, so the probe measures how long the delete blocks the GUI
        // thread.
        QTimer::singleShot(0, this, [&] {
            panel.reset();
            closed = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(closed, EventMs);
        const int ticks = probe.ticks();
        // One more probe tick shows the event loop runs again after the close.
        QTRY_VERIFY_WITH_TIMEOUT(probe.ticks() > ticks, EventMs);
        qInfo() << "GUI thread blocked at most" << probe.longestBlockedMs() << "ms";
        QVERIFY2(probe.longestBlockedMs() < GuiProbe::boundMs(100),
                 qPrintable(QString::number(probe.longestBlockedMs())));
        // The worker then ends by itself within ten line time-outs.
        QTRY_VERIFY_WITH_TIMEOUT(worker.isNull(), 10 * TimeoutMs);
    }

    // Closed while its read waits on a silent board, the panel's worker ends
    // with that read and reports nothing of it, also when the line goes
    // under it: the panel that polled is gone. The read waits far longer
    // than the close takes, so only the line's end ends it.
    void closedPanelsLastReadReportsNothing()
    {
        openLine({}, {}, AnsweredTimeoutMs);
        QPointer<QThread> worker;
        auto panel = panelWaitingOnASilentBoard(&worker);
        QVERIFY(panel);
        panel.reset();
        // The line ends after the close, which ends the read.
        peer.endSocat();
        QTRY_VERIFY_WITH_TIMEOUT(worker.isNull(), EventMs);
        // No value row, neither failure nor recovery, comes from the closed panel.
        QCOMPARE(drainedLogs().filter(utf8("获取AI通道值")), QStringList());
    }

    // At the longest interval the worker pauses a minute between passes:
    // closing the panel then wakes it, and it ends at once, not at the
    // pause's end (which a quit would wait for).
    void closingDuringALongPauseEndsTheWorkerAtOnce()
    {
        const QString workerName = "CPralu21Thread";
        // The workers of earlier panels have ended, so the one seen is this panel's.
        QTRY_COMPARE_WITH_TIMEOUT(sleepsOfThread(workerName), qint64(-1), 10 * TimeoutMs);
        openLine();
        auto panel = openPanel();
        QVERIFY(panel);
        QPointer<QThread> worker = panel->thread();
        // The longest interval the panel accepts, one minute.
        child<QLineEdit>(*panel, "lineEdit_interval")->setText("60000");
        child<QPushButton>(*panel, "pushButton_interval_set")->click();
        // The pass after the new interval is done: the worker waits out the minute.
        QTRY_VERIFY(threadWaitsOnFutex(workerName));
        panel.reset();
        // The worker must end well before the minute is over.
        QTRY_VERIFY_WITH_TIMEOUT(worker.isNull(), 15000);
    }
};

// Creates the application and runs every private slot; the moc include is needed because Q_OBJECT
// sits in this .cpp.
QTEST_MAIN(TestCPralu21)
#include "tst_cpralu21.moc"
