/*
 * Tests that the main window keeps its serial trees and the global port records in step with ports
 * as they are plugged and unplugged. Other tests cover board sweeps, boards entered on the direct
 * serial page, deletion, unplugging and quitting, each against a simulated Modbus peer attached to
 * a plugged port. Every test builds its own window after arranging ports, and it finds tree rows,
 * pages and buttons by object name or text. Per-test state lives in `g_comPortMap`,
 * `g_netSerialPortMap`, `g_logQueue` and the registries. `init` resets that state and `cleanup`
 * clears it, and `initTestCase` replaces every dialog run with a recorder that rejects it.
 */
#include "app/globals.h"
#include "app/uihelper.h"
#include "comm/registries.h"
#include "comm/searchboardcardthread.h"
#include "comm/wrapperlibmodbus.h"
#include "mainwindow/connectiondeletion.h"
#include "mainwindow/frmmain.h"
#include "platform/serialportenumerator.h"
#include "eventloopwait.h"
#include "fakemodule.h"
#include "guiprobe.h"
#include "logrows.h"
#include "modbuspeer.h"
#include "portplugger.h"
#include "pralupeer.h"
#include "serial/commoduleinfo.h"
#include "serial/comportinfo.h"
#include "serial/comportinfozemko.h"
#include "serial/portopening.h"
#include "serial/staticcomconnform.h"
#include "testpanel.h"
#include "treetesting.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

#include <memory>

using namespace TreeTesting;

namespace {

// Builds one simulated unit whose holding registers from 2000 carry the name's Latin-1 bytes, two
// per register with the high byte first, and whose registers from 0 hold 7 and 8.
QJsonObject zemkoUnit(const QString& name)
{
    QJsonArray regs;
    const QByteArray bytes = name.toLatin1();
    // An odd-length name pads its last low byte with zero: " Zemko-52  " has 11 bytes and gives 6
    // registers, the last holding only the final space in its high byte.
    for (int i = 0; i < bytes.size(); i += 2)
        regs.append((quint8(bytes[i]) << 8) | (i + 1 < bytes.size() ? quint8(bytes[i + 1]) : 0));
    // Shape the peer reads: register kind, then start address as a string key, then the values
    // from there on.
    return {{"holding", QJsonObject{{"2000", regs}, {"0", QJsonArray{7, 8}}}}};
}

} // namespace

// Fixture shared by all tests; `window` is rebuilt inside each test by `openWindow`, and `window`
// and `ports` are both released in `cleanup`.
class TestSerialTrees : public QObject
{
    Q_OBJECT

    QStringList infoTexts;
    // Each dialog passed to the dialog runner, cast to `ComModuleInfo`; an entry is null when the
    // dialog was of another type.
    QList<ComModuleInfo*> dialogsRun;
    // Owns the virtual ports of the current test; created in `init` so the enumerator can be
    // pointed at its folder before any window exists.
    std::unique_ptr<PortPlugger> ports;
    std::unique_ptr<frmMain> window;

    // Tests plug ports before calling this to check listing at start-up, or after it to check
    // hot-plugging.
    void openWindow()
    {
        window = std::make_unique<frmMain>();
    }
    QTreeView* comTree() const { return window->findChild<QTreeView*>("COM"); }
    QTreeView* netTree() const { return window->findChild<QTreeView*>("NET"); }
    // The rows under "串口连接", indented below it.
    QStringList netSerialOutline() const
    {
        // Example: rows "串口连接", "  P", "    地址: 001 (X)", "TCP" give "P", "  地址: 001 (X)"; the
        // first row not indented by two spaces ends the section.
        const QStringList all = outline(netTree());
        // If the row is absent, `indexOf` gives -1 and the loop starts at the top, where rows are
        // not indented, so the result is empty.
        const int at = all.indexOf("串口连接");
        QStringList rows;
        for (int i = at + 1; i < all.size() && all[i].startsWith("  "); ++i)
            rows << all[i].mid(2);
        return rows;
    }
    template <typename T>
    T* page() const
    {
        // Returns the first child of that type, so each page type is expected once in the window.
        return window->findChild<T*>();
    }
    void clickPort(QTreeView* view, const QString& name)
    {
        const QModelIndex index = findText(view, name);
        // On failure this returns from the helper only; the test keeps running, with the failure
        // already recorded.
        QVERIFY(index.isValid());
        click(view, index);
    }
    // The sweep's time-out is one the simulator meets on a loaded machine:
    // the Pralu page's own setting, or the Zemko port's stored one. The lines
    // carry other devices at every other address, so it is never waited out.
    void sweep(ComPortPage* portPage, const QString& start = QString())
    {
        // Used for both page kinds; the peer refuses other addresses quickly, so the value only
        // needs to be generous.
        const int timeoutMs = 3000;
        // Sweep interval of 1 keeps a full address sweep short.
        portPage->setSweepInterval(1);
        portPage->findChild<QComboBox*>("comboBox_BaudRate")->setCurrentText("115200");
        // The Pralu page has a time-out field; the Zemko page has none, so its time-out is written
        // into the port's stored record instead.
        if (auto* timeout = portPage->findChild<QLineEdit*>("lineEdit_Timeout"))
            timeout->setText(QString::number(timeoutMs));
        else
            g_netSerialPortMap[portPage->loadedPort()].timeout = timeoutMs;
        if (!start.isEmpty())
            portPage->findChild<QLineEdit*>("lineEdit_start")->setText(start);
        // The button text returns to "搜索" only when the sweep ends, so waiting on it waits for the
        // whole sweep, up to two minutes.
        portPage->findChild<QPushButton*>("pushButton_search")->click();
        QTRY_COMPARE_WITH_TIMEOUT(portPage->findChild<QPushButton*>("pushButton_search")->text(), QString("搜索"),
                                  120000);
    }
    void connectBoard(const QString& port, const QString& board, const QString& id)
    {
        // The slot is called by name in the same thread, so it has run when this returns; the
        // check fails if no slot matches the name and argument types.
        QVERIFY(QMetaObject::invokeMethod(window.get(), "slotBoardCardConnect", Q_ARG(QString, port),
                                          Q_ARG(QString, board), Q_ARG(QString, id)));
    }
    static QStringList keysOf(const QString& port)
    {
        // Collects every registry line that mentions the port; an empty result shows nothing about
        // the port is left behind.
        QStringList keys;
        for (const QString& line : registryKeys())
            if (line.contains(port))
                keys << line;
        return keys;
    }

    // The window with a Zemko-52 simulator on port ttyV8, named in `port`.
    bool openWindowOnZemkoLine(ModbusPeer& peer, QString* port)
    {
        // Attaching is tried only if the peer started. Unit 1 answers as "Zemko-52", and the
        // window opens after attaching, so the port is listed at start-up.
        if (!peer.start("rtu", {{"1", zemkoUnit("Zemko-52")}}) || !ports->attach("ttyV8", peer.masterDevice()))
            return false;
        openWindow();
        *port = ports->portName("ttyV8");
        return true;
    }

private slots:
    void initTestCase()
    {
        // Hides real system ports so only the plugger's ports are enumerated and the expected
        // lists are exact.
        SerialPortEnumerator::setSystemPortsListed(false);
        collectInfoTexts(&infoTexts);
        // Every dialog is recorded and rejected at once instead of being shown modally, so no test
        // blocks on one.
        UiHelper::setDialogRunner([this](QDialog& dialog) {
            dialogsRun << qobject_cast<ComModuleInfo*>(&dialog);
            return int(QDialog::Rejected);
        });
        TestPanel::addRows();
    }

    void init()
    {
        infoTexts.clear();
        dialogsRun.clear();
        // Drains log rows left from earlier tests so each test counts only its own.
        g_logQueue.takeAll();
        ports = std::make_unique<PortPlugger>();
        SerialPortEnumerator::setExtraFolder(ports->folder());
    }

    void cleanup()
    {
        // The window goes before the plugger that provides its ports; registries are cleared after
        // both.
        window.reset();
        ports.reset();
        clearRegistries();
        SerialPortEnumerator::setExtraFolder(QString());
    }

    void portsPresentAtStartAreListedInNameOrder()
    {
        // Plugged out of order; the expected order is plain string order, so "ttyV10" sorts before
        // "ttyV2".
        for (const char* name : {"ttyV2", "ttyV10", "ttyV1"})
            QVERIFY(ports->plug(name));
        openWindow();
        const QStringList expected{ports->portName("ttyV1"), ports->portName("ttyV10"), ports->portName("ttyV2")};
        QCOMPARE(outline(comTree()), expected);
        QCOMPARE(netSerialOutline(), expected);
        // Both maps are keyed by port name and list their keys in the same order as the trees.
        QCOMPARE(g_comPortMap.keys(), expected);
        QCOMPARE(g_netSerialPortMap.keys(), expected);
        QCOMPARE(comTree()->model()->headerData(0, Qt::Horizontal).toString(), QString("主机"));
        QCOMPARE(window->findChild<QTreeView*>("treeView_blue")->model()->rowCount(), 0);
    }

    void plugAndUnplugKeepBothTreesInStep()
    {
        QVERIFY(ports->plug("ttyV1"));
        openWindow();
        // The name is known before plugging so the later checks can refer to it.
        const QString plugged = ports->portName("ttyV5");
        QVERIFY(ports->plug("ttyV5"));
        // Index 1, because "ttyV1" sorts first; `QTRY` waits for the window to notice the new
        // port.
        QTRY_COMPARE(outline(comTree()).value(1), plugged);
        QCOMPARE(netSerialOutline().value(1), plugged);
        const SerialPortConfig record = g_netSerialPortMap.value(plugged);
        QCOMPARE(record.portName, plugged);
        // A freshly plugged port gets these stored defaults: baud index 3, 200 ms time-out, 50 ms
        // inter-frame delay.
        QCOMPARE(record.baudIndex, quint16(3));
        QCOMPARE(record.timeout, quint16(200));
        QCOMPARE(record.interFrameDelay, quint16(50));

        // A port already known changes nothing.
        const SerialPortInfo known{plugged, plugged};
        // Reporting a port already present must not add a second row.
        QMetaObject::invokeMethod(window.get(), "slotOnComDeviceDiscovered", Q_ARG(SerialPortInfo, known));
        QCOMPARE(outline(comTree()).size(), 2);

        ports->unplug("ttyV5");
        QTRY_COMPARE(outline(comTree()), QStringList{ports->portName("ttyV1")});
        QCOMPARE(netSerialOutline(), QStringList{ports->portName("ttyV1")});
        QVERIFY(!g_comPortMap.contains(plugged));
        QVERIFY(!g_netSerialPortMap.contains(plugged));
    }

    void praluSweepListsBoardsAndOpensTheBoardDialog()
    {
        // Boards at units 1, 5 and 17; every other address is set to refuse, so the sweep gets
        // quick answers instead of waiting out time-outs.
        const QJsonObject boards{{"1", praluUnit(1)}, {"5", praluUnit(5)}, {"17", praluUnit(17)}};
        ModbusPeer peer;
        peer.setRefusingUnits(otherUnits(boards));
        QVERIFY(peer.start("rtu", boards));
        // The window is opened before attaching, so this port arrives through hot-plugging.
        openWindow();
        QVERIFY(ports->attach("ttyV3", peer.masterDevice()));
        const QString port = ports->portName("ttyV3");
        QTRY_VERIFY(findText(comTree(), port).isValid());
        clickPort(comTree(), port);
        auto* portPage = page<ComPortInfo>();
        QCOMPARE(portPage->loadedPort(), port);
        QVERIFY(portPage->findChild<QPushButton*>("pushButton_ok")->isEnabled());
        sweep(portPage);
        // Board rows are indented under their port, with a three-digit address and the board type.
        QTRY_COMPARE(outline(comTree()),
                     (QStringList{port, "  地址: 001 (Pralu-0021)", "  地址: 005 (Pralu-0021)", "  地址: 017 (Pralu-0021)"}));
        // Board keys combine the padded address and the type, for example "005_0021".
        QCOMPARE(g_comPortMap[port].boardItems.keys(), (QStringList{"001_0021", "005_0021", "017_0021"}));

        // With boards listed, the port's settings are locked.
        clickPort(comTree(), port);
        QVERIFY(!portPage->findChild<QPushButton*>("pushButton_ok")->isEnabled());

        const QModelIndex board = findText(comTree(), "地址: 005 (Pralu-0021)");
        // Two double-clicks on one board run the dialog twice; the check below requires the same
        // dialog object both times.
        emit comTree()->doubleClicked(board);
        emit comTree()->doubleClicked(board);
        QCOMPARE(dialogsRun.size(), 2);
        QVERIFY(dialogsRun[0] && dialogsRun[0] == dialogsRun[1]);
        QCOMPARE(dialogsRun[0]->findChild<QLineEdit*>("lineEdit_PortNum")->text(), port);
        // The address field shows the unit without padding: "5", not "005".
        QCOMPARE(dialogsRun[0]->findChild<QLineEdit*>("lineEdit_ModuleAddre")->text(), QString("5"));
        // A double-click on a port opens nothing.
        emit comTree()->doubleClicked(findText(comTree(), port));
        QCOMPARE(dialogsRun.size(), 2);
    }

    void zemkoSweepListsBoardsWithoutPrefix()
    {
        // Names padded with spaces appear trimmed in both rows and keys; the sweep starts at 190,
        // so nothing below it is asked.
        const QJsonObject boards{{"200", zemkoUnit("Zemko-41")}, {"250", zemkoUnit(" Zemko-52  ")}};
        ModbusPeer peer;
        peer.setRefusingUnits(otherUnits(boards));
        QVERIFY(peer.start("rtu", boards));
        QVERIFY(ports->attach("ttyV4", peer.masterDevice()));
        openWindow();
        const QString port = ports->portName("ttyV4");
        clickPort(netTree(), port);
        auto* portPage = page<ComPortInfoZemko>();
        QCOMPARE(portPage->loadedPort(), port);
        sweep(portPage, "190");
        QTRY_COMPARE(netSerialOutline(), (QStringList{port, "  地址: 200 (Zemko-41)", "  地址: 250 (Zemko-52)"}));
        QCOMPARE(g_netSerialPortMap[port].boardItems.keys(), (QStringList{"200_Zemko-41", "250_Zemko-52"}));
        // Zemko boards go only under the network tree's serial section; the serial tree shows the
        // port bare.
        QCOMPARE(outline(comTree()), QStringList{port});
    }

    // A report queued before its port went finds no port and makes no record.
    void aQueuedReportForAnUnpluggedPortIsDropped()
    {
        QVERIFY(ports->plug("ttyV7"));
        openWindow();
        const QString port = ports->portName("ttyV7");
        // Queued, so both reports wait in the event loop while the port is unplugged.
        QMetaObject::invokeMethod(window.get(), "slotOnComBoardCardDiscovered", Qt::QueuedConnection,
                                  Q_ARG(int, 3), Q_ARG(QString, "0021"), Q_ARG(QString, port));
        QMetaObject::invokeMethod(window.get(), "slotOnComBoardCardZemkoDiscovered", Qt::QueuedConnection,
                                  Q_ARG(int, 3), Q_ARG(QString, "Zemko-41"), Q_ARG(QString, port));
        ports->unplug("ttyV7");
        QTRY_VERIFY(outline(comTree()).isEmpty());
        // Flushes any queued report not yet run by the `QTRY` wait, so the registry check sees its
        // result.
        QCoreApplication::processEvents();
        QCOMPARE(keysOf(port), QStringList{});
        // Plugging the port back shows it without any board from the dropped reports.
        QVERIFY(ports->plug("ttyV7"));
        QTRY_COMPARE(outline(comTree()), QStringList{port});
        QCOMPARE(netSerialOutline(), QStringList{port});
    }

    void theDirectSerialPageEntersBoards()
    {
        ModbusPeer peer;
        QString port;
        QVERIFY(openWindowOnZemkoLine(peer, &port));
        auto* direct = page<StaticComConnForm>();
        auto* connectButton = direct->findChild<QPushButton*>("pushButton_connect");

        // No port clicked yet: the page shows, unloaded.
        clickPort(netTree(), "串口连接");
        auto* stack = window->findChild<QStackedWidget*>("stackedWidget_net");
        QCOMPARE(stack->currentWidget(), direct);
        // With no port clicked the page has nothing loaded, so connecting is disabled.
        QVERIFY(!connectButton->isEnabled());

        // Clicking a port first loads that port into the direct page when its row is clicked.
        clickPort(netTree(), port);
        clickPort(netTree(), "串口连接");
        QCOMPARE(direct->loadedPort(), port);
        QCOMPARE(direct->findChild<QComboBox*>("comboBox_baud")->currentText(), QString("9600"));
        QVERIFY(connectButton->isEnabled());

        // A non-number, 0 and 256 are each refused: no row is added and no line is opened.
        for (const char* bad : {"abc", "0", "256"}) {
            direct->findChild<QLineEdit*>("lineEdit_addr")->setText(bad);
            connectButton->click();
        }
        QCOMPARE(netSerialOutline(), QStringList{port});
        QVERIFY(!g_netSerialPortMap[port].master);

        // 1.5 stop bits cannot be stored: refused with the reason, nothing entered.
        g_logQueue.takeAll();
        direct->findChild<QLineEdit*>("lineEdit_addr")->setText("1");
        direct->findChild<QComboBox*>("comboBox_stop_bit")->setCurrentText("1.5");
        connectButton->click();
        QCOMPARE(netSerialOutline(), QStringList{port});
        // The stored stop bits stay 1, because the refused entry wrote nothing.
        QCOMPARE(g_netSerialPortMap[port].stopBits, quint16(1));
        QVERIFY(logRowTexts(g_logQueue.takeAll(), false).value(0).contains("串口打开失败，请关闭占用！ (1.5 stop bits"));
        direct->findChild<QComboBox*>("comboBox_stop_bit")->setCurrentText("1");

        // "001" is accepted as address 1.
        direct->findChild<QLineEdit*>("lineEdit_addr")->setText("001");
        direct->findChild<QLineEdit*>("lineEdit_timeout")->setText("1500");
        connectButton->click();
        QCOMPARE(netSerialOutline(), (QStringList{port, "  地址: 001 (Zemko-52)"}));
        const std::shared_ptr<WrapperLibModbus> master = g_netSerialPortMap[port].master;
        QVERIFY(master);
        QCOMPARE(g_netSerialPortMap[port].timeout, quint16(1500));
        // 1500 ms is kept on the record and set on the libmodbus context as 1 s plus 500000 µs.
        uint32_t sec = 0, usec = 0;
        modbus_get_response_timeout(master->ctx.get(), &sec, &usec);
        QCOMPARE(sec, 1u);
        QCOMPARE(usec, 500000u);

        infoTexts.clear();
        // Same address and type again: refused as existing, yet the record takes baud index 4,
        // while the open line stays at 9600, as checked below.
        direct->findChild<QComboBox*>("comboBox_baud")->setCurrentText("19200");
        direct->findChild<QLineEdit*>("lineEdit_addr")->setText("1");
        connectButton->click();
        QCOMPARE(infoTexts, QStringList{"板卡已经存在！"});
        QCOMPARE(g_netSerialPortMap[port].baudIndex, quint16(4));

        // A second board uses the open line unchanged.
        direct->findChild<QComboBox*>("comboBox_boardtype")->setCurrentText("Zemko-41");
        connectButton->click();
        QCOMPARE(netSerialOutline(), (QStringList{port, "  地址: 001 (Zemko-52)", "  地址: 001 (Zemko-41)"}));
        QCOMPARE(g_netSerialPortMap[port].master, master);
        QCOMPARE(master->baudRate, 9600);

        // The port gone, the page unloads.
        peer.endSocat();
        ports->detach("ttyV8");
        QTRY_VERIFY(netSerialOutline().isEmpty());
        clickPort(netTree(), "串口连接");
        QVERIFY(!connectButton->isEnabled());
    }

    // 921600, set on the port page, is not offered here: shown as no entry and kept.
    void theDirectSerialPageKeepsAFasterRate()
    {
        ModbusPeer peer;
        QString port;
        QVERIFY(openWindowOnZemkoLine(peer, &port));
        auto* direct = page<StaticComConnForm>();
        // Stores an index the page's baud list does not offer, so the combo box shows no entry.
        g_netSerialPortMap[port].baudIndex = quint16(portBaudRateTexts().indexOf("921600"));
        clickPort(netTree(), port);
        clickPort(netTree(), "串口连接");
        QCOMPARE(direct->findChild<QComboBox*>("comboBox_baud")->currentIndex(), -1);
        direct->findChild<QLineEdit*>("lineEdit_addr")->setText("1");
        direct->findChild<QPushButton*>("pushButton_connect")->click();
        QCOMPARE(netSerialOutline(), (QStringList{port, "  地址: 001 (Zemko-52)"}));
        // Connecting from that blank entry keeps 921600 on the record and opens the line at that
        // rate.
        QCOMPARE(portBaudRate(g_netSerialPortMap[port].baudIndex), 921600);
        QCOMPARE(g_netSerialPortMap[port].master->baudRate, 921600);
    }

    void aPortNotListedTakesNoBoard()
    {
        openWindow();
        // A port the window never listed gets no record, and one log row reports the failure.
        connectBoard("COM99", "Probe-1", "1");
        QVERIFY(!g_netSerialPortMap.contains("COM99"));
        QCOMPARE(logRowTexts(g_logQueue.takeAll(), false).size(), 1);
    }

    void aLineThatWillNotOpenAddsNothing()
    {
        ModbusPeer peer;
        QVERIFY(peer.startPtyPair());
        // This master opens the peer's line first, so the window's own open attempt fails.
        WrapperLibModbus other;
        QCOMPARE(openPeerMaster(other, peer, "rtu"), 0);
        QVERIFY(ports->attach("ttyV9", peer.masterDevice()));
        openWindow();
        const QString port = ports->portName("ttyV9");
        connectBoard(port, "Probe-1", "2");
        QCOMPARE(netSerialOutline(), QStringList{port});
        QVERIFY(!g_netSerialPortMap[port].master);
        const QStringList rows = logRowTexts(g_logQueue.takeAll(), false);
        QCOMPARE(rows.size(), 1);
        // The failure row starts with the port, the default 9600 baud and the failure text.
        QVERIFY2(rows[0].startsWith(port + " 9600 串口打开失败，请关闭占用！"), qPrintable(rows[0]));
    }

    void aBoardEnteredAgainWhileTheRetiredSweepEnds_data()
    {
        // One run enters the board once; the other enters it twice before its line can open.
        QTest::addColumn<int>("entries");
        QTest::newRow("entered once") << 1;
        QTest::newRow("entered twice while its line opens") << 2;
    }

    // The port's last board is deleted while its sweep waits out a read on a
    // silent address, and the board is entered again at once on the direct
    // page: its row used to be refused as held by another process; it
    // follows once that read is over, and the window never waits for it.
    // Entered twice meanwhile, it gets one row, and the second entry is told
    // the board exists.
    void aBoardEnteredAgainWhileTheRetiredSweepEnds()
    {
        QFETCH(int, entries);
        const int timeoutMs = 3000;
        ModbusPeer peer;
        // Unit 200 is set silent, so a request to it is answered only by the full time-out.
        QVERIFY(peer.start("rtu", {{"1", zemkoUnit("Probe-1")}, {"200", zemkoUnit("Probe-2")}},
                           QJsonArray{QJsonObject{{"kind", "silence"}, {"unit", 200}}}));
        QVERIFY(ports->attach("ttyV7", peer.masterDevice()));
        openWindow();
        const QString port = ports->portName("ttyV7");
        g_netSerialPortMap[port].timeout = timeoutMs;
        connectBoard(port, "Probe-1", "1");
        clickPort(netTree(), port);
        auto* portPage = page<ComPortInfoZemko>();
        portPage->setSweepInterval(1);
        // Starting at 200 makes the sweep's first request go to the silent unit.
        portPage->findChild<QLineEdit*>("lineEdit_start")->setText("200");
        portPage->findChild<QPushButton*>("pushButton_search")->click();
        // Waits until the peer has seen a request for unit 200, so the sweep is inside the silent
        // read before anything is deleted.
        QTRY_VERIFY_WITH_TIMEOUT(unitsOf(peer.requests()).contains(200), 10000);
        QVERIFY(g_netSerialPortMap[port].searchThread->serving);
        g_logQueue.takeAll();

        // Measures how long the GUI thread is blocked from here on.
        GuiProbe probe;
        QCOMPARE(ConnectionDeletion::deleteSerialBoard(SerialSide::NetSerial, port, serialBoardKey(1, "Probe-1")),
                 ConnectionDeletion::Outcome::Deleted);
        for (int entry = 0; entry < entries; ++entry)
            connectBoard(port, "Probe-1", "1");
        // No message yet: a second entry's duplicate notice comes only once the held line is free
        // and the first entry is in.
        QVERIFY(infoTexts.isEmpty());
        // Waited for in the event loop: QTest's waits sleep outside it,
        // which the probe would count against the window.
        const QStringList listed{port, "  地址: 001 (Probe-1)"};
        // Up to twice the time-out, 6000 ms, which covers the rest of the silent read.
        waitInEventLoop([&] { return netSerialOutline() == listed; }, 2 * timeoutMs);
        QCOMPARE(netSerialOutline(), listed);
        QCOMPARE(infoTexts, entries == 1 ? QStringList() : QStringList{"板卡已经存在！"});
        qInfo() << "board entered again: GUI thread blocked at most" << probe.longestBlockedMs() << "ms";
        // `boundMs` turns the 100 ms bound into the limit actually checked.
        QVERIFY2(probe.longestBlockedMs() < GuiProbe::boundMs(100), qPrintable(QString::number(probe.longestBlockedMs())));
        // No log rows, so no entry was refused as a failed open.
        QCOMPARE(logRowTexts(g_logQueue.takeAll(), false), QStringList());
        QVERIFY(g_netSerialPortMap[port].master);
    }

    // Unplugged while a panel polls: the panel, its worker, the line and the
    // records go as if deleted, and the port comes back bare.
    void unplugEndsThePortsUsers()
    {
        // Held by pointer so a new peer can take the same port name after unplugging.
        auto peer = std::make_unique<ModbusPeer>();
        QVERIFY(peer->start("rtu", {{"1", zemkoUnit("Probe-1")}}));
        QVERIFY(ports->attach("ttyV6", peer->masterDevice()));
        openWindow();
        const QString port = ports->portName("ttyV6");
        connectBoard(port, "Probe-1", "1");
        // Clicking the board opens a `TestPanel`, whose worker starts one polling loop.
        clickPort(netTree(), "地址: 001 (Probe-1)");
        QCOMPARE(TestPanel::alive, 1);
        QTRY_VERIFY(TestPanelWorker::liveLoops == 1);
        clickPort(netTree(), port);
        auto* portPage = page<ComPortInfoZemko>();
        QCOMPARE(portPage->loadedPort(), port);

        peer->endSocat();
        ports->detach("ttyV6");
        // Waits for the window to notice the detach; panel, worker loop and registry lines must
        // all be gone by then.
        QTRY_VERIFY(netSerialOutline().isEmpty());
        QCOMPARE(TestPanel::alive, 0);
        QCOMPARE(int(TestPanelWorker::liveLoops), 0);
        QCOMPARE(keysOf(port), QStringList{});
        // `QTRY`, because the port page unloads only after the unplug has been handled.
        QTRY_COMPARE(portPage->loadedPort(), QString());

        // Reattached under the same name, the port returns with no board and no open line.
        peer = std::make_unique<ModbusPeer>();
        QVERIFY(peer->start("rtu", {{"1", zemkoUnit("Probe-1")}}));
        QVERIFY(ports->attach("ttyV6", peer->masterDevice()));
        QTRY_COMPARE(netSerialOutline(), QStringList{port});
        QVERIFY(!g_netSerialPortMap[port].master);
    }

    // Both trees filled as a user would see them; with ORVANE_SCREENSHOTS set
    // to a folder, the window is saved there once per tree.
    void bothTreesShowPortsBoardsAndServers()
    {
        ModbusPeer tcp;
        QVERIFY(tcp.start("tcp", {{"1", zemkoUnit("Probe-1")}}));
        QVERIFY(ports->plug("ttyUSB0"));
        QVERIFY(ports->plug("ttyUSB1"));
        openWindow();
        // Shown, so column widths are fitted and the grab below has something to capture.
        window->show();
        const QString port = ports->portName("ttyUSB0");
        // Board reports are sent straight to the slots, filling the serial tree without a sweep.
        for (int unit : {1, 5, 17})
            QMetaObject::invokeMethod(window.get(), "slotOnComBoardCardDiscovered", Q_ARG(int, unit),
                                      Q_ARG(QString, "0021"), Q_ARG(QString, port));
        QMetaObject::invokeMethod(window.get(), "slotOnComBoardCardZemkoDiscovered", Q_ARG(int, 200),
                                  Q_ARG(QString, "Zemko-41"), Q_ARG(QString, port));
        QVERIFY(connectClientBoard(window.get(), tcp.host(), tcp.port(), "Zemko-63", "TCP Client"));
        // A loopback address not used by other servers, so the fake module's dial-in reaches this
        // server only.
        const QString serverAddress = uniqueLoopbackAddress();
        QMetaObject::invokeMethod(window.get(), "slotAddServer", Q_ARG(QString, "TCP Server"),
                                  Q_ARG(QString, serverAddress), Q_ARG(int, 12346));
        FakeModule module({"dialin", "--connect", serverAddress + ":12346", "--name", "Zemko-62", "--userid", "DTU7"});
        QVERIFY(module.start());
        QTRY_VERIFY(outline(netTree()).join("\n").contains("(Zemko-62)"));
        QCOMPARE(outline(comTree()), (QStringList{port, "  地址: 001 (Pralu-0021)", "  地址: 005 (Pralu-0021)",
                                                 "  地址: 017 (Pralu-0021)", ports->portName("ttyUSB1")}));
        QVERIFY(netSerialOutline().contains("  地址: 200 (Zemko-41)"));

        const QString folder = qEnvironmentVariable("ORVANE_SCREENSHOTS");
        auto* trees = window->findChild<QStackedWidget*>("stackedWidget_netTree");
        // Page 0 holds the serial tree and page 1 the network tree.
        for (int page : {0, 1}) {
            trees->setCurrentIndex(page);
            // Every text can be scrolled to: the column is fitted once the tree shows.
            QTreeView* view = page == 0 ? comTree() : netTree();
            // `sizeHintForColumn` is protected in `QTreeView`, so the call goes through the public
            // base declaration; the override still runs.
            QTRY_VERIFY(view->columnWidth(0) >= static_cast<QAbstractItemView*>(view)->sizeHintForColumn(0));
            const QPixmap shot = window->grab();
            QVERIFY(!shot.isNull());
            // Screenshots are saved only when the environment variable names a folder.
            if (!folder.isEmpty())
                QVERIFY(shot.save(QString("%1/trees-%2.png").arg(folder, page == 0 ? "serial" : "network")));
        }
    }

    void quittingEndsSweepsAndPanels()
    {
        ModbusPeer peer;
        QVERIFY(peer.start("rtu", {{"1", praluUnit(1)}}));
        QVERIFY(ports->attach("ttyV2", peer.masterDevice()));
        openWindow();
        const QString port = ports->portName("ttyV2");
        clickPort(comTree(), port);
        auto* portPage = page<ComPortInfo>();
        portPage->setSweepInterval(1);
        portPage->findChild<QPushButton*>("pushButton_search")->click();
        QTRY_VERIFY(findText(comTree(), "地址: 001 (Pralu-0021)").isValid());
        clickPort(comTree(), "地址: 001 (Pralu-0021)");
        QCOMPARE(TestPanel::alive, 1);
        // A `QPointer` becomes null once the thread object is deleted, which the last check relies
        // on.
        QPointer<SearchBoardCardThread> thread = g_comPortMap[port].searchThread;
        QVERIFY(thread && thread->isRunning());

        QToolButton* exit = nullptr;
        for (QToolButton* button : window->findChildren<QToolButton*>())
            if (button->text() == "退出系统")
                exit = button;
        QVERIFY(exit);
        // The quit ends the loop first and everything else once it has returned.
        QTimer::singleShot(0, exit, &QToolButton::click);
        QCOMPARE(qApp->exec(), 0);
        QCOMPARE(TestPanel::alive, 0);
        QCOMPARE(int(TestPanelWorker::liveLoops), 0);
        QVERIFY(!thread);
    }
};

// The moc output is included because the `Q_OBJECT` class is declared in this source file.
QTEST_MAIN(TestSerialTrees)
#include "tst_serialtrees.moc"
