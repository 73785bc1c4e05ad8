/*
 * Exercises the two serial port pages, ComPortInfo for Pralu boards and ComPortInfoZemko, through
 * their named widgets, mostly against a ModbusPeer simulator on a pseudo-terminal line. Each page
 * loads a port from its registry, g_comPortMap or g_netSerialPortMap as registryOf picks, when
 * sigConfigChanged is emitted. It writes settings back on OK, Cancel or Btn_Setting, and runs
 * address sweeps on a SearchBoardCardThread. The tests check the registry record, rows in
 * g_logQueue, message box texts caught by the runner set in initTestCase, the units the peer was
 * asked, and the boards reported through watchSweep. cleanup closes every port in both registries,
 * deleting the thread before releasing the master.
 */
#include "app/globals.h"
#include "app/uihelper.h"
#include "comm/registries.h"
#include "comm/searchboardcardthread.h"
#include "comm/wrapperlibmodbus.h"
#include "eventloopwait.h"
#include "guiprobe.h"
#include "logrows.h"
#include "mainwindow/connectiondeletion.h"
#include "modbuspeer.h"
#include "serial/comportinfo.h"
#include "serial/comportinfozemko.h"
#include "serial/portlineopening.h"
#include "serial/portopening.h"

#include <QComboBox>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStandardItem>
#include <QtTest>

#include <memory>

namespace {

// Seven holding registers from address 128: the unit's own address is in the fifth, followed by 3
// and 0.
QJsonObject praluUnit(int unit)
{
    return {{"holding", QJsonObject{{"128", QJsonArray{0x0021, 0, 0, 0x0105, unit, 3, 0}}}}};
}

QJsonObject zemkoUnit(const QString& name)
{
    // Packs the Latin-1 name into holding registers from 2000, two bytes per register, high byte
    // first. An odd last byte gets a zero low byte, so "X" becomes the single register 0x5800 and
    // "Zemko-41" takes four.
    QJsonArray regs;
    const QByteArray bytes = name.toLatin1();
    for (int i = 0; i < bytes.size(); i += 2)
        regs.append((quint8(bytes[i]) << 8) | (i + 1 < bytes.size() ? quint8(bytes[i + 1]) : 0));
    return {{"holding", QJsonObject{{"2000", regs}}}};
}

// A per-address time-out the simulator meets on a loaded machine; the
// other devices on the swept lines answer at once, so it is never waited out.
constexpr int SweepTimeoutMs = 3000;
// Read to close a batch of requests in the peer's log.
constexpr int MarkerAddress = 60000;

// Inclusive list of units. addressRange(1, 255) has 255 entries, and a first above last gives an
// empty list.
QList<int> addressRange(int first, int last)
{
    QList<int> range;
    for (int unit = first; unit <= last; ++unit)
        range << unit;
    return range;
}

// Both pages are handled as ComPortPage, so the data-driven tests run the same steps on either
// one.
std::unique_ptr<ComPortPage> makePage(bool pralu)
{
    if (pralu)
        return std::make_unique<ComPortInfo>(nullptr);
    return std::make_unique<ComPortInfoZemko>(nullptr);
}

// Returns a reference, so operator[] on it adds an empty record for an unknown name.
QMap<QString, SerialPortConfig>& registryOf(bool pralu)
{
    return pralu ? g_comPortMap : g_netSerialPortMap;
}

} // namespace

class TestComPortPages : public QObject
{
    Q_OBJECT

    QStringList infoTexts;
    // Slave addresses reported by sigFindBoardCard, in arrival order, with duplicates kept.
    QList<int> found;
    // Threads already connected to found.
    QSet<SearchBoardCardThread*> watched;

    template <typename T>
    static T* field(QWidget* page, const char* name)
    {
        auto* widget = page->findChild<T*>(name);
        // qFatal ends the whole run with the missing widget's name, rather than letting a null
        // pointer be used.
        if (!widget)
            qFatal("no widget %s", name);
        return widget;
    }
    static QString text(QWidget* page, const char* name)
    {
        // Tries a combo, then a line edit, then a push button. Any other name ends the run through
        // field.
        if (auto* combo = page->findChild<QComboBox*>(name))
            return combo->currentText();
        if (auto* edit = page->findChild<QLineEdit*>(name))
            return edit->text();
        return field<QPushButton>(page, name)->text();
    }
    static void click(QWidget* page, const char* name)
    {
        field<QPushButton>(page, name)->click();
    }
    // Starts a sweep and gathers the boards its thread reports.
    void watchSweep(ComPortPage* page, bool pralu)
    {
        // The thread is looked up from the registry when the page announces it, by the port name
        // it passes.
        connect(page, &ComPortPage::sigSearchThreadCreated, this, [this, pralu](const QString& name) {
            SearchBoardCardThread* thread = registryOf(pralu)[name].searchThread;
            // If the page announces the same thread again, a second connection would count each
            // board twice. okIsRefusedWhileBoardsAreListed expects unit 5 twice after two sweeps
            // on one thread, not three times.
            if (!watched.contains(thread))
                connect(thread, &SearchBoardCardThread::sigFindBoardCard, this, [this](int slave) { found << slave; });
            watched << thread;
        });
    }
    // The units asked on the port's line so far, read once a marker sent to
    // `unit` after them has shown in the peer's log.
    static QList<int> unitsAsked(ModbusPeer& peer, bool pralu, const QString& name, int unit)
    {
        // Returns an empty list when the marker read to `unit` never showed, which fails any
        // comparison with a real range.
        if (!peer.syncLog(*registryOf(pralu)[name].master, unit, MarkerAddress))
            return {};
        QList<int> asked = unitsOf(peer.requests());
        // Drops the marker's own unit, the last request logged.
        asked.removeLast();
        return asked;
    }
    // Nothing the sweep asked is still waiting or on the wire.
    static bool sweepServed(const std::atomic<int>& query, const SearchBoardCardThread* thread)
    {
        // Checked right after the button returns. A sweep reported as finished while a query still
        // waited, or while the thread still served a read, fails here.
        return query != 1 && !thread->serving;
    }
    // A Zemko sweep from `start` on the peer's line, with the line's time-out
    // and the page's tick as given.
    static void startZemkoSweep(ComPortInfoZemko& page, const ModbusPeer& peer, int timeoutMs, int tickMs,
                                const QString& start)
    {
        const QString name = peer.masterDevice();
        g_netSerialPortMap[name].portName = name;
        // The Zemko page has no time-out field, so the line's time-out is set in the record before
        // the port is loaded.
        g_netSerialPortMap[name].timeout = timeoutMs;
        // The tests pass ticks from 1 to 100 ms. everyAddressIsAskedOnce needs a tick shorter than
        // the time-out.
        page.setSweepInterval(tickMs);
        emit page.sigConfigChanged(name, true);
        field<QLineEdit>(&page, "lineEdit_start")->setText(start);
        click(&page, "pushButton_search");
    }
    static void closePort(bool pralu, const QString& name)
    {
        SerialPortConfig& port = registryOf(pralu)[name];
        // The thread is deleted before the master it was given is released. The pointer is nulled
        // because tests check the record for a thread afterwards.
        delete port.searchThread;
        port.searchThread = nullptr;
        port.master.reset();
    }

private slots:
    void initTestCase()
    {
        fillBaudRateAndModelTables();
        // Every message box is answered Ok at once and its text recorded, so no test blocks on a
        // modal dialog. okIsRefusedWhileBoardsAreListed reads the recorded texts.
        UiHelper::setModalRunners([this](QMessageBox& box) { infoTexts << box.text(); return int(QMessageBox::Ok); },
                                  nullptr);
    }

    void init()
    {
        infoTexts.clear();
        found.clear();
        watched.clear();
        g_logQueue.takeAll();
        // g_showPackets is global, and radiosSwitchThePacketLog leaves it changed.
        g_showPackets = false;
    }

    void cleanup()
    {
        // keys() is a copy and closePort only reaches existing records, so the registry is not
        // changed while it is walked; it is cleared afterwards.
        for (bool pralu : {true, false}) {
            for (const QString& name : registryOf(pralu).keys())
                closePort(pralu, name);
            registryOf(pralu).clear();
        }
    }

    void loadsDefaults_data()
    {
        QTest::addColumn<bool>("pralu");
        QTest::newRow("Pralu page") << true;
        QTest::newRow("Zemko page") << false;
    }

    void loadsDefaults()
    {
        QFETCH(bool, pralu);
        registryOf(pralu)["COM3"].portName = "COM3";
        auto page = makePage(pralu);
        // Before any port is loaded, the search button shows its initial text and is disabled;
        // loading a port replaces the text.
        QCOMPARE(text(page.get(), "pushButton_search"), QString("搜寻"));
        QVERIFY(!field<QPushButton>(page.get(), "pushButton_search")->isEnabled());
        emit page->sigConfigChanged("COM3", true);
        QCOMPARE(text(page.get(), "lineEdit_PortNum"), QString("COM3"));
        QCOMPARE(text(page.get(), "comboBox_BaudRate"), QString("9600"));
        QCOMPARE(text(page.get(), "comboBox_DataBits"), QString("8"));
        QCOMPARE(text(page.get(), "comboBox_StopBits"), QString("1"));
        QCOMPARE(text(page.get(), "comboBox_Parity"), QString("无"));
        if (pralu) {
            QCOMPARE(text(page.get(), "comboBox_Flowcorls"), QString("无"));
            // Only the Pralu page has flow control and time-out fields.
            QCOMPARE(text(page.get(), "lineEdit_Timeout"), QString("200"));
        }
        QCOMPARE(text(page.get(), "lineEdit_RatioPack"), QString("50"));
        QCOMPARE(text(page.get(), "lineEdit_start"), QString("1"));
        QCOMPARE(text(page.get(), "lineEdit_current"), QString("1"));
        QCOMPARE(field<QProgressBar>(page.get(), "progressBar")->value(), 0);
        QCOMPARE(field<QProgressBar>(page.get(), "progressBar")->maximum(), 255);
        QCOMPARE(text(page.get(), "pushButton_search"), QString("搜索"));
        QVERIFY(field<QRadioButton>(page.get(), "radioButton_unshow_packet")->isChecked());
        // The start address is read-only on the Pralu page only; on the Zemko page it can be
        // typed.
        QCOMPARE(field<QLineEdit>(page.get(), "lineEdit_start")->isReadOnly(), pralu);
        QVERIFY(field<QLineEdit>(page.get(), "lineEdit_current")->isReadOnly());
        QVERIFY(field<QWidget>(page.get(), "toolButton_7")->styleSheet().contains(":/image/alarm/AlarmH 2.png"));
        // The image the stylesheet names must also load from the resources.
        QVERIFY(!QPixmap(":/image/alarm/AlarmH 2.png").isNull());
    }

    void enableSwitchesTheSettingsOnly_data()
    {
        loadsDefaults_data();
    }

    void enableSwitchesTheSettingsOnly()
    {
        QFETCH(bool, pralu);
        registryOf(pralu)["COM3"].portName = "COM3";
        auto page = makePage(pralu);
        // false disables the line settings and their OK and Cancel buttons, while the search,
        // start, packet and pause widgets stay enabled; true turns the settings back on.
        emit page->sigConfigChanged("COM3", false);
        QStringList switched{"lineEdit_PortNum", "comboBox_BaudRate", "comboBox_DataBits", "comboBox_StopBits",
                             "comboBox_Parity", "pushButton_ok", "pushButton_cancel"};
        if (pralu)
            switched << "comboBox_Flowcorls" << "lineEdit_Timeout" << "label_ms";
        const QStringList kept{"pushButton_search", "lineEdit_start", "radioButton_show_packet",
                               "radioButton_unshow_packet", "lineEdit_RatioPack"};
        for (const QString& name : switched)
            QVERIFY2(!page->findChild<QWidget*>(name)->isEnabled(), qPrintable(name));
        for (const QString& name : kept)
            QVERIFY2(page->findChild<QWidget*>(name)->isEnabled(), qPrintable(name));
        emit page->sigConfigChanged("COM3", true);
        for (const QString& name : switched)
            QVERIFY2(page->findChild<QWidget*>(name)->isEnabled(), qPrintable(name));
    }

    void cancelRestoresTheCombos()
    {
        g_comPortMap["COM3"].portName = "COM3";
        // Parity 2 shows as 奇, so the restored text proves the combo was reloaded from the record
        // and not left at the index 0 chosen below.
        g_comPortMap["COM3"].parity = 2;
        ComPortInfo page(nullptr);
        emit page.sigConfigChanged("COM3", true);
        field<QComboBox>(&page, "comboBox_BaudRate")->setCurrentText("19200");
        field<QComboBox>(&page, "comboBox_Parity")->setCurrentIndex(0);
        field<QComboBox>(&page, "comboBox_Flowcorls")->setCurrentIndex(2);
        click(&page, "pushButton_cancel");
        QCOMPARE(text(&page, "comboBox_BaudRate"), QString("9600"));
        QCOMPARE(text(&page, "comboBox_Parity"), QString("奇"));
        QCOMPARE(text(&page, "comboBox_Flowcorls"), QString("无"));
        // Cancel only reloads the widgets: the record keeps baud index 3, the index that shows
        // 9600.
        QCOMPARE(g_comPortMap["COM3"].baudIndex, quint16(3));
    }

    void radiosSwitchThePacketLog()
    {
        g_comPortMap["COM3"].portName = "COM3";
        ComPortInfo page(nullptr);
        emit page.sigConfigChanged("COM3", true);
        field<QRadioButton>(&page, "radioButton_show_packet")->click();
        QVERIFY(g_showPackets);
        // Reloading the page checks the hide radio again without clearing the global flag; only a
        // click on that radio clears it.
        emit page.sigConfigChanged("COM3", true);
        QVERIFY(field<QRadioButton>(&page, "radioButton_unshow_packet")->isChecked());
        QVERIFY(g_showPackets);
        field<QRadioButton>(&page, "radioButton_show_packet")->click();
        field<QRadioButton>(&page, "radioButton_unshow_packet")->click();
        QVERIFY(!g_showPackets);
    }

    void zemkoSettingStoresThePause_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("20") << "20" << 20 << "20";
        // An empty field stores 0 and stays empty.
        QTest::newRow("empty") << "" << 0 << "";
        QTest::newRow("65535") << "65535" << 65535 << "65535";
        // 70000 does not fit 16 bits and is refused, like text that is not a number, so the
        // default 50 stays in both the record and the field.
        QTest::newRow("70000 is refused, not cut to 16 bits") << "70000" << 50 << "50";
        QTest::newRow("no number") << "abc" << 50 << "50";
    }

    void zemkoSettingStoresThePause()
    {
        QFETCH(QString, typed);
        QFETCH(int, stored);
        QFETCH(QString, shown);
        g_netSerialPortMap["COM4"].portName = "COM4";
        ComPortInfoZemko page(nullptr);
        emit page.sigConfigChanged("COM4", true);
        field<QLineEdit>(&page, "lineEdit_RatioPack")->setText(typed);
        click(&page, "Btn_Setting");
        QCOMPARE(int(g_netSerialPortMap["COM4"].interFrameDelay), stored);
        QCOMPARE(text(&page, "lineEdit_RatioPack"), shown);
    }

    // Workers copy the line's pause cell when they start and read it each pass.
    void settingReachesTheOpenLine()
    {
        ModbusPeer peer;
        QVERIFY(peer.startPtyPair());
        const QString name = peer.masterDevice();
        SerialPortConfig& port = g_netSerialPortMap[name];
        port.portName = name;
        // openPortMaster starts the master's shared pause cell from this 30, as the check below
        // shows.
        port.interFrameDelay = 30;
        port.master = openPortMaster(port);
        QVERIFY(port.master);
        // Holds the same cell the workers hold, so the checks below see what a running worker
        // would read on its next pass.
        const std::shared_ptr<std::atomic<int>> workerCell = port.master->pause;
        QCOMPARE(workerCell->load(), 30);
        ComPortInfoZemko page(nullptr);
        // Loaded with settings disabled, yet Btn_Setting still applies the pause.
        emit page.sigConfigChanged(name, false);
        field<QLineEdit>(&page, "lineEdit_RatioPack")->setText("75");
        click(&page, "Btn_Setting");
        // The open master's cell changes in place, without reopening the line, and the record
        // follows it.
        QCOMPARE(workerCell->load(), 75);
        QCOMPARE(g_netSerialPortMap[name].interFrameDelay, quint16(75));
    }

    void praluSettingIsOffered()
    {
        g_comPortMap["COM3"].portName = "COM3";
        ComPortInfo page(nullptr);
        emit page.sigConfigChanged("COM3", true);
        // On the Pralu page the button is disabled but still carries a tooltip.
        QVERIFY(!field<QPushButton>(&page, "Btn_Setting")->isEnabled());
        QVERIFY(!field<QPushButton>(&page, "Btn_Setting")->toolTip().isEmpty());
    }

    void okStoresTheSettingsAndTimeout()
    {
        g_comPortMap["COM3"].portName = "COM3";
        ComPortInfo page(nullptr);
        emit page.sigConfigChanged("COM3", true);
        field<QComboBox>(&page, "comboBox_BaudRate")->setCurrentText("921600");
        field<QComboBox>(&page, "comboBox_DataBits")->setCurrentText("7");
        field<QComboBox>(&page, "comboBox_StopBits")->setCurrentText("2");
        field<QComboBox>(&page, "comboBox_Parity")->setCurrentIndex(1);
        field<QComboBox>(&page, "comboBox_Flowcorls")->setCurrentIndex(3);
        field<QLineEdit>(&page, "lineEdit_Timeout")->setText("1500");
        click(&page, "pushButton_ok");
        const SerialPortConfig& port = g_comPortMap["COM3"];
        // 921600 is baud index 17 in the port pages' table, and portBaudRate maps 17 back to
        // 921600.
        QCOMPARE(port.baudIndex, quint16(17));
        QCOMPARE(portBaudRate(port.baudIndex), 921600);
        QCOMPARE(port.dataBits, quint16(7));
        QCOMPARE(port.stopBits, quint16(2));
        QCOMPARE(port.parity, quint16(1));
        QCOMPARE(port.flowControl, quint16(3));
        QCOMPARE(port.timeout, quint16(1500));
        // A second page loads the stored index back as the same rate.
        ComPortInfo other(nullptr);
        emit other.sigConfigChanged("COM3", true);
        QCOMPARE(text(&other, "comboBox_BaudRate"), QString("921600"));
    }

    // The port pages offer more rates than the board table; none opens at 0.
    void aPortOpensAtTheRateItsPageStored()
    {
        ModbusPeer peer;
        QVERIFY(peer.startPtyPair());
        SerialPortConfig port;
        port.portName = peer.masterDevice();
        port.baudIndex = 17;
        const std::shared_ptr<WrapperLibModbus> master = openPortMaster(port);
        QVERIFY(master);
        QCOMPARE(master->baudRate, 921600);
        // Index 21 maps to no rate. Opening fails, and the failure row gives the rate as 0 after
        // the device name.
        port.baudIndex = 21;
        QVERIFY(!openPortMaster(port));
        QVERIFY(logRowTexts(g_logQueue.takeAll(), false).value(0).startsWith(peer.masterDevice() + " 0 串口打开失败，请关闭占用！"));
    }

    void oneAndAHalfStopBitsAreRefused_data()
    {
        loadsDefaults_data();
    }

    void oneAndAHalfStopBitsAreRefused()
    {
        QFETCH(bool, pralu);
        registryOf(pralu)["COM3"].portName = "COM3";
        auto page = makePage(pralu);
        emit page->sigConfigChanged("COM3", true);
        // 1.5 stop bits together with a baud change: OK refuses the whole change. Stop bits stay 1
        // and the baud index stays 3, and one open-failure row names 19200 and 1.5.
        field<QComboBox>(page.get(), "comboBox_StopBits")->setCurrentText("1.5");
        field<QComboBox>(page.get(), "comboBox_BaudRate")->setCurrentText("19200");
        click(page.get(), "pushButton_ok");
        QCOMPARE(registryOf(pralu)["COM3"].stopBits, quint16(1));
        QCOMPARE(registryOf(pralu)["COM3"].baudIndex, quint16(3));
        const QStringList rows = logRowTexts(g_logQueue.takeAll(), false);
        QCOMPARE(rows.size(), 1);
        QVERIFY2(rows[0].startsWith("COM3 19200 串口打开失败，请关闭占用！") && rows[0].contains("1.5"),
                 qPrintable(rows[0]));
        // A sweep with the refused setting does not start, and no master is opened.
        click(page.get(), "pushButton_search");
        QCOMPARE(text(page.get(), "pushButton_search"), QString("搜索"));
        QVERIFY(!registryOf(pralu)["COM3"].master);
    }

    void okIsRefusedWhileBoardsAreListed()
    {
        const QJsonObject boards{{"5", praluUnit(5)}};
        ModbusPeer peer;
        peer.setRefusingUnits(otherUnits(boards));
        QVERIFY(peer.start("rtu", boards));
        const QString name = peer.masterDevice();
        SerialPortConfig& port = g_comPortMap[name];
        port.portName = name;
        port.master = std::make_shared<WrapperLibModbus>();
        QCOMPARE(openPeerMaster(*port.master, peer, "rtu", SweepTimeoutMs), 0);
        // The listed board item lives on this stack frame. Its pointer is removed from the record
        // before the test returns, so cleanup never reaches it.
        QStandardItem board("地址: 005 (Pralu-0021)");
        port.boardItems["005_0021"] = &board;
        const std::shared_ptr<WrapperLibModbus> open = port.master;

        ComPortInfo page(nullptr);
        page.setSweepInterval(5);
        watchSweep(&page, true);
        // Loaded before the board was found: ok is still enabled.
        emit page.sigConfigChanged(name, true);
        field<QComboBox>(&page, "comboBox_BaudRate")->setCurrentText("19200");
        click(&page, "pushButton_ok");
        // OK is refused with a message while boardItems is not empty. The baud index and the open
        // master stay as they were.
        QCOMPARE(infoTexts, QStringList{"请先删除板卡！"});
        QCOMPARE(g_comPortMap[name].baudIndex, quint16(3));
        QCOMPARE(g_comPortMap[name].master, open);

        // A sweep on that port keeps the open line the panels use.
        click(&page, "pushButton_search");
        QCOMPARE(g_comPortMap[name].master, open);
        QTRY_VERIFY_WITH_TIMEOUT(found.contains(5), 10000);
        // Stop, then start again: the second sweep must reuse the port's thread and master, not
        // replace them.
        click(&page, "pushButton_search");
        SearchBoardCardThread* thread = g_comPortMap[name].searchThread;
        click(&page, "pushButton_search");
        QCOMPARE(g_comPortMap[name].searchThread, thread);
        QCOMPARE(g_comPortMap[name].master, open);
        const int before = found.size();
        QTRY_VERIFY_WITH_TIMEOUT(found.size() > before, 10000);
        // One find from each sweep, each counted once because of the watched set.
        QCOMPARE(found.count(5), 2);
        g_comPortMap[name].boardItems.clear();
    }

    // The time-out is the page's own setting, stored with the port.
    void praluSweepFindsEachBoardOnce()
    {
        const QJsonObject boards{{"1", praluUnit(1)}, {"5", praluUnit(5)}, {"17", praluUnit(17)}};
        ModbusPeer peer;
        peer.setRefusingUnits(otherUnits(boards));
        QVERIFY(peer.start("rtu", boards));
        const QString name = peer.masterDevice();
        g_comPortMap[name].portName = name;
        ComPortInfo page(nullptr);
        // A 1 ms tick keeps a 255-address sweep within the wait. The time-out typed below is
        // copied to the record when the search starts.
        page.setSweepInterval(1);
        watchSweep(&page, true);
        emit page.sigConfigChanged(name, true);
        field<QComboBox>(&page, "comboBox_BaudRate")->setCurrentText("115200");
        field<QLineEdit>(&page, "lineEdit_Timeout")->setText(QString::number(SweepTimeoutMs));
        click(&page, "pushButton_search");
        QCOMPARE(text(&page, "pushButton_search"), QString("停止"));
        QVERIFY(g_comPortMap[name].searchThread);
        QCOMPARE(g_comPortMap[name].timeout, quint16(SweepTimeoutMs));
        QTRY_COMPARE_WITH_TIMEOUT(text(&page, "pushButton_search"), QString("搜索"), 120000);
        QVERIFY(sweepServed(g_comPortMap[name].searchThread->readIdRequest, g_comPortMap[name].searchThread));
        // After a full sweep, the current field and the progress bar are reset.
        QCOMPARE(text(&page, "lineEdit_current"), QString("1"));
        QCOMPARE(field<QProgressBar>(&page, "progressBar")->value(), 0);
        // Every address from 1 to 255 was asked once, in order; the marker went to unit 1.
        QCOMPARE(unitsAsked(peer, true, name, 1), addressRange(1, 255));
        // Reports may lag behind the button, so found is waited for. Boards come in address order.
        QTRY_COMPARE(found, (QList<int>{1, 5, 17}));
    }

    void clickingAPortStopsTheSweepAndKeepsTheLine()
    {
        ModbusPeer peer;
        QVERIFY(peer.start("rtu", {{"1", praluUnit(1)}}));
        const QString name = peer.masterDevice();
        g_comPortMap[name].portName = name;
        g_comPortMap["COM9"].portName = "COM9";
        ComPortInfo page(nullptr);
        page.setSweepInterval(50);
        emit page.sigConfigChanged(name, true);
        click(&page, "pushButton_search");
        // Waits until the sweep has moved past address 2 before another port is loaded.
        QTRY_VERIFY(text(&page, "lineEdit_current").toInt() > 2);
        // Loading another port stops the sweep but leaves the first port's thread and open master
        // in its record.
        emit page.sigConfigChanged("COM9", true);
        QVERIFY(!page.isSearching());
        QVERIFY(g_comPortMap[name].searchThread);
        QVERIFY(g_comPortMap[name].master);
    }

    void zemkoSweepStartsAtTheTypedAddress_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("first");
        QTest::addColumn<QList<int>>("boards");
        QTest::newRow("190") << "190" << 190 << QList<int>{200, 250, 255};
        // A typed start above 255 is clamped, so only 255 is asked, once.
        QTest::newRow("300 asks 255 once") << "300" << 255 << QList<int>{255};
    }

    // The sweep ends once the last address has been answered.
    void zemkoSweepStartsAtTheTypedAddress()
    {
        QFETCH(QString, typed);
        QFETCH(int, first);
        QFETCH(QList<int>, boards);
        const QJsonObject units{{"200", zemkoUnit("Zemko-41")}, {"250", zemkoUnit("Zemko-52")},
                                {"255", zemkoUnit("Zemko-63  ")}};
        ModbusPeer peer;
        peer.setRefusingUnits(otherUnits(units));
        QVERIFY(peer.start("rtu", units));
        const QString name = peer.masterDevice();
        g_netSerialPortMap[name].portName = name;
        g_netSerialPortMap[name].timeout = SweepTimeoutMs;
        ComPortInfoZemko page(nullptr);
        page.setSweepInterval(1);
        watchSweep(&page, false);
        emit page.sigConfigChanged(name, true);
        field<QComboBox>(&page, "comboBox_BaudRate")->setCurrentText("115200");
        field<QLineEdit>(&page, "lineEdit_start")->setText(typed);
        click(&page, "pushButton_search");
        QTRY_COMPARE_WITH_TIMEOUT(text(&page, "pushButton_search"), QString("搜索"), 120000);
        QVERIFY(sweepServed(g_netSerialPortMap[name].searchThread->readNameRequest,
                            g_netSerialPortMap[name].searchThread));
        // At the end, the current field shows 255 and the progress bar 254, and the typed start is
        // kept.
        QCOMPARE(text(&page, "lineEdit_current"), QString("255"));
        QCOMPARE(field<QProgressBar>(&page, "progressBar")->value(), 254);
        QCOMPARE(text(&page, "lineEdit_start"), typed);
        // Units from `first` to 255 were each asked once; the marker went to 255.
        QCOMPARE(unitsAsked(peer, false, name, 255), addressRange(first, 255));
        QTRY_COMPARE(found, boards);
    }

    // The sweep is done once the last address has been answered or has timed
    // out: while its request is still on the wire, the page goes on sweeping.
    void lastAddressOnTheWireKeepsTheSweepGoing()
    {
        const QJsonObject units{{"255", zemkoUnit("Zemko-41")}};
        ModbusPeer peer;
        peer.setRefusingUnits(otherUnits(units));
        // Only unit 255 carries the silence fault, so only the last address waits out the 3000 ms
        // time-out.
        QVERIFY(peer.start("rtu", units, QJsonArray{QJsonObject{{"kind", "silence"}, {"unit", 255}}}));
        ComPortInfoZemko page(nullptr);
        startZemkoSweep(page, peer, 3000, 1, "253");
        QTRY_VERIFY_WITH_TIMEOUT(unitsOf(peer.requests()).contains(255), 60000);
        const SearchBoardCardThread* thread = g_netSerialPortMap[peer.masterDevice()].searchThread;
        // Every event the page handles while the reply's time-out runs
        // leaves it sweeping.
        QDeadlineTimer deadline(60000);
        // Polls while the thread still serves the last read. Each pass handles events for up to
        // 100 ms and checks that the button still reads 停止.
        while (thread->serving && !deadline.hasExpired()) {
            QCOMPARE(text(&page, "pushButton_search"), QString("停止"));
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        }
        // If the 60 s deadline ran out first, this fails instead of checking the button too early.
        QVERIFY(!thread->serving);
        QTRY_COMPARE(text(&page, "pushButton_search"), QString("搜索"));
    }

    void zemkoStartOutsideTheRangeStartsAtOne_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("abc") << "abc";
        QTest::newRow("0") << "0";
    }

    void zemkoStartOutsideTheRangeStartsAtOne()
    {
        QFETCH(QString, typed);
        ModbusPeer peer;
        QVERIFY(peer.start("rtu", {{"1", zemkoUnit("Zemko-41")}}));
        ComPortInfoZemko page(nullptr);
        watchSweep(&page, false);
        // Both abc and 0 sweep from 1, where the only board is found.
        startZemkoSweep(page, peer, SweepTimeoutMs, 20, typed);
        QTRY_COMPARE(found, QList<int>{1});
        // Stops the sweep before cleanup closes the port.
        click(&page, "pushButton_search");
    }

    // A query slower than the tick is not replaced before it was served.
    void everyAddressIsAskedOnce()
    {
        QJsonObject units;
        QList<int> range;
        for (int unit = 250; unit <= 255; ++unit) {
            // Six units, 250 to 255, each named "X"; the silence fault below names no unit or
            // address.
            units[QString::number(unit)] = zemkoUnit("X");
            range << unit;
        }
        ModbusPeer peer;
        QVERIFY(peer.start("rtu", units, QJsonArray{QJsonObject{{"kind", "silence"}}}));
        ComPortInfoZemko page(nullptr);
        // A 300 ms time-out against a 100 ms tick: each query outlives several ticks, which must
        // neither send it again nor skip ahead.
        startZemkoSweep(page, peer, 300, 100, "250");
        QTRY_COMPARE_WITH_TIMEOUT(text(&page, "pushButton_search"), QString("搜索"), 60000);
        // The faults are cleared before the marker read to 250, which the log sync waits on.
        QVERIFY(peer.setFaults({}));
        QCOMPARE(unitsAsked(peer, false, peer.masterDevice(), 250), range);
    }

    void aLineLetGoOpensOnceItsThreadIsDone_data()
    {
        QTest::addColumn<QString>("letGo");
        QTest::newRow("停止 then 搜索") << "pushButton_search";
        QTest::newRow("确定 then 搜索") << "pushButton_ok";
    }

    // The retired search thread of a silent line still waits out its read,
    // holding the line: a new sweep at once used to fail as if another
    // process held the port. It starts once that read is over, and the
    // window never waits for it.
    void aLineLetGoOpensOnceItsThreadIsDone()
    {
        QFETCH(QString, letGo);
        ModbusPeer peer;
        QVERIFY(peer.start("rtu", {{"1", zemkoUnit("Zemko-41")}}, QJsonArray{QJsonObject{{"kind", "silence"}}}));
        ComPortInfoZemko page(nullptr);
        startZemkoSweep(page, peer, SweepTimeoutMs, 1, "1");
        // The first request is on the wire, and the silent peer keeps the thread serving it.
        QTRY_COMPARE_WITH_TIMEOUT(peer.requests().size(), 1, 10000);
        const SearchBoardCardThread* first = g_netSerialPortMap[peer.masterDevice()].searchThread;
        QVERIFY(first->serving);

        GuiProbe probe;
        // Stopping the sweep or pressing OK lets the line go while the first thread still waits
        // out its read. The search right after must show 停止 at once, without waiting for that
        // read.
        click(&page, qPrintable(letGo));
        click(&page, "pushButton_search");
        QCOMPARE(text(&page, "pushButton_search"), QString("停止"));
        // Waited for in the event loop: QTest's waits sleep outside it,
        // which the probe would count against the window.
        waitInEventLoop([&] { return peer.requests().size() == 2; }, 2 * SweepTimeoutMs);
        QCOMPARE(peer.requests().size(), 2);
        QCOMPARE(unitsOf(peer.requests()), (QList<int>{1, 1}));
        qInfo() << "sweep started again: GUI thread blocked at most" << probe.longestBlockedMs() << "ms";
        // GuiProbe measured the longest time the window was blocked during the restart, which must
        // stay under the bound.
        QVERIFY2(probe.longestBlockedMs() < GuiProbe::boundMs(100), qPrintable(QString::number(probe.longestBlockedMs())));
        // No open-failure row was logged.
        QCOMPARE(logRowTexts(g_logQueue.takeAll(), false), QStringList());
        QCOMPARE(text(&page, "pushButton_search"), QString("停止"));
        // Stops the second sweep before cleanup.
        click(&page, "pushButton_search");
    }

    void aLineClosedWhileItOpens_data()
    {
        QTest::addColumn<bool>("searchAgain");
        QTest::newRow("left closed") << false;
        QTest::newRow("搜索 again at once") << true;
    }

    // "关闭连接" while the sweep waits to open the line that the retired
    // thread's read still holds. The closed open hands nothing over once that
    // read is over: the line stays closed and no sweep starts on it. A sweep
    // started again at once opens it after that, without a failure.
    void aLineClosedWhileItOpens()
    {
        QFETCH(bool, searchAgain);
        ModbusPeer peer;
        QVERIFY(peer.start("rtu", {{"1", zemkoUnit("Zemko-41")}}, QJsonArray{QJsonObject{{"kind", "silence"}}}));
        const QString name = peer.masterDevice();
        ComPortInfoZemko page(nullptr);
        startZemkoSweep(page, peer, SweepTimeoutMs, 1, "1");
        QTRY_COMPARE_WITH_TIMEOUT(peer.requests().size(), 1, 10000);
        // Stop, then start again: the new sweep waits to open the line that the retired thread's
        // read still holds.
        click(&page, "pushButton_search");
        click(&page, "pushButton_search");
        QVERIFY(portLineOpening(g_netSerialPortMap, name));
        // Closing the port is reported as Deleted while its open is still pending.
        QCOMPARE(ConnectionDeletion::closeSerialPort(SerialSide::NetSerial, name), ConnectionDeletion::Outcome::Deleted);
        if (searchAgain) {
            click(&page, "pushButton_search");
            click(&page, "pushButton_search");
            QCOMPARE(text(&page, "pushButton_search"), QString("停止"));
            // The restarted sweep sends its first request once the held read is over.
            QTRY_COMPARE_WITH_TIMEOUT(peer.requests().size(), 2, 2 * SweepTimeoutMs);
        } else {
            // The held read is over and the open done with.
            QTRY_VERIFY_WITH_TIMEOUT(!portLineOpening(g_netSerialPortMap, name), 2 * SweepTimeoutMs);
            QVERIFY(!g_netSerialPortMap[name].master);
            QVERIFY(!g_netSerialPortMap[name].searchThread);
            QTRY_COMPARE(text(&page, "pushButton_search"), QString("搜索"));
            // Only the first request ever reached the peer.
            QCOMPARE(peer.requests().size(), 1);
        }
        QCOMPARE(logRowTexts(g_logQueue.takeAll(), false), QStringList());
        if (searchAgain)
            click(&page, "pushButton_search");
    }

    void aPortHeldElsewhereIsReported()
    {
        ModbusPeer peer;
        QVERIFY(peer.startPtyPair());
        WrapperLibModbus other;
        // A second master opened on the same device holds it, so the page's own open fails.
        QCOMPARE(openPeerMaster(other, peer, "rtu"), 0);
        const QString name = peer.masterDevice();
        g_comPortMap[name].portName = name;
        ComPortInfo page(nullptr);
        emit page.sigConfigChanged(name, true);
        click(&page, "pushButton_search");
        QCOMPARE(text(&page, "pushButton_search"), QString("搜索"));
        QVERIFY(!g_comPortMap[name].master);
        QVERIFY(!g_comPortMap[name].searchThread);
        const QStringList rows = logRowTexts(g_logQueue.takeAll(), false);
        QCOMPARE(rows.size(), 1);
        // One row holding the device, the default rate 9600 and the failure text, with "held" in
        // its detail.
        QVERIFY2(rows[0].startsWith(name + " 9600 串口打开失败，请关闭占用！ (") && rows[0].contains("held"),
                 qPrintable(rows[0]));
    }

    void followsItsPort()
    {
        ModbusPeer peer;
        QVERIFY(peer.start("rtu", {{"1", praluUnit(1)}}));
        const QString name = peer.masterDevice();
        g_comPortMap[name].portName = name;
        ComPortInfo page(nullptr);
        page.setSweepInterval(20);
        emit page.sigConfigChanged(name, true);
        click(&page, "pushButton_search");
        QCOMPARE(text(&page, "pushButton_search"), QString("停止"));
        // Closing the port under the running sweep turns the button back to 搜索.
        closePort(true, name);
        QTRY_COMPARE(text(&page, "pushButton_search"), QString("搜索"));
        // Removing the record makes the page unload the port without adding the record back.
        g_comPortMap.remove(name);
        QTRY_COMPARE(page.loadedPort(), QString());
        QCOMPARE(text(&page, "lineEdit_PortNum"), QString());
        QVERIFY(!field<QPushButton>(&page, "pushButton_search")->isEnabled());
        QVERIFY(!g_comPortMap.contains(name));
    }
};

QTEST_MAIN(TestComPortPages)
#include "tst_comportpages.moc"
