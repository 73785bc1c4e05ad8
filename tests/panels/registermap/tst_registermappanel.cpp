/*
 * Tests RegisterMapPanel against a local Modbus peer over TCP. TestPanel is a minimal model with
 * an initial read of 3_35 and a gathered read of 3_1 that feeds a chart and queues CSV rows.
 * initTestCase opens a master on the peer and registers it in g_tcpClientBoardMap, so panels built
 * on the loopback address find a connection; message boxes are answered Yes and their texts
 * collected in boxes. The slots cover opening log rows, missing connection records, the poll
 * interval text, CSV folder handling, shutdown order and the folder the three board panels' CSV
 * dialog opens in.
 */
#include "app/applog.h"
#include "app/globals.h"
#include "app/uihelper.h"
#include "charts/qcsvfile.h"
#include "comm/registries.h"
#include "comm/wrapperlibmodbus.h"
#include "csvtestfiles.h"
#include "modbuspeer.h"
#include "panels/registermap/registermappanel.h"
#include "panels/registermap/registermapthread.h"
#include "panels/zemko61_62/zemko61.h"
#include "panels/zemko61_62/zemko62.h"
#include "panels/zemko63/zemko63.h"
#include "platform/defaultfolder.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {

// The smallest model: one kept read of two registers, one CSV field each.
class TestPanel : public RegisterMapPanel
{
public:
    // The constructor keeps the panel's order: beginInit, then widgets and initFrame, then a
    // worker thread, then endInit; type 2 asks for a remote thread and other types a network
    // thread of that type.
    TestPanel(const QString& boardAddress, int boardPort, int type, const QString& folder)
        : RegisterMapPanel({{"模拟量采集值", 3, 1, 2, 0}, {"通道使能", 3, 35, 1, 0}}, "Zemko-62", nullptr)
    {
        beginInit(boardAddress);
        auto* layout = new QVBoxLayout(this);
        for (QWidget* widget : std::initializer_list<QWidget*>{&intervalEdit, &startButton, &saveBox,
                                                              &scanButton, &pathEdit, &chartHost})
            layout->addWidget(widget);
        initFrame({&intervalEdit, &startButton, &saveBox, &scanButton, &pathEdit}, [folder] { return folder; }, &chartHost, 2,
                  enables);
        if (type == 2)
            createRemoteThread("127.0.0.1", 12345, boardAddress, boardPort, "1");
        else
            createNetThread(boardAddress, boardPort, "1", type, {300, 500, false});
        endInit();
    }
    ~TestPanel() override { shutDown(); }

    using RegisterMapPanel::csvWriter;
    using RegisterMapPanel::pollInterval;
    using RegisterMapPanel::worker;

    QLineEdit intervalEdit;
    QPushButton startButton{"开始采集"};
    QCheckBox saveBox;
    QPushButton scanButton;
    QLineEdit pathEdit;
    QWidget chartHost;
    quint16 enables[2] = {1, 1};
    int valueReports = 0;
    // Outlives the panel, so a test can count after the close.
    static inline int rowsQueued = 0;

protected:
    QStringList initialReads() const override { return {"3_35"}; }
    QVector<GatherRead> gatherReads() const override { return {{"3_1", 1}}; }
    QStringList csvHeader() const override { return {"Time", "AI0", "AI1"}; }
    void handleReport(const QString& key) override
    {
        // Only the gathered read makes a row, and only while gathering, so the initial read of
        // 3_35 is never charted or saved.
        if (key != "3_1" || !gathering)
            return;
        // Both values are read once, so the chart and the CSV row carry the same pair.
        const float values[2] = {float(item(key).value(0)), float(item(key).value(1))};
        pushChartData(values, 2);
        queueCsvRow([&](const QString& time) {
            return QStringList{time, QString::number(values[0]), QString::number(values[1])};
        });
        // Adds 1 only while saving is checked, so the count covers only rows queued with saving
        // on.
        rowsQueued += saveBox.isChecked();
        ++valueReports;
    }
    void setGatherControlsEnabled(bool enabled) override
    {
        saveBox.setEnabled(enabled);
        scanButton.setEnabled(enabled);
    }
};

} // namespace

class TestRegisterMapPanel : public QObject
{
    Q_OBJECT

    ModbusPeer peer;
    QStringList boxes;
    QString address;

private slots:
    void initTestCase()
    {
        // Unit "1" serves holding registers 0 and 1 with the values 5 and 6.
        QVERIFY(peer.start("tcp", QJsonObject{{"1", QJsonObject{{"holding", QJsonObject{{"0", QJsonArray{5, 6}}}}}}}));
        address = "127.0.0.1";
        auto master = std::make_shared<WrapperLibModbus>();
        QCOMPARE(openPeerMaster(*master, peer, "tcp"), 0);
        g_tcpClientBoardMap[address + "_Zemko-62"].master = master;
        // Every message box is answered Yes at once and its text kept, so tests can count warnings
        // instead of blocking.
        UiHelper::setModalRunners([this](QMessageBox& box) {
            boxes << box.text();
            return int(QMessageBox::Yes);
        }, {});
    }

    void cleanupTestCase()
    {
        g_tcpClientBoardMap.clear();
        UiHelper::setModalRunners({}, {});
    }

    void init()
    {
        boxes.clear();
        // Drains log rows left by an earlier slot, so each test counts only its own.
        g_logQueue.takeAll();
    }

    // A record that is missing, or has no master, gives a row and a panel
    // without worker; nothing is entered in the registries.
    void csvFolderDialogStartsInTheFolderOfTheClick_data()
    {
        QTest::addColumn<QString>("model");
        QTest::newRow("Zemko-61") << "Zemko-61";
        QTest::newRow("Zemko-62") << "Zemko-62";
        QTest::newRow("Zemko-63") << "Zemko-63";
    }

    // The data folder changed in the settings after the panel opened: the
    // folder dialog starts in the new one (the Zemko-61 in its fixed folder).
    void csvFolderDialogStartsInTheFolderOfTheClick()
    {
        QFETCH(QString, model);
        QTemporaryDir atOpening, atClick;
        const QString saved = g_settings.dataPath;
        g_settings.dataPath = atOpening.path();
        std::unique_ptr<QWidget> panel;
        if (model == "Zemko-61")
            panel = std::make_unique<Zemko61>("127.0.0.2", 502, model, "1", nullptr, 0);
        else if (model == "Zemko-62")
            panel = std::make_unique<Zemko62>("127.0.0.2", 502, model, "1", nullptr, 0);
        else
            panel = std::make_unique<Zemko63>("127.0.0.2", 502, model, "1", nullptr, 0);
        // Changed after the panel opened, so the result shows whether the folder is read at the
        // click or at opening.
        g_settings.dataPath = atClick.path();
        QString started;
        // Setting the runners clears the message-box one, so it is restored right after the click;
        // the data path is put back before QCOMPARE, which returns on failure.
        UiHelper::setModalRunners({}, [&](QFileDialog& dialog) {
            started = dialog.directory().path();
            return QString();
        });
        QTest::mouseClick(panel->findChild<QPushButton*>("pushButton_csv_scan"), Qt::LeftButton);
        UiHelper::setModalRunners([this](QMessageBox& box) {
            boxes << box.text();
            return int(QMessageBox::Yes);
        }, {});
        g_settings.dataPath = saved;
        QCOMPARE(started, model == "Zemko-61" ? QDir(platformDefaultFolder()).path() : atClick.path());
    }

    void missingRecordLeavesPanelWithoutWorker_data()
    {
        QTest::addColumn<QString>("boardAddress");
        QTest::addColumn<int>("type");
        QTest::newRow("no UDP record") << "127.0.0.1" << 1;
        QTest::newRow("record without master") << "127.0.0.2" << 0;
        QTest::newRow("no dial-in entry") << "127.0.0.3" << 2;
    }

    void missingRecordLeavesPanelWithoutWorker()
    {
        QFETCH(QString, boardAddress);
        QFETCH(int, type);
        g_tcpClientBoardMap["127.0.0.2_Zemko-62"];
        const auto tcpBefore = g_tcpClientBoardMap.keys();
        TestPanel panel(boardAddress, 502, type, "/nonexistent");
        QVERIFY(!panel.worker);
        QCOMPARE(g_tcpClientBoardMap.keys(), tcpBefore);
        QVERIFY(g_udpClientBoardMap.isEmpty());
        QVERIFY(g_tcpServerBoardMap.isEmpty());
        const QVector<LogEntry> rows = g_logQueue.takeAll();
        // The middle of the three rows has kind 2 and names the model and the address that found
        // no connection.
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows.at(1).kind, 2);
        QCOMPARE(rows.at(1).cells.at(1), QString("Zemko-62"));
        QCOMPARE(rows.at(1).cells.at(2), boardAddress);
        g_tcpClientBoardMap.remove("127.0.0.2_Zemko-62");
    }

    void opensWithLogRowsAndReadsOnce()
    {
        TestPanel panel(address, peer.port(), 0, "/nonexistent");
        QVERIFY(panel.worker && panel.worker->isRunning());
        QTRY_VERIFY(!peer.requests().isEmpty());
        const QVector<LogEntry> rows = g_logQueue.takeAll();
        QCOMPARE(rows.first().cells.mid(1), (QStringList{"Zemko-62", address, "板卡界面初始化开始..."}));
        QCOMPARE(rows.last().cells.mid(1), (QStringList{"Zemko-62", address, "板卡界面初始化结束..."}));
        // The record's text takes the "1" the panel passed when creating its thread.
        QCOMPARE(g_tcpClientBoardMap.value(address + "_Zemko-62").text, QString("1"));
    }

    void intervalText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("interval");
        // Empty, non-numeric, 0, 9, above 3600000 and fractional texts are refused: the interval
        // stays 500, one box appears and the edit shows 500 again; 10 to 3600000 are kept.
        for (const char* refused : {"", "abc", "0", "9", "3600001", "2.5"})
            QTest::newRow(qPrintable(QString("refused '%1'").arg(refused))) << QString(refused) << 500;
        QTest::newRow("10") << "10" << 10;
        QTest::newRow("100") << "100" << 100;
        QTest::newRow("3600000") << "3600000" << 3600000;
    }

    void intervalText()
    {
        QFETCH(QString, text);
        QFETCH(int, interval);
        TestPanel panel(address, peer.port(), 0, "/nonexistent");
        panel.intervalEdit.setText(text);
        panel.on_pushButton_interval_set_clicked();
        QCOMPARE(panel.pollInterval, interval);
        QCOMPARE(boxes.size(), interval == 500 ? 1 : 0);
        QCOMPARE(panel.intervalEdit.text(), QString::number(interval));
    }

    // Without a folder the writer refuses the file: acquisition does not
    // start with saving on, and no row waits for a file that never comes.
    void emptyCsvFolderRefusesAcquisition()
    {
        TestPanel panel(address, peer.port(), 0, "");
        panel.saveBox.setChecked(true);
        panel.on_pushButton_start_gather_clicked();
        QVERIFY(!panel.isGathering());
        QCOMPARE(panel.startButton.text(), QString("开始采集"));
        QVERIFY(!panel.csvWriter->isRunning());
        QVERIFY(panel.csvWriter->rows.isEmpty());
        QVERIFY(panel.saveBox.isEnabled());
    }

    void startStopTogglesTheReads()
    {
        TestPanel panel(address, peer.port(), 0, "");
        panel.on_pushButton_start_gather_clicked();
        QVERIFY(panel.isGathering());
        QCOMPARE(panel.startButton.text(), QString("停止采集"));
        QVERIFY(!panel.saveBox.isEnabled());
        QTRY_VERIFY(panel.valueReports >= 2);
        // Saving is off, so no row is counted; no earlier slot gathers with saving on, so the
        // static count is still 0.
        QCOMPARE(panel.rowsQueued, 0);
        panel.on_pushButton_start_gather_clicked();
        QVERIFY(!panel.isGathering());
        QCOMPARE(panel.startButton.text(), QString("开始采集"));
        QVERIFY(panel.saveBox.isEnabled());
    }

    // The worker stops first, then the writer writes what waits: every row
    // queued before the close is in the file.
    void closingWhileGatheringLosesNoRow()
    {
        QTemporaryDir folder;
        auto panel = std::make_unique<TestPanel>(address, peer.port(), 0, folder.path());
        QCSVFile::Timing timing;
        // A flush delay of 60000 is far longer than the run, so rows should reach the file through
        // the close rather than a timed flush.
        timing.flushMs = 60000;
        timing.wakeMs = 10;
        panel->csvWriter->setTiming(timing);
        // An interval of 10 makes reports come quickly, so five rows are queued soon.
        panel->intervalEdit.setText("10");
        panel->on_pushButton_interval_set_clicked();
        panel->saveBox.setChecked(true);
        TestPanel::rowsQueued = 0;
        panel->on_pushButton_start_gather_clicked();
        QTRY_VERIFY(TestPanel::rowsQueued >= 5);
        // Destroying the panel runs shutDown from TestPanel's destructor before the file is read.
        panel.reset();
        const QStringList lines = csvLinesUnder(folder.path());
        // One header line plus one line per counted row; the static count is still readable after
        // the panel is gone.
        QCOMPARE(lines.size(), 1 + TestPanel::rowsQueued);
        QVERIFY(lines.first().startsWith("Time"));
    }
};

QTEST_MAIN(TestRegisterMapPanel)
#include "tst_registermappanel.moc"
