/*
 * Drives the whole Zemko-63 panel against the module simulator and checks what lands in the
 * widgets, the CSV files and the simulator's request log. The roads are TCP, UDP, RTU and a
 * dial-in connection to the program's TCP server. openModule starts the simulator for the chosen
 * road, registers the master or server the panel expects and opens the panel through PanelOpeners.
 * Tests then edit widgets, click buttons and match recorded requests by function code and wire
 * address. Message boxes are caught in boxes, and cleanup tears the panel down before the links
 * and clears the global board maps, so each test starts from nothing.
 */
#include "app/applog.h"
#include "app/globals.h"
#include "app/uihelper.h"
#include "charts/qcsvfile.h"
#include "charts/qcustomplotform.h"
#include "comm/registries.h"
#include "comm/tcpserver.h"
#include "comm/wrapperlibmodbus.h"
#include "eventloopwait.h"
#include "guiprobe.h"
#include "loadaverage.h"
#include "mainwindow/panelopeners.h"
#include "csvtestfiles.h"
#include "dialinmodule.h"
#include "modbuspeer.h"
#include "panels/zemko63/zemko63.h"
#include "serverdialin.h"

#include <QComboBox>
#include <QGroupBox>
#include <QCheckBox>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <modbus.h>

#include <memory>

namespace {

// The board name, used both in the global client-map key and in PanelOpeners::open.
const QString kBoard = "Zemko-63";
// The time-out of a module gone silent: long against a loaded machine's
// scheduling delays, so a window that waited for it shows.
constexpr int SilentTimeoutMs = 1500;

// The simulator's image of the module, as the tests expect it.
QJsonObject mapFile()
{
    // The file is read again on each call. A file that will not open gives an empty object, and
    // imageWords then yields only zeros.
    QFile file(QString(TEST_PEERS_DIR) + "/maps/zemko63.json");
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

QVector<int> jsonInts(const QJsonValue& value)
{
    // A value that is not an array gives an empty vector.
    QVector<int> ints;
    for (const QJsonValue& v : value.toArray())
        ints << v.toInt();
    return ints;
}

// Words of the module image at wire addresses start.. as "v,v,...".
QString imageWords(const QString& area, int start, int count, const QMap<int, int>& changes = {})
{
    // Each key of the area is the first address of a run of values. Every value is placed at its
    // offset from start, addresses outside start..start+count-1 are dropped, and words no run
    // covers stay 0. changes are keyed by offset, not address, and must lie below count: {{6, 0},
    // {7, 0x2040}} from start 64 replaces addresses 70 and 71.
    const QJsonObject runs = mapFile().value(area).toObject();
    QVector<int> words(count, 0);
    for (const QString& first : runs.keys()) {
        const QJsonArray values = runs.value(first).toArray();
        for (int i = 0; i < values.size(); ++i) {
            const int at = first.toInt() + i - start;
            if (at >= 0 && at < count)
                words[at] = values[i].toInt();
        }
    }
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        words[it.key()] = it.value();
    QStringList texts;
    for (int word : words)
        texts << QString::number(word);
    return texts.join(",");
}

} // namespace

// The Zemko-63 panel against the module simulator: what a user sees after the
// first pass and while gathering, and the frames each setting writes.
class TstZemko63Panel : public QObject
{
    Q_OBJECT

    ModbusPeer peer;
    // Set only on the TCP, UDP and RTU roads. The dial-in road leaves it empty, which silentModule
    // checks before setting a time-out.
    std::shared_ptr<WrapperLibModbus> master;
    std::unique_ptr<Zemko63> panel;
    // Texts of every message box the panel raised, filled by the modal runner set in initTestCase.
    QStringList boxes;
    const QString address = "127.0.0.1";

    std::unique_ptr<TcpServer> server;
    DialInModule dialIn;
    // Chooses whether requests() and setFaults() go to the dial-in module or to the peer.
    bool dialInRoad = false;

    QString serverAddress;
    static constexpr int serverPort = 12345;

    // The dial-in module's peer options, more laid over the map.
    QStringList dialInOptions(const QStringList& more = {}) const
    {
        // Extra options are appended after the map and the identity holding, as {"--holding",
        // "82=4321"} is in dialInModuleReconnects.
        return QStringList{"--map", "zemko63.json"} + userIdHolding("DTU001") + more;
    }

    // A dial-in module on our TCP server, opened through the panel table.
    bool openDialIn(const QJsonArray& faults)
    {
        // Set first, so requests() and cleanup follow the dial-in road even if the connection
        // fails below.
        dialInRoad = true;
        server = std::make_unique<TcpServer>();
        ServerDialIn where;
        where.serverPort = serverPort;
        if (!dialInToServer(*server, dialIn, dialInOptions(), &where, faults))
            return false;
        serverAddress = where.serverAddress;
        PanelTarget target;
        target.serverAddress = where.serverAddress;
        target.serverPort = where.serverPort;
        target.remoteAddress = where.remoteAddress;
        target.remotePort = where.remotePort;
        target.boardText = where.boardName;
        target.slaveText = "1";
        // Opens the panel on the TCP-server branch with the addresses dialInToServer reported. A
        // null or non-Zemko63 result makes qobject_cast give null, so this returns false.
        panel.reset(qobject_cast<Zemko63*>(PanelOpeners::open(PanelBranch::TcpServer, kBoard, target)));
        return panel != nullptr;
    }

    bool openModule(const QString& transport, const QJsonObject& overrides = {}, const QJsonArray& faults = {})
    {
        if (transport == "dialin")
            return openDialIn(faults);
        // overrides is the simulator unit for slave 1, with its map always forced to zemko63.json.
        // Its holding entries lay values over the map.
        QJsonObject unit = overrides;
        unit["map"] = "zemko63.json";
        if (!peer.start(transport, QJsonObject{{"1", unit}}, faults))
            return false;
        master = std::make_shared<WrapperLibModbus>();
        if (openPeerMaster(*master, peer, transport) != 0)
            return false;
        // UDP goes into the UDP client map, and TCP and RTU both go into the TCP client map. The
        // key is the address and board name, the same pair set in target below.
        const bool udp = transport == "udp";
        (udp ? g_udpClientBoardMap : g_tcpClientBoardMap)[address + "_" + kBoard].master = master;
        // Serial lines have no branch of their own: an RTU master entered in
        // a client record stands for a shared line.
        PanelTarget target;
        target.slaveText = "1";
        target.boardText = kBoard;
        target.address = address;
        target.port = peer.port();
        panel.reset(qobject_cast<Zemko63*>(
            PanelOpeners::open(udp ? PanelBranch::UdpClient : PanelBranch::TcpClient, kBoard, target)));
        return panel != nullptr;
    }

    // What the module received so far, on whichever road it is.
    QList<QJsonObject> requests() { return dialInRoad ? dialIn.requests() : peer.requests(); }
    bool setFaults(const QJsonArray& faults)
    {
        return dialInRoad ? dialIn.setFaults(faults) : peer.setFaults(faults);
    }

    template<typename T>
    T* widget(const QString& name) const
    {
        // Returns null when no child has that name. The helpers below use the result unchecked, so
        // every name passed must exist in the form.
        return panel->findChild<T*>(name);
    }
    QString text(const QString& name) const { return widget<QLineEdit>(name)->text(); }
    QString comboText(const QString& name) const { return widget<QComboBox>(name)->currentText(); }

    QStringList column(const QString& prefix) const
    {
        QStringList texts;
        // The eight per-channel edits of one column, channel 0 first: column("edit_value_ai_")
        // reads edit_value_ai_0 to edit_value_ai_7.
        for (int n = 0; n < 8; ++n)
            texts << text(prefix + QString::number(n));
        return texts;
    }

    // The worker may be amid its first pass when the panel asks for the
    // first reads, so what that pass missed comes one pass later: wait for
    // a field of every group.
    bool waitForFirstPass()
    {
        // Waits up to 10 s in all. Each string is the value the map holds for that field.
        return QTest::qWaitFor([this] {
            return text("lineEdit_ai_up_value") == "3.14159" && text("lineEdit_ai_low_value") == "4"
                && text("lineEdit_mcu_temperature") == "-10.0" && text("lineEdit_soft_version") == "V1.02.123456"
                && text("lineEdit_device_name") == "Zemko-63" && comboText("comboBox_baud") == "115200"
                && comboText("comboBox_ai_data_type") == "int32" && text("lineEdit_dns") == "127.0.0.53"
                && text("lineEdit_channel_do_name") == "DO0" && text("lineEdit_di_low_filter") == "20";
        }, 10000);
    }

    // Index of the first request at or after `from` with this function and
    // wire address; -1 when none came within the time.
    int waitForRequest(int function, int address, int from = 0, int timeoutMs = 5000)
    {
        QElapsedTimer timer;
        timer.start();
        // The do-while scans at least once even when the time is already used up. Each scan
        // restarts at from and polls every 10 ms, so events keep running meanwhile.
        do {
            const QList<QJsonObject> seen = requests();
            for (int i = from; i < seen.size(); ++i)
                if (seen[i].value("function").toInt() == function && seen[i].value("address").toInt() == address)
                    return i;
            QTest::qWait(10);
        } while (timer.elapsed() < timeoutMs);
        return -1;
    }

    QVector<int> writtenValues(int function, int address, int from = 0)
    {
        // Empty when no such request came within the default five seconds.
        const int index = waitForRequest(function, address, from);
        return index < 0 ? QVector<int>() : jsonInts(requests()[index].value("values"));
    }

    void click(const QString& name) { panel->findChild<QAbstractButton*>(name)->click(); }
    void setText(const QString& name, const QString& value) { widget<QLineEdit>(name)->setText(value); }

    // Every frame in `frames` ("function address" or "function address v,v,..."),
    // in this order, among the requests from `from` on.
    void verifyFrames(const QStringList& frames, int from)
    {
        for (const QString& frame : frames) {
            const QStringList parts = frame.split(' ');
            // Each frame is searched for after the previous match, so their order is enforced but
            // unrelated requests may lie between them. Values are compared as one comma-joined
            // string.
            const int index = waitForRequest(parts[0].toInt(), parts[1].toInt(), from);
            QVERIFY2(index >= 0, qPrintable("missing " + frame));
            if (parts.size() > 2) {
                QStringList values;
                for (int v : jsonInts(requests()[index].value("values")))
                    values << QString::number(v);
                QCOMPARE(values.join(","), parts[2]);
            }
            from = index + 1;
        }
    }

    // One box, and no write between `from` and the DI reset made now.
    static void everyRoad()
    {
        // One data row per road, shared by the tests that must hold on every road.
        QTest::addColumn<QString>("road");
        for (const char* road : {"tcp", "udp", "rtu", "dialin"})
            QTest::newRow(road) << road;
    }

    void verifyRefusedWithoutWrite(int from)
    {
        // A refused input must have raised exactly one box. The DI reset of channel 0 is then
        // written as a marker, and every request between from and that write must be a read
        // (function code below 5). So nothing the refused handler did reached the module.
        QCOMPARE(boxes.size(), 1);
        click("buttonDI_0");
        const int reset = waitForRequest(16, 80, from);
        QVERIFY(reset >= 0);
        for (int i = from; i < reset; ++i)
            QVERIFY2(requests()[i].value("function").toInt() < 5,
                     qPrintable(QJsonDocument(requests()[i]).toJson(QJsonDocument::Compact)));
    }

private slots:
    void initTestCase()
    {
        fillBaudRateAndModelTables();
        // Every message box is answered Yes at once and its text is recorded, so no modal loop
        // stops a test.
        UiHelper::setModalRunners([this](QMessageBox& box) {
            boxes << box.text();
            return int(QMessageBox::Yes);
        }, {});
    }

    void cleanup()
    {
        // A failure shows what the worker logged.
        for (const LogEntry& row : g_logQueue.takeAll())
            if (QTest::currentTestFailed() && row.kind == 2)
                qWarning() << "log row" << row.cells;
        // The panel goes first, while the master and simulators it talks to still exist. The
        // global maps are cleared so the next openModule registers afresh.
        panel.reset();
        master.reset();
        peer.stop();
        dialIn.stop();
        dialInRoad = false;
        server.reset();
        g_tcpServerBoardMap.clear();
        g_tcpServerMap.clear();
        g_tcpClientBoardMap.clear();
        g_udpClientBoardMap.clear();
        boxes.clear();
    }

    void firstPassFillsEveryField_data() { everyRoad(); }

    // Checks every field the first pass fills, on each road. Each QTRY_COMPARE waits its default
    // time, since a pass may land late.
    void firstPassFillsEveryField()
    {
        QFETCH(QString, road);
        QVERIFY(openModule(road));
        QVERIFY(waitForFirstPass());
        // An item the first pass had gone by comes in the second, in map
        // order: the fields waited for above may come before it.
        QTRY_COMPARE(text("lineEdit_mcu_time"), QString("2024-5-7 9:3:2"));
        QTRY_COMPARE(text("lineEdit_soft_version"), QString("V1.02.123456"));
        QTRY_COMPARE(text("lineEdit_hard_version"), QString("3"));
        QTRY_COMPARE(text("lineEdit_unique_id"), QString("123456789abc"));
        QTRY_COMPARE(text("lineEdit_mcu_temperature"), QString("-10.0"));
        QTRY_COMPARE(text("lineEdit_address"), QString("1"));
        QTRY_COMPARE(text("lineEdit_device_name"), QString("Zemko-63"));
        QTRY_COMPARE(comboText("comboBox_baud"), QString("115200"));
        QTRY_COMPARE(comboText("comboBox_parity"), QString("8E"));
        QTRY_COMPARE(comboText("comboBox_stop_bit"), QString("2"));
        QTRY_COMPARE(comboText("comboBox_int_byte_order"), QString("CDAB"));
        QTRY_COMPARE(comboText("comboBox_float_byte_order"), QString("DCBA"));
        QTRY_COMPARE(comboText("comboBox_ai_data_type"), QString("int32"));
        QTRY_COMPARE(comboText("comboBox_ao_data_type"), QString("float"));
        QTRY_COMPARE(comboText("comboBox_ai_convert_enable_2"), QString("换算关闭"));
        QTRY_COMPARE(comboText("comboBox_ao_convert_enable_2"), QString("使能KB换算"));
        QTRY_COMPARE(column("edit_ai_range"),
                 (QStringList{"4 ～ 20 mA", "0 ～ 2.5 V", "0 ～ 5 V", "0 ～ 20 mA", "1 ～ 5 V", "4 ～ 20 mA",
                              "0 ～ 10 V", "4 ～ 20 mA"}));
        QTRY_COMPARE(column("edit_value_ao_range"), QStringList(QVector<QString>(8, "KB模式").toList()));
        QTRY_COMPARE(widget<QGroupBox>("groupBox_channel")->title(), QString("通道0"));
        QTRY_COMPARE(comboText("comboBox_channel_ai_range"), QString("4 ～ 20 mA"));
        QTRY_COMPARE(comboText("comboBox_channel_ao_range"), QString("0 ～ 20 mA"));
        QTRY_COMPARE(text("lineEdit_ai_low_value"), QString("4"));
        QTRY_COMPARE(text("lineEdit_ao_up_value"), QString("10"));
        QTRY_COMPARE(text("lineEdit_ao_low_value"), QString("0"));
        QTRY_COMPARE(text("lineEdit_channel_ai_name"), QString("输入零"));
        QTRY_COMPARE(text("lineEdit_channel_ao_name"), QString("AO0"));
        QTRY_COMPARE(text("lineEdit_channel_di_name"), QString("DI0"));
        QTRY_COMPARE(text("lineEdit_channel_do_name"), QString("DO0"));
        QTRY_COMPARE(text("lineEdit_di_high_filter"), QString("10"));
        QTRY_COMPARE(text("lineEdit_di_low_filter"), QString("20"));
        QTRY_COMPARE(comboText("comboBox_di_mode"), QString("跟随"));
        QTRY_COMPARE(text("lineEdit_destip_update"), QString("127.0.0.9"));
        QTRY_COMPARE(text("lineEdit_destport_update"), QString("8080"));
        QTRY_COMPARE(text("lineEdit_dns"), QString("127.0.0.53"));
        QTRY_COMPARE(comboText("comboBox_dhcp"), QString("是"));
        // AI values stay empty until acquisition starts.
        QCOMPARE(column("edit_value_ai_"), QStringList(QVector<QString>(8).toList()));

        // Channel 3's AO name fills all 32 bytes; channel 7's DI mode 9 has no item.
        widget<QComboBox>("comboBox_channel_num")->setCurrentIndex(3);
        // Switching channel reloads the per-channel fields from what was read. A name of exactly
        // 32 bytes shows whole, and on channel 7 a DI mode of 9 leaves the combo with no selection
        // while the AI upper limit reads 20.
        QCOMPARE(text("lineEdit_channel_ao_name"), QString("AO3-abcdefghijklmnopqrstuvwxyz01"));
        widget<QComboBox>("comboBox_channel_num")->setCurrentIndex(7);
        QCOMPARE(widget<QComboBox>("comboBox_di_mode")->currentIndex(), -1);
        QCOMPARE(text("lineEdit_ai_up_value"), QString("20"));
    }

    // Acquisition with CSV: values, counts and states as the module holds
    // them, the header naming the ranges and rows in the stored format.
    void gatheringShowsValuesAndLogsCsv_data() { everyRoad(); }

    void gatheringShowsValuesAndLogsCsv()
    {
        QFETCH(QString, road);
        QTemporaryDir folder;
        QVERIFY(openModule(road));
        QVERIFY(waitForFirstPass());
        // A 20 interval keeps passes short. The CSV path is set and ticked before gathering
        // starts.
        setText("lineEdit_interV", "20");
        click("pushButton_interval_set");
        setText("lineEdit_csv_path", folder.path());
        widget<QCheckBox>("checkBox_save_csv")->setChecked(true);
        click("pushButton_start_gather");
        // While gathering, the start button carries the stop text and the CSV tick is locked.
        QCOMPARE(widget<QPushButton>("pushButton_start_gather")->text(), QString("停止采集"));
        QVERIFY(!widget<QCheckBox>("checkBox_save_csv")->isEnabled());
        // Mode off with thousandths gives three decimals, as in 65.536. AO values come in KB float
        // mode and show without padding, down to 1e-07.
        const QStringList ai{"4.000", "-12.345", "20.000", "0.000", "-0.001", "12.500", "65.536", "100.000"};
        QTRY_COMPARE_WITH_TIMEOUT(column("edit_value_ai_"), ai, 10000);
        QTRY_COMPARE(column("edit_value_di_count_"),
                     (QStringList{"5", "0", "1234", "65535", "7", "8", "9", "10"}));
        QCOMPARE(column("edit_value_di_"), (QStringList{"0", "1", "1", "0", "0", "0", "1", "1"}));
        QCOMPARE(column("edit_value_do_"), (QStringList{"1", "0", "1", "0", "0", "0", "0", "1"}));
        QTRY_COMPARE(column("edit_value_ao_"),
                     (QStringList{"1.5", "2.25", "-3", "0", "10", "4.2", "1e-07", "12.5"}));
        // Two more samples, so a row carries the AO values.
        QSignalSpy samples(panel->findChild<QCustomPlotForm*>(), &QCustomPlotForm::sigOnDataCome);
        QTRY_VERIFY(samples.count() >= 2);
        click("pushButton_start_gather");
        QVERIFY(widget<QCheckBox>("checkBox_save_csv")->isEnabled());
        // Destroying the panel lets the writer finish the file before it is read.
        panel.reset();

        const QStringList lines = csvLinesUnder(folder.path());
        QVERIFY(lines.size() >= 3);
        QStringList header;
        for (int i = 0; i < 8; ++i)
            header << QString("AI%1(%2)").arg(i).arg(QStringList{"4 ～ 20 mA", "0 ～ 2.5 V", "0 ～ 5 V",
                                                                 "0 ～ 20 mA", "1 ～ 5 V", "4 ～ 20 mA",
                                                                 "0 ～ 10 V", "4 ～ 20 mA"}[i]);
        for (int i = 0; i < 8; ++i)
            header << QString("AO%1(%2)").arg(i).arg(QStringList{"0 ～ 20 mA", "0 ～ 5 V", "0 ～ 10 V",
                                                                 "4 ～ 20 mA", "1 ～ 5 V", "0 ～ 20 mA",
                                                                 "0 ～ 5 V", "0 ～ 10 V"}[i]);
        for (const char* kind : {"DI", "DO"})
            for (int i = 0; i < 8; ++i)
                header << QString("%1%2").arg(kind).arg(i);
        // The header is Time, then AI0..7 and AO0..7 each with its range, then DI0..7 and DO0..7,
        // ending with a comma.
        QCOMPARE(lines.first(), "Time," + header.join(",") + ",");
        // In the file the AI values lose their padding zeros: 4.000 becomes 4 and 12.500 becomes
        // 12.5. The states list DI first, then DO.
        const QString values = "4,-12.345,20,0,-0.001,12.5,65.536,100,";
        const QString states = "0,1,1,0,0,0,1,1,1,0,1,0,0,0,0,1,";
        // "3_49" comes before "3_65" in a pass: the first row has no AO yet.
        QCOMPARE(lines[1].section(',', 1), values + "0,0,0,0,0,0,0,0," + states);
        QCOMPARE(lines.last().section(',', 1), values + "1.5,2.25,-3,0,10,4.2,1e-07,12.5," + states);
        QVERIFY(lines.last().startsWith("["));
        // 34 fields: the time, 32 values and the empty field after the trailing comma. The time
        // field starts with a bracket.
        QCOMPARE(lines.last().split(',').size(), 34);
    }

    void writeFrames_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QJsonObject>("overrides");
        QTest::addColumn<QStringList>("frames");
        // DCBA: 2.5 = 0x40200000 travels as 0x0000, 0x2040.
        QTest::newRow("AO ch3 2.5 before acquisition, read first")
            << "ao" << QJsonObject() << QStringList{"3 64", "16 64 " + imageWords("holding", 64, 16, {{6, 0}, {7, 0x2040}})};
        // With holdings 1053 and 1055 overridden, channel 3 gets 2500 in word 6 alone: 2.5 as
        // thousandths in one word, with word 7 left as read.
        QTest::newRow("AO ch3 2.5, mode off, int16: thousandths in one word")
            << "ao" << QJsonObject{{"holding", QJsonObject{{"1053", QJsonArray{1}}, {"1055", QJsonArray{0}}}}}
            << QStringList{"3 64", "16 64 " + imageWords("holding", 64, 16, {{6, 2500}})};
        // For DO, the coils are read first and then all eight are written, with channel 1 turned
        // on among the states read.
        QTest::newRow("DO ch1 on") << "do" << QJsonObject() << QStringList{"1 0", "15 0 1,1,1,0,0,0,0,1"};
        // A DI reset reads the counts at 80 and writes them back with channel 2's 1234 set to
        // zero.
        QTest::newRow("DI reset ch2") << "di" << QJsonObject() << QStringList{"3 80", "16 80 5,0,0,65535,7,8,9,10"};
        // The AI upper limits at 988 take two words per channel in DCBA. Channel 0 becomes 12.5
        // (0x41480000, sent as 0x0000, 0x4841 = 18497), and the other seven pairs are the ones
        // listed.
        QStringList upper12_5{"0", "18497"};
        for (int i = 1; i < 8; ++i)
            upper12_5 << "0" << QString::number(0xA041);
        QTest::newRow("channel set ch0, AI upper 12.5")
            << "channel 12.5" << QJsonObject()
            // The worker writes in key order ("3_1005" before "3_265").
            << QStringList{"16 1004 " + imageWords("holding", 1004, 16), "16 1020 " + imageWords("holding", 1020, 16),
                           "16 1036 " + imageWords("holding", 1036, 16), "16 264 " + imageWords("holding", 264, 8),
                           "16 272 " + imageWords("holding", 272, 8), "16 964 " + imageWords("holding", 964, 8),
                           "16 972 " + imageWords("holding", 972, 8), "16 980 " + imageWords("holding", 980, 8),
                           "16 988 " + upper12_5.join(",")};
        // With nothing edited, the block goes back as read, so channel 0 keeps its pi.
        QTest::newRow("channel set ch0, nothing edited: pi kept")
            << "channel" << QJsonObject() << QStringList{"16 988 " + imageWords("holding", 988, 16)};
        // A code with no combo item is written back unchanged instead of being replaced by the
        // combo's selection.
        QTest::newRow("channel set ch6: AI code 14 has no AI item and stays")
            << "channel 6" << QJsonObject() << QStringList{"16 272 " + imageWords("holding", 272, 8)};
        QTest::newRow("channel set ch7: DI mode 9 has no item and stays")
            << "channel 7" << QJsonObject() << QStringList{"16 980 " + imageWords("holding", 980, 8)};
        // Four single-word writes at 1052 to 1055, then the orders pair at 280: integer ABCD (0)
        // with float order DCBA (1) kept.
        QTest::newRow("data format, integer order ABCD")
            << "format" << QJsonObject()
            << QStringList{"16 1052 3", "16 1053 4", "16 1054 0", "16 1055 2", "16 280 0,1"};
        // Pi as a float in DCBA: 0x40490FDB is sent as 0xDB0F, 0x4940, and the batch copy spreads
        // it to all eight channels.
        const QString pi = QString("%1,%2").arg(0xDB0F).arg(0x4940);
        // The batch copy takes channel 0 as read and repeats each of its values across the eight
        // channels of every block.
        QTest::newRow("copy channel 0, as read, to all")
            << "batch" << QJsonObject()
            << QStringList{"16 1004 " + imageWords("holding", 1004, 16), "16 1020 " + imageWords("holding", 1020, 16),
                           "16 1036 " + imageWords("holding", 1036, 16), "16 264 11,11,11,11,11,11,11,11",
                           "16 272 12,12,12,12,12,12,12,12", "16 964 10,10,10,10,10,10,10,10",
                           "16 972 20,20,20,20,20,20,20,20", "16 980 0,0,0,0,0,0,0,0",
                           "16 988 " + QStringList(QVector<QString>(8, pi).toList()).join(",")};
        // The clock goes as years since 2000, then month, day, hour, minute and second.
        QTest::newRow("clock") << "clock" << QJsonObject() << QStringList{"16 114 24,1,2,3,4,5"};
        // Serial settings go as combo indices: 9600 is item 3 of the baud list, 8N is item 0 and
        // stop bit 1 is item 0.
        QTest::newRow("serial") << "serial" << QJsonObject() << QStringList{"16 133 3,0,0"};
        // The upgrade target goes to 282 as four octets followed by the port, and DHCP off goes to
        // 319 as 0.
        QTest::newRow("service")
            << "service" << QJsonObject() << QStringList{"16 282 127,0,0,10,8081", "16 319 0"};
    }

    void writeFrames()
    {
        QFETCH(QString, action);
        QFETCH(QJsonObject, overrides);
        QFETCH(QStringList, frames);
        QVERIFY(openModule("tcp", overrides));
        QVERIFY(waitForFirstPass());
        // Only requests after the first pass count, so reads from that pass cannot match.
        const int from = requests().size();
        if (action == "ao") {
            setText("edit_value_ao_3", "2.5");
            click("buttonAO_3");
        } else if (action == "do") {
            setText("edit_value_do_1", "1");
            click("buttonDO_1");
        } else if (action == "di") {
            click("buttonDI_2");
        } else if (action.startsWith("channel")) {
            const QString argument = action.section(' ', 1);
            if (argument == "12.5")
                setText("lineEdit_ai_up_value", "12.5");
            else if (!argument.isEmpty())
                widget<QComboBox>("comboBox_channel_num")->setCurrentText(argument);
            click("pushButton_channel_set");
        } else if (action == "batch") {
            click("toolButton_batch_set");
        } else if (action == "format") {
            widget<QComboBox>("comboBox_int_byte_order")->setCurrentText("ABCD");
            click("pushButton_ok_data_format");
        } else if (action == "clock") {
            setText("lineEdit_mcu_time", "2024-01-02 03:04:05");
            click("toolButton_setup_time");
        } else if (action == "serial") {
            widget<QComboBox>("comboBox_baud")->setCurrentText("9600");
            widget<QComboBox>("comboBox_parity")->setCurrentText("8N");
            widget<QComboBox>("comboBox_stop_bit")->setCurrentText("1");
            click("pushButton_com_setup");
        } else if (action == "service") {
            setText("lineEdit_destip_update", "127.0.0.10");
            setText("lineEdit_destport_update", "8081");
            widget<QComboBox>("comboBox_dhcp")->setCurrentText("否");
            click("pushButton_ok");
        }
        verifyFrames(frames, from);
        // Only the byte-order write raises a box: the notice that the new order takes effect once
        // the board is added again.
        QCOMPARE(boxes, action == "format" ? QStringList{"字节序修改后重新添加板卡生效！"} : QStringList());
    }

    // Whichever of the four orders the module holds: identity, limits and
    // values read in them, and an AO written in the float order (words 6-7;
    // the rest as read). Words: 12500, 123456, 12.5 and 2.5 in each order.
    void everyByteOrder_data()
    {
        QTest::addColumn<int>("intOrder");
        QTest::addColumn<int>("floatOrder");
        QTest::addColumn<QJsonArray>("int12500");
        QTest::addColumn<QJsonArray>("int123456");
        QTest::addColumn<QJsonArray>("float12_5");
        QTest::addColumn<QJsonArray>("float2_5");
        // 12500 is 0x000030D4 and 123456 is 0x0001E240. DCBA reverses all four bytes, BADC swaps
        // the bytes within each word and CDAB swaps the two words, so 12500 in CDAB is 0x30D4,
        // 0x0000.
        QTest::newRow("ABCD, ABCD") << 0 << 0 << QJsonArray{0x0000, 0x30D4} << QJsonArray{0x0001, 0xE240}
                                    << QJsonArray{0x4148, 0x0000} << QJsonArray{0x4020, 0x0000};
        QTest::newRow("DCBA, BADC") << 1 << 2 << QJsonArray{0xD430, 0x0000} << QJsonArray{0x40E2, 0x0100}
                                    << QJsonArray{0x4841, 0x0000} << QJsonArray{0x2040, 0x0000};
        QTest::newRow("BADC, CDAB") << 2 << 3 << QJsonArray{0x0000, 0xD430} << QJsonArray{0x0100, 0x40E2}
                                    << QJsonArray{0x0000, 0x4148} << QJsonArray{0x0000, 0x4020};
        QTest::newRow("CDAB, DCBA") << 3 << 1 << QJsonArray{0x30D4, 0x0000} << QJsonArray{0xE240, 0x0001}
                                    << QJsonArray{0x0000, 0x4841} << QJsonArray{0x0000, 0x2040};
    }

    void everyByteOrder()
    {
        QFETCH(int, intOrder);
        QFETCH(int, floatOrder);
        QFETCH(QJsonArray, int12500);
        QFETCH(QJsonArray, int123456);
        QFETCH(QJsonArray, float12_5);
        QFETCH(QJsonArray, float2_5);
        // 280 holds the two orders, and 48, 121, 64 and 988 place each value in its order.
        // Acquisition reads 48 as AI channel 0, the software version ends in 121's number, and 64
        // and 988 give AO channel 0 and channel 0's AI upper limit.
        const QJsonObject holding{{"280", QJsonArray{intOrder, floatOrder}}, {"48", int12500}, {"121", int123456},
                                  {"64", float12_5}, {"988", float12_5}};
        QVERIFY(openModule("tcp", QJsonObject{{"holding", holding}}));
        QVERIFY(QTest::qWaitFor([this] {
            return text("lineEdit_soft_version") == "V1.02.123456" && text("lineEdit_ai_up_value") == "12.5"
                && comboText("comboBox_ao_data_type") == "float";
        }, 10000));
        const QStringList orders{"ABCD", "DCBA", "BADC", "CDAB"};
        QCOMPARE(comboText("comboBox_int_byte_order"), orders[intOrder]);
        QCOMPARE(comboText("comboBox_float_byte_order"), orders[floatOrder]);

        const int from = requests().size();
        setText("edit_value_ao_3", "2.5");
        click("buttonAO_3");
        // Words 6-7 must carry 2.5 in the float order and words 0-1 the 12.5 as read, so the block
        // goes back in the order it was read.
        const QVector<int> written = writtenValues(16, 64, from);
        QCOMPARE(written.mid(6, 2), jsonInts(float2_5));
        QCOMPARE(written.mid(0, 2), jsonInts(float12_5));
        QVERIFY(boxes.isEmpty());

        setText("lineEdit_interV", "20");
        click("pushButton_interval_set");
        click("pushButton_start_gather");
        // Acquisition then decodes with the same orders: 12500 thousandths as 12.500, plus both AO
        // floats.
        QTRY_COMPARE_WITH_TIMEOUT(text("edit_value_ai_0"), QString("12.500"), 10000);
        QTRY_COMPARE(text("edit_value_ao_0"), QString("12.5"));
        QTRY_COMPARE(text("edit_value_ao_3"), QString("2.5"));
    }

    // Texts that do not fit what they set are refused with a box; nothing of
    // that handler reaches the module (a later DI reset is the next write).
    void refusedInputsWriteNothing_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("button");
        // Each row puts one text that cannot be encoded into one field and clicks the button that
        // would write it. The texts are letters, an infinite float, a filter past 16 bits or
        // negative, a month of 13, a year before 2000, an octet past 255, an address of three
        // parts and a port past 65535.
        QTest::newRow("AO letters") << "edit_value_ao_0" << "abc" << "buttonAO_0";
        QTest::newRow("AO float infinite") << "edit_value_ao_0" << "inf" << "buttonAO_0";
        QTest::newRow("DO letters") << "edit_value_do_0" << "on" << "buttonDO_0";
        QTest::newRow("DO empty") << "edit_value_do_0" << "" << "buttonDO_0";
        QTest::newRow("limit letters") << "lineEdit_ai_up_value" << "abc" << "pushButton_channel_set";
        QTest::newRow("limit infinite") << "lineEdit_ao_low_value" << "1e39" << "pushButton_channel_set";
        QTest::newRow("filter beyond 16 bits") << "lineEdit_di_high_filter" << "70000" << "pushButton_channel_set";
        QTest::newRow("filter negative") << "lineEdit_di_low_filter" << "-1" << "pushButton_channel_set";
        QTest::newRow("clock month 13") << "lineEdit_mcu_time" << "2024-13-01 00:00:00" << "toolButton_setup_time";
        QTest::newRow("clock before 2000") << "lineEdit_mcu_time" << "1999-1-1 0:0:0" << "toolButton_setup_time";
        QTest::newRow("clock letters") << "lineEdit_mcu_time" << "abc" << "toolButton_setup_time";
        QTest::newRow("upgrade octet 300") << "lineEdit_destip_update" << "127.0.0.300" << "pushButton_ok";
        QTest::newRow("upgrade three parts") << "lineEdit_destip_update" << "127.0.1" << "pushButton_ok";
        QTest::newRow("upgrade port 70000") << "lineEdit_destport_update" << "70000" << "pushButton_ok";
    }

    void refusedInputsWriteNothing()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, button);
        QVERIFY(openModule("tcp"));
        QVERIFY(waitForFirstPass());
        const int from = requests().size();
        setText(field, value);
        click(button);
        verifyRefusedWithoutWrite(from);
    }

    // Channel 0's settings never read: copying them would spread zeros.
    void copyNeedsChannelZeroAsTheModuleHolds()
    {
        // Reads of 272 get exception code 2, so that block of channel 0's settings is never known.
        QVERIFY(openModule("tcp", {}, QJsonArray{QJsonObject{{"kind", "exception"}, {"function", 3}, {"address", 272}, {"code", 2}}}));
        QVERIFY(waitForFirstPass());
        const int from = requests().size();
        click("toolButton_batch_set");
        verifyRefusedWithoutWrite(from);
    }

    // Without the byte orders nothing of a 32-bit or float type is decoded
    // or encoded: no AI value, sample or row, and a float AO is refused.
    void unreadByteOrdersDecodeNothing_data() { everyRoad(); }

    void unreadByteOrdersDecodeNothing()
    {
        QFETCH(QString, road);
        QTemporaryDir folder;
        // Reads of the byte orders at 280 always fail with exception code 2.
        QVERIFY(openModule(road, {}, QJsonArray{QJsonObject{{"kind", "exception"}, {"function", 3}, {"address", 280}, {"code", 2}}}));
        QVERIFY(QTest::qWaitFor([this] {
            return text("lineEdit_di_high_filter") == "10" && text("lineEdit_mcu_time") == "2024-5-7 9:3:2"
                && comboText("comboBox_ai_data_type") == "int32" && text("lineEdit_channel_ai_name") == "输入零";
        }, 10000));
        // Fields that need the orders stay empty while 16-bit fields and texts still show, and the
        // integer order combo has no selection.
        QCOMPARE(text("lineEdit_ai_up_value"), QString());
        QCOMPARE(text("lineEdit_soft_version"), QString());
        QCOMPARE(text("lineEdit_mcu_time"), QString("2024-5-7 9:3:2"));
        QCOMPARE(widget<QComboBox>("comboBox_int_byte_order")->currentIndex(), -1);
        QCOMPARE(comboText("comboBox_ai_data_type"), QString("int32"));

        QSignalSpy samples(panel->findChild<QCustomPlotForm*>(), &QCustomPlotForm::sigOnDataCome);
        setText("lineEdit_interV", "20");
        click("pushButton_interval_set");
        setText("lineEdit_csv_path", folder.path());
        widget<QCheckBox>("checkBox_save_csv")->setChecked(true);
        click("pushButton_start_gather");
        QTRY_COMPARE_WITH_TIMEOUT(text("edit_value_di_count_2"), QString("1234"), 10000);
        const int from = requests().size();
        // Two more reads of 48 after from prove that acquisition passes went on, yet no AI value
        // or plot sample came from them.
        QVERIFY(waitForRequest(3, 48, waitForRequest(3, 48, from) + 1) >= 0);
        QCOMPARE(column("edit_value_ai_"), QStringList(QVector<QString>(8).toList()));
        QCOMPARE(samples.count(), 0);

        setText("edit_value_ao_0", "1");
        click("buttonAO_0");
        // A float AO cannot be encoded without the float order, so it is refused with one box.
        QCOMPARE(boxes.size(), 1);
        click("pushButton_start_gather");
        panel.reset();
        // Only the header reached the CSV, and no write with function 16 was ever sent.
        QCOMPARE(csvLinesUnder(folder.path()).size(), 1);
        for (const QJsonObject& request : requests())
            QVERIFY(request.value("function").toInt() != 16);
    }

    // A failed write of new byte orders changes nothing: values keep their
    // order and the combos go back to what the module holds.
    void failedOrderWriteKeepsTheModulesOrders_data() { everyRoad(); }

    void failedOrderWriteKeepsTheModulesOrders()
    {
        QFETCH(QString, road);
        // Writes to 280 fail with exception code 4 while reads still work.
        QVERIFY(openModule(road, {}, QJsonArray{QJsonObject{{"kind", "exception"}, {"function", 16}, {"address", 280}, {"code", 4}}}));
        QVERIFY(waitForFirstPass());
        const int from = requests().size();
        widget<QComboBox>("comboBox_int_byte_order")->setCurrentText("ABCD");
        click("pushButton_ok_data_format");
        QCOMPARE(boxes, QStringList{"字节序修改后重新添加板卡生效！"});
        // The box is still shown. After the failed write the panel reads 280 again, and the combo
        // returns to CDAB.
        verifyFrames({"16 280 0,1", "3 280"}, from);
        QTRY_COMPARE(comboText("comboBox_int_byte_order"), QString("CDAB"));
        setText("lineEdit_interV", "20");
        click("pushButton_interval_set");
        click("pushButton_start_gather");
        // Values still decode in the module's own orders.
        QTRY_COMPARE_WITH_TIMEOUT(text("edit_value_ai_1"), QString("-12.345"), 10000);
        QCOMPARE(text("edit_value_ai_7"), QString("100.000"));
    }

    // A read that lands between the reset and its write never brings the
    // count back: every reset reaches the module as a zero.
    void resetsWhileGatheringAlwaysWriteZero()
    {
        QVERIFY(openModule("tcp"));
        QVERIFY(waitForFirstPass());
        setText("lineEdit_interV", "10");
        click("pushButton_interval_set");
        click("pushButton_start_gather");
        int from = requests().size();
        for (int k = 0; k < 20; ++k) {
            // Holding 82 is channel 2's DI count (80 + 2). It gets a new nonzero value before each
            // reset, so a read landing between the click and the write would bring a count back.
            QVERIFY(peer.setValues(QJsonObject{{"1", QJsonObject{{"holding", QJsonObject{{"82", QJsonArray{100 + k}}}}}}}));
            click("buttonDI_2");
            const int write = waitForRequest(16, 80, from);
            QVERIFY(write >= 0);
            // Each reset's write must carry 0 at index 2 whatever was read, and from moves past it
            // so the next round finds the next write.
            QCOMPARE(jsonInts(requests()[write].value("values")).value(2), 0);
            from = write + 1;
        }
    }

    // The module stops answering after the first pass: rows name the items,
    // the window stays responsive and the panel closes without waiting for
    // the transaction under way.
    void silentModule_data()
    {
        QTest::addColumn<QString>("road");
        QTest::newRow("tcp") << "tcp";
        QTest::newRow("udp") << "udp";
        QTest::newRow("rtu") << "rtu";
        QTest::newRow("dialin") << "dialin";
    }

    void silentModule()
    {
        QFETCH(QString, road);
        QVERIFY(openModule(road));
        QVERIFY(waitForFirstPass());
        // Only the direct roads have a master; the dial-in road has none to set. The response
        // time-out becomes 1 s plus 500000 µs.
        if (master)
            modbus_set_response_timeout(master->ctx.get(), SilentTimeoutMs / 1000, SilentTimeoutMs % 1000 * 1000);
        // From here on the module answers nothing, and the first pass's log rows are dropped.
        QVERIFY(setFaults(QJsonArray{QJsonObject{{"kind", "silence"}}}));
        g_logQueue.takeAll();
        GuiProbe probe;
        click("pushButton_start_gather");
        QStringList labels;
        // Waits up to 30 s for kind-2 log rows whose last cell names the AI engineering-data item
        // and the DI-state item.
        QVERIFY(waitInEventLoop([&] {
            for (const LogEntry& row : g_logQueue.takeAll())
                if (row.kind == 2)
                    labels << row.cells.last();
            return labels.contains("输入工程数据") && labels.contains("开关量输入状态");
        }, 20 * SilentTimeoutMs));
        click("pushButton_start_gather");
        // A close that waited for the worker's read would sleep in the GUI
        // thread for what is left of a time-out: the probe counts it, and not
        // the time a busy machine lets the close wait for a core.
        panel.reset();
        qInfo() << road << "GUI thread blocked at most" << probe.longestBlockedMs() << "ms, load" << loadAverage();
        // The bound comes from GuiProbe::boundMs, given 100 ms.
        QVERIFY2(probe.longestBlockedMs() < GuiProbe::boundMs(100), qPrintable(QString::number(probe.longestBlockedMs())));
    }

    // CSV ticked from the start: the first pass's reports (it reads "3_49"
    // too) queue no row outside acquisition. Closing while gathering: the
    // worker stops, then the writer writes every row that was queued.
    void closingWhileGatheringLosesNoRow()
    {
        QTemporaryDir folder;
        QVERIFY(openModule("tcp"));
        setText("lineEdit_csv_path", folder.path());
        widget<QCheckBox>("checkBox_save_csv")->setChecked(true);
        QVERIFY(waitForFirstPass());
        // The first pass has read 48 by now, yet with CSV ticked no line may exist before
        // acquisition.
        QVERIFY(waitForRequest(3, 48) >= 0);
        QVERIFY(csvLinesUnder(folder.path()).isEmpty());
        setText("lineEdit_interV", "10");
        click("pushButton_interval_set");
        QSignalSpy samples(panel->findChild<QCustomPlotForm*>(), &QCustomPlotForm::sigOnDataCome);
        click("pushButton_start_gather");
        QTRY_VERIFY(samples.count() >= 5);
        panel.reset();
        // One header line plus one row per sample, with the samples counted after the close.
        QCOMPARE(csvLinesUnder(folder.path()).size(), 1 + samples.count());
    }

    // The module dials in again from its address after its connection
    // dropped, before the server saw the end of the old one: the same panel
    // goes on through the new connection (a count only the new one holds).
    void dialInModuleReconnects()
    {
        QVERIFY(openModule("dialin"));
        QVERIFY(waitForFirstPass());
        dialIn.stop();
        // The new module holds 4321 as channel 2's count, a value only the new connection can
        // deliver.
        QVERIFY(dialIn.start(serverAddress, serverPort, dialInOptions({"--holding", "82=4321"})));
        QVERIFY(dialIn.waitForConnected());
        setText("lineEdit_interV", "20");
        click("pushButton_interval_set");
        click("pushButton_start_gather");
        QTRY_COMPARE_WITH_TIMEOUT(text("edit_value_di_count_2"), QString("4321"), 10000);
        QCOMPARE(text("edit_value_ai_1"), QString("-12.345"));
        // The server's board list for this address and port still holds a single entry, so the
        // panel was reused rather than doubled.
        QCOMPARE(g_tcpServerBoardMap.value(serverAddress + "_" + QString::number(serverPort)).size(), 1);
    }

    // An AO, a DO and a channel set land alike on the other roads.
    void outputsAndChannelSetOnEveryRoad_data()
    {
        QTest::addColumn<QString>("road");
        for (const char* road : {"udp", "rtu", "dialin"})
            QTest::newRow(road) << road;
    }

    void outputsAndChannelSetOnEveryRoad()
    {
        QFETCH(QString, road);
        QVERIFY(openModule(road));
        QVERIFY(waitForFirstPass());
        const int from = requests().size();
        setText("edit_value_ao_3", "2.5");
        click("buttonAO_3");
        setText("edit_value_do_1", "1");
        click("buttonDO_1");
        click("pushButton_channel_set");
        // Each group is searched from the same from, so order is checked within a group but not
        // between groups.
        verifyFrames({"1 0", "15 0 1,1,1,0,0,0,0,1"}, from);
        verifyFrames({"3 64", "16 64 " + imageWords("holding", 64, 16, {{6, 0}, {7, 0x2040}})}, from);
        verifyFrames({"16 1004 " + imageWords("holding", 1004, 16), "16 988 " + imageWords("holding", 988, 16)},
                     from);
    }
};

QTEST_MAIN(TstZemko63Panel)
#include "tst_zemko63panel.moc"
