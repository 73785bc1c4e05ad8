/*
 * Drives the ComModuleInfo dialog through its named widgets against a ModbusPeer simulator on an
 * RTU line. Each test first fills the global registries the way a sweep and a panel read would:
 * openPort fills g_comPortMap and readBoardInformation fills g_comBoardMap. It then loads a board
 * with sigConfigChanged(port, key), clicks Modify or Restart, and checks the rows the dialog
 * queued in g_logQueue and the requests the peer logged. Results that arrive later are awaited
 * with QTRY, so log rows are collected across retries until checked() drops them. cleanup deletes
 * the search threads before it releases the master and the peer.
 */
#include "app/globals.h"
#include "comm/registries.h"
#include "comm/searchboardcardthread.h"
#include "comm/wrapperlibmodbus.h"
#include "modbuspeer.h"
#include "pralupeer.h"
#include "serial/commoduleinfo.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// A time-out the simulator meets on a loaded machine.
constexpr int TimeoutMs = 2000;
// Read to close the batch of requests in the peer's log.
constexpr int MarkerAddress = 60000;

// Same board as praluUnit(unit), with "behaviour" set to "pralu21". The last test relies on such a
// board being found at the address it was modified to once it has been restarted.
QJsonObject restartingPralu(int unit)
{
    QJsonObject board = praluUnit(unit);
    board["behaviour"] = "pralu21";
    return board;
}

} // namespace

class TestComModuleInfo : public QObject
{
    Q_OBJECT

    std::unique_ptr<ModbusPeer> peer;
    // Shared with the port record in g_comPortMap, so the test syncs the peer's log over the same
    // open line the record holds.
    std::shared_ptr<WrapperLibModbus> master;
    QString port;

    // The port's line and search thread, as a sweep leaves them.
    void openPort(const QJsonObject& units, const QJsonArray& faults = {})
    {
        peer = std::make_unique<ModbusPeer>();
        QVERIFY(peer->start("rtu", units, faults));
        master = std::make_shared<WrapperLibModbus>();
        QCOMPARE(openPeerMaster(*master, *peer, "rtu", TimeoutMs), 0);
        port = peer->masterDevice();
        SerialPortConfig& record = g_comPortMap[port];
        record.portName = port;
        record.master = master;
        // Owned through a raw pointer in the record. cleanup deletes it and nulls the pointer
        // before the registries are cleared.
        record.searchThread = new SearchBoardCardThread;
        // Given the master's context and mutex and then started, so the record looks as it does
        // after a finished sweep.
        record.searchThread->setup(master->ctx, port, 1, master->mutex);
        record.searchThread->start();
    }
    static void readBoardInformation(const QString& portName, int unit, int baudIndex, int format)
    {
        // Fills the record a panel read leaves. The key is what serialBoardKey makes of unit and
        // model, so unit 5 lands under "005_0021", as the tests look it up. commRegs keeps the
        // unit at index 4, the baud index at 5 and the format at 6.
        SerialBoardInfo& board = g_comBoardMap[portName][serialBoardKey(unit, "0021")];
        board.commRegs = {0x0021, 0, 0, 0x0105, quint16(unit), quint16(baudIndex), quint16(format)};
        board.text1 = "0021";
        board.text2 = "V1.05";
    }
    template <typename T>
    static T* field(QWidget* dialog, const char* name)
    {
        return dialog->findChild<T*>(name);
    }
    // A combo gives its current text; any other name is read as a line edit.
    static QString text(QWidget* dialog, const char* name)
    {
        if (auto* combo = field<QComboBox>(dialog, name))
            return combo->currentText();
        return field<QLineEdit>(dialog, name)->text();
    }
    // Every request the peer saw, once a marker read sent to board 5 after
    // them showed in its log.
    QStringList requestsSeen()
    {
        // The marker is a read of MarkerAddress from unit 5, sent after all earlier requests. If
        // it never shows, the single "no marker" row makes the comparison fail with a readable
        // value.
        if (!peer->syncLog(*master, 5, MarkerAddress))
            return {"no marker"};
        QStringList out;
        for (const QJsonObject& r : peer->requests()) {
            // Skips every marker, this sync's and earlier ones, since the peer's log is not
            // cleared between calls.
            if (r["address"].toInt() == MarkerAddress)
                continue;
            // One row per request: unit, function code and address, then any written values. For
            // example, a function 16 write of 5, 4, 0 from address 132 to unit 5 reads "5 16 132 5
            // 4 0".
            QString line = QString("%1 %2 %3").arg(r["unit"].toInt()).arg(r["function"].toInt()).arg(r["address"].toInt());
            for (const QJsonValue& v : r["values"].toArray())
                line += " " + QString::number(v.toInt());
            out << line;
        }
        return out;
    }
    // The message rows so far; taken rows are kept until the next check.
    QStringList logged;
    QStringList logTexts()
    {
        // takeAll empties the queue, so rows taken by an earlier QTRY attempt would be lost if
        // they were not kept in logged. The first cell of each row is left out.
        for (const LogEntry& row : g_logQueue.takeAll())
            logged << row.cells.mid(1).join(" ");
        return logged;
    }
    void checked()
    {
        // Called after each log check, so the next check sees only rows queued since.
        logged.clear();
    }

private slots:
    void initTestCase()
    {
        fillBaudRateAndModelTables();
    }

    void init()
    {
        // Drops rows a previous test left in the global queue.
        g_logQueue.takeAll();
        checked();
    }

    void cleanup()
    {
        // The threads go first, while the master whose context and mutex they were given still
        // exists. The master is then released before the peer it talks to.
        for (SerialPortConfig& record : g_comPortMap) {
            delete record.searchThread;
            record.searchThread = nullptr;
        }
        g_comPortMap.clear();
        g_comBoardMap.clear();
        master.reset();
        peer.reset();
    }

    void fillsFromTheRecordsAndRefills()
    {
        g_comPortMap["COM3"].portName = "COM3";
        g_comPortMap["COM8"].portName = "COM8";
        readBoardInformation("COM3", 5, 7, 1);
        readBoardInformation("COM8", 12, 3, 2);
        // Only COM8's record is changed, so the second load must take the hardware version from
        // the record it is given.
        g_comBoardMap["COM8"]["012_0021"].text2 = "V2.00";
        ComModuleInfo dialog(nullptr);
        QCOMPARE(dialog.windowTitle(), QString("Form"));
        QCOMPARE(field<QComboBox>(&dialog, "comboBox_ModuleBaudRate")->count(), 11);
        emit dialog.sigConfigChanged("COM3", "005_0021");
        QCOMPARE(text(&dialog, "lineEdit_PortNum"), QString("COM3"));
        QCOMPARE(text(&dialog, "lineEdit_ModuleType"), QString("Pralu-0021"));
        QCOMPARE(text(&dialog, "lineEdit_HardWareVeri"), QString("V1.05"));
        QCOMPARE(text(&dialog, "lineEdit_ModuleAddre"), QString("5"));
        // Baud index 7 shows as 115200 and format 1 as 8E. COM8's index 3 and format 2 below give
        // 9600 and 8O.
        QCOMPARE(text(&dialog, "comboBox_ModuleBaudRate"), QString("115200"));
        QCOMPARE(text(&dialog, "comboBox_CommuFormat"), QString("8E"));
        QVERIFY(field<QLineEdit>(&dialog, "lineEdit_ModuleType")->isReadOnly());
        QVERIFY(!field<QLineEdit>(&dialog, "lineEdit_ModuleAddre")->isReadOnly());
        // Modify is offered because the board has a record in g_comBoardMap; Recovery stays
        // disabled.
        QVERIFY(field<QPushButton>(&dialog, "btn_Modify")->isEnabled());
        QVERIFY(!field<QPushButton>(&dialog, "btn_Recovery")->isEnabled());

        emit dialog.sigConfigChanged("COM8", "012_0021");
        QCOMPARE(text(&dialog, "lineEdit_PortNum"), QString("COM8"));
        QCOMPARE(text(&dialog, "lineEdit_HardWareVeri"), QString("V2.00"));
        QCOMPARE(text(&dialog, "lineEdit_ModuleAddre"), QString("12"));
        QCOMPARE(text(&dialog, "comboBox_ModuleBaudRate"), QString("9600"));
        QCOMPARE(text(&dialog, "comboBox_CommuFormat"), QString("8O"));
        // Only looked at: nothing was added to the registries.
        QCOMPARE(g_comBoardMap.size(), 2);
    }

    void cancelCloses()
    {
        ComModuleInfo dialog(nullptr);
        dialog.show();
        QSignalSpy rejected(&dialog, &QDialog::rejected);
        field<QPushButton>(&dialog, "btn_Cancel")->click();
        QCOMPARE(rejected.count(), 1);
        QVERIFY(!dialog.isVisible());
    }

    // A board the sweep found but no panel read has no settings image:
    // nothing may go to slave 0 or carry settings never read.
    void anUnreadBoardIsRestartedAtItsOwnAddress()
    {
        openPort({{"5", praluUnit(5)}});
        ComModuleInfo dialog(nullptr);
        emit dialog.sigConfigChanged(port, "005_0021");
        QCOMPARE(text(&dialog, "lineEdit_ModuleType"), QString("Pralu-0021"));
        QCOMPARE(text(&dialog, "lineEdit_ModuleAddre"), QString("5"));
        // With no record, the type and address come from the key alone, and the baud combo has no
        // selection (index -1).
        QCOMPARE(field<QComboBox>(&dialog, "comboBox_ModuleBaudRate")->currentIndex(), -1);
        QVERIFY(!field<QPushButton>(&dialog, "btn_Modify")->isEnabled());
        QVERIFY(g_comBoardMap.isEmpty());
        field<QPushButton>(&dialog, "btn_Restart")->click();
        QTRY_COMPARE(logTexts(), QStringList{"Pralu-0021 5 设置板卡重启成功"});
        checked();
        // A restart without a settings record is a single function 3 read at the board's own
        // address 5; nothing is written and nothing goes to slave 0.
        QCOMPARE(requestsSeen(), QStringList{"5 3 515"});

        // Once a record exists, the same dialog, reloaded, offers Modify.
        readBoardInformation(port, 5, 3, 0);
        emit dialog.sigConfigChanged(port, "005_0021");
        QVERIFY(field<QPushButton>(&dialog, "btn_Modify")->isEnabled());
        field<QComboBox>(&dialog, "comboBox_ModuleBaudRate")->setCurrentText("19200");
        field<QPushButton>(&dialog, "btn_Modify")->click();
        QTRY_COMPARE(logTexts(), QStringList{"Pralu-0021 5 设置板卡参数成功"});
        checked();
        // The peer's log still holds the earlier restart read. The function 16 write carries
        // address 5, baud index 4 for 19200 and format 0.
        QCOMPARE(requestsSeen(), (QStringList{"5 3 515", "5 16 132 5 4 0"}));
    }

    void aBadAddressIsRefused_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("0 is the broadcast") << "0";
        QTest::newRow("256") << "256";
        QTest::newRow("no number") << "abc";
    }

    void aBadAddressIsRefused()
    {
        QFETCH(QString, typed);
        openPort({{"5", praluUnit(5)}});
        readBoardInformation(port, 5, 3, 0);
        ComModuleInfo dialog(nullptr);
        emit dialog.sigConfigChanged(port, "005_0021");
        field<QLineEdit>(&dialog, "lineEdit_ModuleAddre")->setText(typed);
        field<QPushButton>(&dialog, "btn_Modify")->click();
        // The refusal comes at once, without a request, so the row is checked with a plain
        // QCOMPARE.
        QCOMPARE(logTexts(), QStringList{"Pralu-0021 5 设置板卡参数失败！"});
        checked();
        // The stored address stays 5 and the restart below still goes to 5. The peer saw only that
        // read, never a write.
        QCOMPARE(g_comBoardMap[port]["005_0021"].commRegs[4], quint16(5));
        field<QPushButton>(&dialog, "btn_Restart")->click();
        QTRY_COMPARE(logTexts(), QStringList{"Pralu-0021 5 设置板卡重启成功"});
        checked();
        QCOMPARE(requestsSeen(), QStringList{"5 3 515"});
    }

    void withoutASearchThreadNothingIsStored()
    {
        g_comPortMap["COM3"].portName = "COM3";
        readBoardInformation("COM3", 5, 3, 0);
        ComModuleInfo dialog(nullptr);
        emit dialog.sigConfigChanged("COM3", "005_0021");
        field<QLineEdit>(&dialog, "lineEdit_ModuleAddre")->setText("9");
        field<QPushButton>(&dialog, "btn_Modify")->click();
        field<QPushButton>(&dialog, "btn_Restart")->click();
        // Without a search thread, both actions fail at once, in click order, and the record is
        // left unchanged.
        QCOMPARE(logTexts(), (QStringList{"Pralu-0021 5 设置板卡参数失败！", "Pralu-0021 5 设置板卡重启失败！"}));
        checked();
        QCOMPARE(g_comBoardMap["COM3"]["005_0021"].commRegs[4], quint16(5));
    }

    void aSilentBoardFailsItsRestart()
    {
        // The silence fault is tied to address 515, the one a restart reads. No panel read is
        // filled in, so the restart is offered without a record.
        openPort({{"5", praluUnit(5)}}, QJsonArray{QJsonObject{{"kind", "silence"}, {"address", 515}}});
        ComModuleInfo dialog(nullptr);
        emit dialog.sigConfigChanged(port, "005_0021");
        field<QPushButton>(&dialog, "btn_Restart")->click();
        QTRY_COMPARE(logTexts(), QStringList{"Pralu-0021 5 设置板卡重启失败！"});
        checked();
    }

    void theFormatLockOnlyGreysTheCombo()
    {
        openPort({{"5", praluUnit(5)}});
        readBoardInformation(port, 5, 3, 0);
        ComModuleInfo dialog(nullptr);
        emit dialog.sigConfigChanged(port, "005_0021");
        // Format index 2 is chosen before the lock box is cleared, and greying the combo keeps
        // that choice.
        field<QComboBox>(&dialog, "comboBox_CommuFormat")->setCurrentIndex(2);
        field<QCheckBox>(&dialog, "checkBox_OkParity")->setChecked(false);
        QVERIFY(!field<QComboBox>(&dialog, "comboBox_CommuFormat")->isEnabled());
        field<QPushButton>(&dialog, "btn_Modify")->click();
        QTRY_COMPARE(logTexts(), QStringList{"Pralu-0021 5 设置板卡参数成功"});
        checked();
        // The write still carries format 2 from the greyed combo, after address 5 and baud index
        // 3.
        QCOMPARE(requestsSeen(), QStringList{"5 16 132 5 3 2"});
        field<QCheckBox>(&dialog, "checkBox_OkParity")->setChecked(true);
        QVERIFY(field<QComboBox>(&dialog, "comboBox_CommuFormat")->isEnabled());
    }

    void aModifiedAndRestartedBoardIsFoundAtItsNewAddress()
    {
        openPort({{"5", restartingPralu(5)}});
        readBoardInformation(port, 5, 3, 0);
        ComModuleInfo dialog(nullptr);
        emit dialog.sigConfigChanged(port, "005_0021");
        field<QLineEdit>(&dialog, "lineEdit_ModuleAddre")->setText("9");
        field<QPushButton>(&dialog, "btn_Modify")->click();
        QTRY_COMPARE(logTexts(), QStringList{"Pralu-0021 5 设置板卡参数成功"});
        checked();
        field<QPushButton>(&dialog, "btn_Restart")->click();
        QTRY_COMPARE(logTexts(), QStringList{"Pralu-0021 5 设置板卡重启成功"});
        checked();

        // The record's thread is still in place after the restart. Queries for both the old
        // address 5 and the new 9 are posted to it, and only 9 is reported, with model "0021".
        SearchBoardCardThread* thread = g_comPortMap[port].searchThread;
        QSignalSpy found(thread, &SearchBoardCardThread::sigFindBoardCard);
        for (int unit : {5, 9})
            emit thread->sigQuerySetup(port, unit, "", 1);
        QTRY_COMPARE(found.count(), 1);
        QCOMPARE(found.at(0).at(0).toInt(), 9);
        QCOMPARE(found.at(0).at(1).toString(), QString("0021"));
    }
};

QTEST_MAIN(TestComModuleInfo)
#include "tst_commoduleinfo.moc"
