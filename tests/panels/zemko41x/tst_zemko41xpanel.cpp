#include "app/applog.h"
#include "app/globals.h"
#include "app/uihelper.h"
#include "charts/qcustomplotform.h"
#include "comm/registries.h"
#include "comm/tcpserver.h"
#include "comm/wrapperlibmodbus.h"
#include "fakemodule.h"
#include "modbuspeer.h"
#include "panels/zemko41x/zemko41x.h"
#include "panels/zemko41x/zemko41xthread.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

constexpr int unitId = 7;
const char* const portName = "ttyZEMKO";

QJsonObject controllerMap()
{
    QFile file(QStringLiteral(TEST_PEERS_DIR "/maps/zemko41x.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QJsonObject map = QJsonDocument::fromJson(file.readAll()).object();
    map.remove("note");
    return map;
}

QVector<int> mapWords(int address, int count)
{
    const QJsonObject holding = controllerMap()["holding"].toObject();
    QVector<int> words(count);
    for (auto it = holding.begin(); it != holding.end(); ++it) {
        const int start = it.key().toInt();
        const QJsonArray values = it.value().toArray();
        for (int i = 0; i < values.size(); ++i)
            if (start + i >= address && start + i < address + count)
                words[start + i - address] = values.at(i).toInt();
    }
    return words;
}

QList<QPair<int, int>> requestsOf(const QList<QJsonObject>& requests)
{
    QList<QPair<int, int>> list;
    for (const QJsonObject& r : requests)
        list << qMakePair(r["function"].toInt(), r["address"].toInt());
    return list;
}

QVector<int> valuesOf(const QJsonObject& request)
{
    QVector<int> values;
    for (const QJsonValue& v : request["values"].toArray())
        values << v.toInt();
    return values;
}

// The last request (function, address) the simulator logged.
QJsonObject lastRequest(ModbusPeer& peer, int function, int address)
{
    const QList<QJsonObject> all = peer.requests();
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if ((*it)["function"].toInt() == function && (*it)["address"].toInt() == address)
            return *it;
    return {};
}

const QList<QPair<int, int>> startUpReads{
    {1, 36},  {1, 48},  {3, 12},  {3, 212}, {3, 224}, {3, 236}, {3, 248}, {3, 260},
    {3, 440}, {3, 284}, {3, 296}, {3, 308}, {3, 320}, {3, 452}, {3, 356}, {3, 368},
    {3, 380}, {3, 514}, {3, 513}, {3, 344}, {3, 392}, {3, 404}, {3, 416}, {3, 428}};

template <class W>
W* child(QWidget* panel, const QString& name)
{
    W* widget = panel->findChild<W*>(name);
    if (!widget)
        qWarning() << "no widget" << name;
    return widget;
}

QString text(QWidget* panel, const QString& edit)
{
    return child<QLineEdit>(panel, edit)->text();
}

void click(QWidget* panel, const QString& button)
{
    child<QAbstractButton>(panel, button)->click();
}

} // namespace

class TestZemko41XPanel : public QObject
{
    Q_OBJECT

    QTemporaryDir dataDir;
    QStringList told; // texts of the information boxes
    QStringList errors; // texts of level-2 log rows
    std::unique_ptr<ModbusPeer> peer;
    std::shared_ptr<WrapperLibModbus> master;
    std::unique_ptr<Zemko41X> panel;

    void drainLog()
    {
        for (const LogEntry& entry : g_logQueue.takeAll())
            if (entry.kind == 2)
                errors << entry.cells.value(3);
    }

    // A simulator on `transport` holding the controller as unit 7 (1 on the
    // network links) and a master opened on it.
    bool startModule(const QString& transport, const QJsonArray& faults = {})
    {
        peer = std::make_unique<ModbusPeer>();
        const QString unit = transport == "rtu" ? QString::number(unitId) : "1";
        if (!peer->start(transport, QJsonObject{{unit, controllerMap()}}, faults))
            return false;
        master = std::make_shared<WrapperLibModbus>();
        return openPeerMaster(*master, *peer, transport, 300) == 0;
    }

    void openSerialPanel(const QString& slave = "007")
    {
        g_netSerialPortMap[portName].portName = portName;
        g_netSerialPortMap[portName].master = master;
        panel = std::make_unique<Zemko41X>(portName, slave, "Zemko-41", nullptr);
    }

    void openNetPanel(const QString& transport)
    {
        QMap<QString, NetBoardInfo>& boards = transport == "tcp" ? g_tcpClientBoardMap : g_udpClientBoardMap;
        NetBoardInfo& board = boards["127.0.0.1_Zemko-41"];
        board.address = "127.0.0.1";
        board.port = peer->port();
        board.master = master;
        panel = std::make_unique<Zemko41X>("127.0.0.1", int(peer->port()), "Zemko-41", "1", nullptr,
                                           transport == "tcp" ? 0 : 1);
    }

    // Until the last start-up read (the dead zones at 428) has reached the view.
    void waitForStartUpReads()
    {
        QTRY_VERIFY_WITH_TIMEOUT(peer->requests().size() >= startUpReads.size(), 15000);
        QTRY_COMPARE(text(panel.get(), "lineEdit_dead_area_set"), QString("3.0"));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dataDir.isValid());
        g_settings.dataPath = dataDir.path();
        g_settings.saveDataType = 2;
        UiHelper::setModalRunners(
            [this](QMessageBox& box) {
                told << box.text();
                return int(QMessageBox::Yes);
            },
            nullptr);
    }

    void init()
    {
        told.clear();
        errors.clear();
        g_logQueue.takeAll();
    }

    void cleanup()
    {
        panel.reset();
        master.reset();
        peer.reset();
        g_netSerialPortMap.clear();
        g_netSerialBoardMap.clear();
        g_tcpClientBoardMap.clear();
        g_udpClientBoardMap.clear();
        g_tcpServerBoardMap.clear();
        g_tcpServerMap.clear();
    }

    void freshForm()
    {
        panel = std::make_unique<Zemko41X>(portName, "007", "Zemko-41", nullptr);
        auto* tabs = child<QTabWidget>(panel.get(), "tabWidget");
        QCOMPARE(tabs->currentIndex(), 0);
        QCOMPARE(tabs->tabText(0), QString(" AD "));
        QCOMPARE(tabs->tabText(1), QString("参数设置"));
        QCOMPARE(tabs->tabText(2), QString("看门狗"));
        for (int n = 0; n < 12; ++n) {
            auto* combo = child<QComboBox>(panel.get(), "comboBox_" + QString::number(n));
            QVERIFY(!combo->isEnabled());
            QCOMPARE(combo->currentText(), QString("Pt100(385)( -200℃～600℃ )"));
            for (const char* prefix : {"edit_value_", "edit_channel_control_output_value_", "edit_channel_output_state_",
                                       "edit_channel_off_state_", "edit_channel_alarm_state_"}) {
                auto* edit = child<QLineEdit>(panel.get(), prefix + QString::number(n));
                QVERIFY(edit->isReadOnly());
                QVERIFY(edit->text().isEmpty());
            }
        }
        QCOMPARE(child<QComboBox>(panel.get(), "comboBox_channel_input_type")->currentText(),
                 QString("Pt100(385)( -200℃～600℃ )"));
        QVERIFY(!child<QComboBox>(panel.get(), "comboBox_channel_input_type")->isEnabled());
        QCOMPARE(text(panel.get(), "lineEdit_interval"), QString("500"));
        QCOMPARE(text(panel.get(), "lineEdit_csv_path"), dataDir.path());
        QVERIFY(child<QLineEdit>(panel.get(), "lineEdit_csv_path")->isReadOnly());
        QVERIFY(!child<QCheckBox>(panel.get(), "checkBox_save_csv")->isChecked());
        QCOMPARE(child<QGroupBox>(panel.get(), "groupBox")->title(), QString("Zemko-41"));
        QCOMPARE(child<QComboBox>(panel.get(), "comboBox_channel_num")->count(), 12);
    }

    // A panel that has no master to use, or would address slave 0 (a
    // broadcast on the line), makes no worker and sends nothing.
    void refusedOpenings_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("slave");
        QTest::addColumn<bool>("record");
        QTest::addColumn<bool>("withMaster");
        QTest::newRow("no record") << "ttyNONE" << "007" << false << false;
        QTest::newRow("no master") << portName << "007" << true << false;
        QTest::newRow("slave 000") << portName << "000" << true << true;
        QTest::newRow("slave abc") << portName << "abc" << true << true;
        QTest::newRow("slave 256") << portName << "256" << true << true;
        QTest::newRow("UDP server texts") << "服务: 127.0.0.1 (12345)" << "127.0.0.1_50000" << false << false;
    }
    void refusedOpenings()
    {
        QFETCH(QString, port);
        QFETCH(QString, slave);
        QFETCH(bool, record);
        QFETCH(bool, withMaster);
        QVERIFY(startModule("rtu"));
        if (record) {
            g_netSerialPortMap[portName].portName = portName;
            if (withMaster)
                g_netSerialPortMap[portName].master = master;
        }
        const QStringList portsBefore = g_netSerialPortMap.keys();
        panel = std::make_unique<Zemko41X>(port, slave, "Zemko-41X", nullptr);
        QVERIFY(!panel->worker);
        drainLog();
        QCOMPARE(errors, QStringList{"板卡界面初始化失败"});
        QCOMPARE(g_netSerialPortMap.keys(), portsBefore);
        QVERIFY(g_netSerialBoardMap.isEmpty());
        QVERIFY(!child<QPushButton>(panel.get(), "pushButton_start_gather")->isEnabled());
        QVERIFY(!child<QPushButton>(panel.get(), "pushButton_channel_set")->isEnabled());
        click(panel.get(), "toolButton_fresh");
        click(panel.get(), "pushButton_start_gather");
        QVERIFY(!panel->gathering);
        QVERIFY(peer->requests().isEmpty());
    }

    void serialStartUpAndChannelView()
    {
        QVERIFY(startModule("rtu"));
        openSerialPanel();
        QVERIFY(panel->worker);
        waitForStartUpReads();
        QCOMPARE(requestsOf(peer->requests()), startUpReads);
        for (const QJsonObject& r : peer->requests())
            QCOMPARE(r["unit"].toInt(), unitId);
        auto* channel = child<QComboBox>(panel.get(), "comboBox_channel_num");
        channel->setCurrentText("5");
        QTRY_COMPARE(text(panel.get(), "lineEdit_channel_temperature_value"), QString("105.0"));
        QCOMPARE(text(panel.get(), "lineEdit_warmming_speed"), QString("6553.5"));
        QCOMPARE(text(panel.get(), "lineEdit_error_output"), QString("-9.5"));
        QCOMPARE(text(panel.get(), "lineEdit_channle_integral_time"), QString("245"));
        QCOMPARE(text(panel.get(), "lineEdit_temperature_corrected_value"), QString("-0.6"));
        QCOMPARE(text(panel.get(), "lineEdit_channel_control_output"), QString("23.4"));
        QCOMPARE(child<QComboBox>(panel.get(), "comboBox_channel_control_mode")->currentText(), QString("ON/OFF"));
        QCOMPARE(child<QComboBox>(panel.get(), "comboBox_channel_alarm_mode")->currentText(), QString("上限报警"));
        QCOMPARE(text(panel.get(), "lineEdit_time"), QString("30"));
        QCOMPARE(child<QGroupBox>(panel.get(), "groupBox_channel")->title(), QString("通道5"));
    }

    void serialGathering()
    {
        QVERIFY(startModule("rtu"));
        openSerialPanel();
        waitForStartUpReads();
        QSignalSpy points(panel->plotForm, &QCustomPlotForm::sigOnDataCome);
        click(panel.get(), "pushButton_start_gather");
        QCOMPARE(child<QPushButton>(panel.get(), "pushButton_start_gather")->text(), QString("停止采集"));
        QTRY_COMPARE_WITH_TIMEOUT(text(panel.get(), "edit_value_0"), QString("23.5"), 5000);
        QCOMPARE(text(panel.get(), "edit_value_1"), QString("-5.0"));
        QCOMPARE(text(panel.get(), "edit_value_2"), QString("100.0"));
        QTRY_COMPARE(text(panel.get(), "edit_channel_control_output_value_1"), QString("-10.0"));
        QCOMPARE(text(panel.get(), "edit_channel_output_state_0"), QString("1"));
        QCOMPARE(text(panel.get(), "edit_channel_output_state_1"), QString("0"));
        QCOMPARE(text(panel.get(), "edit_channel_off_state_1"), QString("1"));
        QVERIFY(!points.isEmpty());
        const QVector<double> last = points.last().at(0).value<QVector<double>>();
        QCOMPARE(last.size(), 12);
        QCOMPARE(float(last.at(1)), -5.0f);
        QTRY_COMPARE(child<QComboBox>(panel.get(), "comboBox_1")->currentText(), QString("Cu50( -50℃～150℃ )"));
        // Code 99 has no text: the combo keeps what it showed.
        QCOMPARE(child<QComboBox>(panel.get(), "comboBox_6")->currentText(), QString("Pt100(385)( -200℃～600℃ )"));
        // The pass of six reads, in the order of service.
        const QList<QPair<int, int>> all = requestsOf(peer->requests());
        const QList<QPair<int, int>> gather{{1, 0}, {1, 12}, {1, 24}, {3, 0}, {3, 12}, {3, 200}};
        QVERIFY(all.size() >= startUpReads.size() + gather.size());
        QCOMPARE(all.mid(startUpReads.size(), gather.size()), gather);
        click(panel.get(), "pushButton_start_gather");
        QCOMPARE(child<QPushButton>(panel.get(), "pushButton_start_gather")->text(), QString("开始采集"));
    }

    void serialChannelSet()
    {
        QVERIFY(startModule("rtu"));
        openSerialPanel();
        waitForStartUpReads();
        const int before = peer->requests().size();
        child<QComboBox>(panel.get(), "comboBox_channel_num")->setCurrentText("3");
        child<QLineEdit>(panel.get(), "lineEdit_channel_temperature_value")->setText("-5.5");
        click(panel.get(), "pushButton_channel_set");
        QTRY_VERIFY_WITH_TIMEOUT(peer->requests().size() >= before + 22, 10000);
        const QList<QPair<int, int>> writes{
            {15, 36},  {15, 48},  {16, 12},  {16, 212}, {16, 224}, {16, 236}, {16, 248}, {16, 260},
            {16, 440}, {16, 284}, {16, 296}, {16, 308}, {16, 320}, {16, 452}, {16, 356}, {16, 368},
            {16, 380}, {16, 344}, {16, 392}, {16, 404}, {16, 416}, {16, 428}};
        QCOMPARE(requestsOf(peer->requests()).mid(before, 22), writes);
        QVector<int> expected = mapWords(212, 12);
        expected[3] = 0xFFC9;
        QCOMPARE(valuesOf(lastRequest(*peer, 16, 212)), expected);
        // An unknown control mode read from the module stays as it was.
        QCOMPARE(valuesOf(lastRequest(*peer, 16, 284)), mapWords(284, 12));
        QTRY_COMPARE(text(panel.get(), "lineEdit_channel_temperature_value"), QString("-5.5"));
    }

    void invalidEntryIsRefused()
    {
        QVERIFY(startModule("rtu"));
        openSerialPanel();
        waitForStartUpReads();
        const int before = peer->requests().size();
        child<QLineEdit>(panel.get(), "lineEdit_channel_temperature_value")->setText("7000");
        click(panel.get(), "pushButton_channel_set");
        QCOMPARE(told, QStringList{"输入无效：温度设定值 (°C)"});
        child<QLineEdit>(panel.get(), "lineEdit_time")->setText("70000");
        click(panel.get(), "pushButton_dog_set");
        child<QLineEdit>(panel.get(), "lineEdit_interval")->setText("-1");
        click(panel.get(), "pushButton_interval_set");
        QCOMPARE(told, (QStringList{"输入无效：温度设定值 (°C)", "输入无效：时间", "输入无效：读取间隔"}));
        QCOMPARE(text(panel.get(), "lineEdit_interval"), QString("500"));
        click(panel.get(), "toolButton_fresh"); // a marker after the refused sets
        QTRY_COMPARE_WITH_TIMEOUT(peer->requests().size(), before + 22, 10000);
        for (const QJsonObject& r : peer->requests().mid(before))
            QCOMPARE(r["function"].toInt() == 3 || r["function"].toInt() == 1, true);
    }

    void watchdogAndInitialise()
    {
        QVERIFY(startModule("rtu"));
        openSerialPanel();
        waitForStartUpReads();
        child<QLineEdit>(panel.get(), "lineEdit_time")->setText("45");
        click(panel.get(), "pushButton_dog_set");
        QTRY_COMPARE_WITH_TIMEOUT(valuesOf(lastRequest(*peer, 16, 514)), QVector<int>{45}, 5000);
        const int before = peer->requests().size();
        click(panel.get(), "toolButton_init_para");
        QTRY_VERIFY_WITH_TIMEOUT(peer->requests().size() >= before + 1 + startUpReads.size(), 10000);
        const QList<QJsonObject> after = peer->requests().mid(before);
        QCOMPARE(after.first()["function"].toInt(), 16);
        QCOMPARE(after.first()["address"].toInt(), 1999);
        QCOMPARE(valuesOf(after.first()), QVector<int>{1});
        QCOMPARE(requestsOf(after.mid(1, startUpReads.size())), startUpReads);
    }

    void networkLinks_data()
    {
        QTest::addColumn<QString>("transport");
        QTest::newRow("tcp") << "tcp";
        QTest::newRow("udp") << "udp";
    }
    void networkLinks()
    {
        QFETCH(QString, transport);
        QVERIFY(startModule(transport));
        openNetPanel(transport);
        QVERIFY(panel->worker);
        uint32_t sec = 0;
        uint32_t usec = 0;
        modbus_get_response_timeout(master->ctx.get(), &sec, &usec);
        QCOMPARE(int(sec), 2);
        QCOMPARE(int(usec), 900000);
        QCOMPARE(g_tcpClientBoardMap.value("127.0.0.1_Zemko-41").text, transport == "tcp" ? QString("1") : QString());
        waitForStartUpReads();
        click(panel.get(), "pushButton_start_gather");
        QTRY_COMPARE_WITH_TIMEOUT(text(panel.get(), "edit_value_2"), QString("100.0"), 5000);
        QTRY_COMPARE(text(panel.get(), "edit_channel_control_output_value_1"), QString("-10.0"));
    }

    // Closing never waits out the interval, and only the transaction under
    // way when the module is silent.
    void closeIsBounded_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::addColumn<int>("boundMs");
        QTest::newRow("answering, interval 10 s") << false << 500;
        // libmodbus's link recovery sleeps one more response time-out (2.9 s)
        // after a time-out before the transaction returns.
        QTest::newRow("silent TCP module") << true << 6500;
    }
    void closeIsBounded()
    {
        QFETCH(bool, silent);
        QFETCH(int, boundMs);
        const QJsonArray faults{QJsonObject{{"kind", "silence"}, {"function", 3}, {"address", 0}}};
        QVERIFY(startModule("tcp", silent ? faults : QJsonArray()));
        openNetPanel("tcp");
        waitForStartUpReads();
        child<QLineEdit>(panel.get(), "lineEdit_interval")->setText("10000");
        click(panel.get(), "pushButton_interval_set");
        click(panel.get(), "pushButton_start_gather");
        if (silent)
            QTRY_VERIFY(!lastRequest(*peer, 3, 0).isEmpty());
        else
            QTRY_COMPARE(text(panel.get(), "edit_value_2"), QString("100.0"));
        QElapsedTimer timer;
        timer.start();
        panel.reset();
        QVERIFY2(timer.elapsed() < boundMs, qPrintable(QString::number(timer.elapsed())));
    }

    // Every row queued while gathering reaches the file, one per measured
    // update the panel handled, and the folder check blocks a start.
    void loggingKeepsEveryRow()
    {
        QVERIFY(startModule("tcp"));
        openNetPanel("tcp");
        waitForStartUpReads();
        child<QLineEdit>(panel.get(), "lineEdit_interval")->setText("20");
        click(panel.get(), "pushButton_interval_set");
        child<QCheckBox>(panel.get(), "checkBox_save_csv")->setChecked(true);
        QSignalSpy points(panel->plotForm, &QCustomPlotForm::sigOnDataCome);
        click(panel.get(), "pushButton_start_gather");
        QTRY_VERIFY(points.size() >= 5);
        panel->worker->stop(); // no update arrives after the count
        QCoreApplication::processEvents();
        const int handled = points.size();
        panel.reset();
        const QStringList files = QDir(dataDir.path()).entryList({"127.0.0.1_*_Zemko-41_*.csv"}, QDir::Files);
        QCOMPARE(files.size(), 1);
        QFile file(dataDir.filePath(files.first()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 1 + handled);
        // The input types are first read by this gathering run.
        QVERIFY(lines.first().startsWith("Time,通道0(),通道1(),"));
        const QStringList last = lines.last().split(',');
        QCOMPARE(last.size(), 62); // 61 fields, each followed by ","
        QVERIFY(last.first().endsWith("] "));
        QCOMPARE(last.mid(1, 3), (QStringList{"23.5", "-5.0", "100.0"}));
        QCOMPARE(last.at(14), QString("-100"));
        file.remove();
    }

    void emptyFolderBlocksGathering()
    {
        QVERIFY(startModule("tcp"));
        openNetPanel("tcp");
        waitForStartUpReads();
        const int before = peer->requests().size();
        child<QCheckBox>(panel.get(), "checkBox_save_csv")->setChecked(true);
        child<QLineEdit>(panel.get(), "lineEdit_csv_path")->setText("");
        click(panel.get(), "pushButton_start_gather");
        QCOMPARE(told, QStringList{"CSV保存目录为空，请先选择目录"});
        QVERIFY(!panel->gathering);
        click(panel.get(), "toolButton_init_para"); // a marker
        QTRY_VERIFY_WITH_TIMEOUT(peer->requests().size() > before, 5000);
        QCOMPARE(peer->requests().at(before)["address"].toInt(), 1999);
    }

    void dialInThroughTheRelay()
    {
        const QString serverAddress = uniqueLoopbackAddress();
        const int serverPort = 12345;
        TcpServer server;
        QSignalSpy found(&server, &TcpServer::sigTCPServerBoardFind);
        QCOMPARE(server.startServer(serverAddress, serverPort), 0);
        FakeModule module({"dialin", "--connect", serverAddress + ":" + QString::number(serverPort), "--name",
                           "Zemko-41"});
        QVERIFY(module.start());
        QTRY_COMPARE(found.size(), 1);
        const QString remoteAddress = found.last().at(2).toString();
        const int remotePort = found.last().at(3).toInt();
        panel = std::make_unique<Zemko41X>(serverAddress, serverPort, remoteAddress, remotePort, "Zemko-41", "1",
                                           nullptr, 2);
        connect(panel.get(), &Zemko41X::sigRemoteFunction, &server, &TcpServer::slotRemoteFunction);
        QVERIFY(panel->worker);
        click(panel.get(), "pushButton_start_gather");
        QTRY_COMPARE_WITH_TIMEOUT(text(panel.get(), "edit_value_0"), QString("10.0"), 10000);
        QCOMPARE(text(panel.get(), "edit_value_11"), QString("11.1"));
        child<QLineEdit>(panel.get(), "lineEdit_time")->setText("77");
        click(panel.get(), "pushButton_dog_set");
        QStringList requests;
        QTRY_VERIFY(!(requests += module.takeLines("REQ")).filter(QRegularExpression(" 16 514 1 77$")).isEmpty());
        panel.reset();
        server.stopServer();
    }
};

QTEST_MAIN(TestZemko41XPanel)
#include "tst_zemko41xpanel.moc"
