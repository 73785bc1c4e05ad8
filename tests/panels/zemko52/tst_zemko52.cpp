/*
 * Drives the Zemko-52 logger panel against a simulated logger on an RTU line and checks what goes
 * over the wire, what the widgets show and what rows reach the log. Each test starts a LoggerLine
 * and opens the panel through it, which keeps the opening requests and log rows apart. The test
 * then presses buttons or picks combo items and compares the requests newRequests returns, the log
 * rows, and the message-box texts that init collects. Faults and register values are set on the
 * peer before or between steps, so one line can first answer and then go silent or refuse. Reads
 * and writes run as exchanges, and click and settle wait for them to end before anything is
 * compared.
 */
#include "app/uihelper.h"
#include "loggerline.h"
#include "mainwindow/panelopeners.h"
#include "panels/zemko52/zemko52codec.h"
#include "ui_zemko52.h"

#include <QDateTimeEdit>
#include <QLabel>
#include <QElapsedTimer>
#include <QProgressBar>
#include <QTabWidget>

namespace {

// These are the opening reads in the order they are sent; tests compare the whole list, so any
// change of order or count shows here. 67 to 179 in steps of 16 are the eight channel names. 1092
// to 1155 in steps of 9 are the eight conversion blocks, at 1092 + 9 * channel.
const QList<int> OpeningReads{2016, 2034, 2035, 2036, 2033, 1999, 0,   3014, 3017, 3019, 3002, 3004, 67,   83,  99,
                              115,  131,  147,  163,  179,  2,    1092, 1101, 1110, 1119, 1128, 1137, 1146, 1155};

QList<int> addresses(const QList<QJsonObject>& requests)
{
    QList<int> out;
    for (const QJsonObject& r : requests)
        out << r["address"].toInt();
    return out;
}

// The words a read at address served, from the opening requests.
QJsonArray served(const QList<QJsonObject>& requests, int address)
{
    // Only function-3 reads count, and the first read at the address wins. An empty array means
    // the address was never read.
    for (const QJsonObject& r : requests)
        if (r["function"].toInt() == 3 && r["address"].toInt() == address)
            return r["served"].toArray();
    return {};
}

void typeInto(QLineEdit* edit, const QString& text)
{
    // Selecting and deleting first makes the typed text replace the field. The key events reach
    // the edit as a user's typing would, unlike setText.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

} // namespace

// The logger panel's settings against the simulated logger on an RTU line.
class TestZemko52 : public QObject
{
    Q_OBJECT

    QStringList infoBoxes;

private slots:
    void init()
    {
        infoBoxes.clear();
        // Every message box is answered Yes without being shown, so confirmations go ahead, and
        // its text is kept for comparison.
        UiHelper::setModalRunners([this](QMessageBox& box) {
            infoBoxes << box.text();
            return int(QMessageBox::Yes);
        }, nullptr);
        // Without this, rows left by an earlier test would show up in this one's logRows.
        g_logQueue.takeAll();
    }

    // Puts the default runners back so no later test inherits the recorder.
    void cleanup() { UiHelper::setModalRunners(nullptr, nullptr); }

    void opensOnTheSettingsPageAndShowsTheLogger()
    {
        LoggerLine line;
        QVERIFY(line.start());
        auto panel = line.open();
        const QList<QJsonObject> reads = line.openingRequests;
        // Opening only reads: exactly this list, and not one write.
        QCOMPARE(addresses(reads), OpeningReads);
        QVERIFY(LoggerLine::writesOf(reads).isEmpty());
        QCOMPARE(line.openingRows, QStringList({"0 板卡界面初始化开始...", "0 板卡界面初始化结束..."}));

        QWidget* p = panel.get();
        QCOMPARE(widget<QTabWidget>(p, "tabWidget")->currentIndex(), 0);
        QCOMPARE(edit(p, "lEdit_UserName")->text(), QString("Logger A"));
        QCOMPARE(combo(p, "cBox_BandPort")->currentText(), QString("9600"));
        QCOMPARE(combo(p, "cBox_StopParity")->currentIndex(), 0);
        QCOMPARE(combo(p, "cBox_VerityParity")->currentIndex(), 0);
        QCOMPARE(edit(p, "lEdit_Moddr")->text(), QString("3"));
        QCOMPARE(edit(p, "lEdit_VersionID")->text(), QString("v1.05"));
        QCOMPARE(combo(p, "cBox_TransSpeed")->currentIndex(), 3);
        QCOMPARE(combo(p, "cBox_SaveFormat")->currentText(), QString("循环存储"));
        QCOMPARE(combo(p, "cBox_ReviewMode")->currentText(), QString("工作模式"));
        QCOMPARE(edit(p, "lEdit_TFCardCapacity")->text(), QString("7.4000 GB"));
        QCOMPARE(edit(p, "lEdit_TFCardFreeSpace")->text(), QString("2.0000 GB"));
        QCOMPARE(widget<QProgressBar>(p, "pBar_TFFormatting")->value(), 72);
        // The clock is two words at 3014. The expected text is decoded from them with the panel's
        // own codec, so it does not depend on when the test runs.
        const quint16 clock[2] = {quint16(served(reads, 3014)[0].toInt()), quint16(served(reads, 3014)[1].toInt())};
        QCOMPARE(widget<QDateTimeEdit>(p, "DTimeEdit_LiveCalibration")->text(),
                 Zemko52Codec::clockText(Zemko52Codec::takeUint32(clock)));

        QCOMPARE(edit(p, "lEdit_Name1")->text(), QString("温度1"));
        QCOMPARE(edit(p, "lEdit_Name2")->text(), QString("Pressure"));
        QCOMPARE(edit(p, "lEdit_Name3")->text(), QString("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"));
        // The fourth name's words are not valid UTF-8, and the bad bytes show as two replacement
        // characters.
        QCOMPARE(edit(p, "lEdit_Name4")->text(), QString(2, QChar::ReplacementCharacter) + "AB");
        // The -1 is for AI6 (cBox_Range7), because the range code served for it matches no item.
        const QList<int> rangeIndexes{0, 1, 2, 3, 4, 5, -1, 7};
        for (int k = 0; k < 8; ++k)
            QCOMPARE(combo(p, qPrintable(QString("cBox_Range%1").arg(k + 1)))->currentIndex(), rangeIndexes[k]);

        // AI0 converts, AI1 does not, AI2 has enable word 2: "使能" but locked edits
        QCOMPARE(combo(p, "cBox_EngValueConv1")->currentText(), QString("使能"));
        QCOMPARE(edit(p, "lEdit_UpperLimitValue1")->text(), QString("20.000000"));
        QCOMPARE(edit(p, "lEdit_LowerLimitValue1")->text(), QString("4.000000"));
        QCOMPARE(edit(p, "lEdit_KValue1")->text(), QString("1.250000"));
        QCOMPARE(edit(p, "lEdit_BValue1")->text(), QString("-0.500000"));
        QVERIFY(edit(p, "lEdit_KValue1")->isEnabled());
        QCOMPARE(combo(p, "cBox_EngValueConv2")->currentText(), QString("不使能"));
        QVERIFY(!edit(p, "lEdit_KValue2")->isEnabled());
        QCOMPARE(combo(p, "cBox_EngValueConv3")->currentText(), QString("使能"));
        QVERIFY(!edit(p, "lEdit_UpperLimitValue3")->isEnabled());
        QVERIFY(!edit(p, "lEdit_BValue3")->isEnabled());
        // The served K for AI4 is 0.0152587890625, and six decimals round it to 0.015259.
        QCOMPARE(edit(p, "lEdit_KValue5")->text(), QString("0.015259"));
    }

    void formHasEveryWidgetInItsInitialState()
    {
        // This is the form alone, before any panel code runs. Its defaults differ from an opened
        // panel's, for example tab 1 instead of 0 and a progress of 24 instead of 72.
        QWidget root;
        Ui::Zemko52 form;
        form.setupUi(&root);
        QCOMPARE(root.windowTitle(), QString("Form"));
        QCOMPARE(root.size(), QSize(1173, 742));
        QCOMPARE(root.findChildren<QLabel*>().size(), 27);
        // the date-time edit holds an unnamed line edit of its own
        QCOMPARE(root.findChildren<QLineEdit*>(QRegularExpression("^lEdit_")).size(), 46);
        QCOMPARE(root.findChildren<QComboBox*>().size(), 22);
        QCOMPARE(root.findChildren<QPushButton*>().size(), 9);
        QCOMPARE(root.findChildren<QCustomPlot*>().size(), 1);
        QCOMPARE(form.tabWidget->currentIndex(), 1);
        QCOMPARE(form.tabWidget->tabText(0), QString("设置界面"));
        QCOMPARE(form.tabWidget->tabText(1), QString("配置界面"));
        QCOMPARE(form.tabWidget->tabText(2), QString("数据展示"));
        QCOMPARE(form.cBox_TransSpeed->currentText(), QString("500"));
        QCOMPARE(form.cBox_BandPort->itemText(8), QString("230400"));
        QCOMPARE(form.cBox_BandPort->count(), 9);
        QCOMPARE(form.cBox_Range8->itemText(7), QString("1~5V"));
        QCOMPARE(form.cBox_VerityParity->itemText(0), QString("无校验"));
        QCOMPARE(form.pBar_TFFormatting->value(), 24);
        QCOMPARE(form.DTimeEdit_LiveCalibration->text(), QString("2000/1/1 0:00:00"));
        QVERIFY(form.DTimeEdit_LiveCalibration->isReadOnly());
        QVERIFY(form.lEdit_VersionID->isReadOnly());
        QCOMPARE(form.lEdit_TFCardCapacity->placeholderText(), QString("GB"));
        QVERIFY(!form.pBtn_StartPlayBack->isEnabled());
        QVERIFY(!form.pBtn_StopPlayBack->isEnabled());
        QCOMPARE(form.label_Range1->text(), QString("AI0："));
        QCOMPARE(form.label_Range8->text(), QString("AI7："));
        QVERIFY(form.lEdit_KValue8->isEnabled());
    }

    void theNetworkTreeOpensItOnItsSerialBranch()
    {
        LoggerLine line;
        QVERIFY(line.start());
        PanelTarget target;
        target.portName = line.portName;
        target.slaveText = "3";
        target.boardText = "Zemko-52";
        QVERIFY(PanelOpeners::supports(PanelBranch::NetSerial, "Zemko-52"));
        QVERIFY(!PanelOpeners::supports(PanelBranch::TcpClient, "Zemko-52"));
        // open does not settle, so the check below polls until the opening reads have filled the
        // user name.
        std::unique_ptr<QWidget> panel(PanelOpeners::open(PanelBranch::NetSerial, "Zemko-52", target));
        QVERIFY(qobject_cast<Zemko52*>(panel.get()));
        QTRY_COMPARE_WITH_TIMEOUT(edit(panel.get(), "lEdit_UserName")->text(), QString("Logger A"), 30000);
    }

    void noContextNoTransaction_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("slave");
        // 000 is slave 0, abc is no number and 256 does not fit a slave address. ttyNONE has no
        // record in the registry.
        QTest::newRow("slave 000") << "ttyLOGGER" << "000";
        QTest::newRow("slave abc") << "ttyLOGGER" << "abc";
        QTest::newRow("slave 256") << "ttyLOGGER" << "256";
        QTest::newRow("no record") << "ttyNONE" << "3";
    }

    // Slave 0 would broadcast a write to every logger on the line. Without a
    // line every button says so at once: "全部写入" refuses no field and the
    // TF-card format asks nothing and blames no logger.
    void noContextNoTransaction()
    {
        QFETCH(QString, port);
        QFETCH(QString, slave);
        LoggerLine line;
        QVERIFY(line.start());
        line.newRequests();
        // The panel must not add a record for an unknown port.
        const int records = g_netSerialPortMap.size();
        const QStringList buttons{"pBtn_SetWrite", "pBtn_ReadAll", "pBtn_WriteAll", "pBtn_TFFormatting"};
        {
            // The scope destroys the panel, with anything it started, before the registry and the
            // line are checked.
            Zemko52 panel(port, slave, "Zemko-52");
            for (const QString& button : buttons)
                click(&panel, qPrintable(button));
        }
        QCOMPARE(g_netSerialPortMap.size(), records);
        QVERIFY(line.newRequests().isEmpty());
        QCOMPARE(infoBoxes, QStringList());
        // Nothing was sent, so no logger is blamed.
        QStringList rows{"0 板卡界面初始化开始...", "2 板卡界面初始化失败", "0 板卡界面初始化结束..."};
        // There is one row per button pressed, four in all.
        for (int i = 0; i < buttons.size(); ++i)
            rows << "2 串口未打开，未与模块通讯";
        QCOMPARE(LoggerLine::logRows(), rows);
    }

    void closedMasterFailsReadsWithoutCrash()
    {
        LoggerLine line;
        QVERIFY(line.start());
        auto panel = line.open();
        // Both owners of the master drop it, so the panel finds its record with no master in it.
        g_netSerialPortMap[line.portName].master.reset();
        line.master.reset();
        click(panel.get(), "pBtn_ReadAll");
        // The first read fails and the rest are cancelled. The field keeps the text of the earlier
        // read.
        QCOMPARE(LoggerLine::logRows(), QStringList({"2 寄存器2016读取失败", "2 模块无应答，其余读取已取消"}));
        QCOMPARE(edit(panel.get(), "lEdit_UserName")->text(), QString("Logger A"));
    }

    void silentLoggerCostsOneRequest()
    {
        LoggerLine line;
        // Every request goes unanswered, and the line uses the short time-out.
        QVERIFY(line.start({}, QJsonArray{QJsonObject{{"kind", "silence"}}}, LoggerLine::SilenceTimeoutMs));
        QElapsedTimer timer;
        timer.start();
        { Zemko52 alone(line.portName, "3", "Zemko-52"); }
        // One time-out, not one per read (twenty), with room for a loaded machine.
        QVERIFY2(timer.elapsed() < 3 * LoggerLine::SilenceTimeoutMs, qPrintable(QString::number(timer.elapsed())));
        auto panel = line.open();
        // Only the first read, at 2016, went out; its failure cancelled the other twenty-eight.
        QCOMPARE(line.openingRequests.size(), 1);
        // The reads end after the panel is built.
        QCOMPARE(line.openingRows, QStringList({"0 板卡界面初始化开始...", "0 板卡界面初始化结束...",
                                                "2 寄存器2016读取失败", "2 模块无应答，其余读取已取消"}));
        // nothing read, so nothing may be written over the logger's settings
        click(panel.get(), "pBtn_WriteAll");
        click(panel.get(), "pBtn_SetWrite");
        // Both write buttons refuse with the same message and send nothing.
        QCOMPARE(infoBoxes, QStringList({"尚未成功读取模块参数，请先全部读取", "尚未成功读取模块参数，请先全部读取"}));
        QVERIFY(line.newRequests().isEmpty());

        QVERIFY(line.peer.setFaults({}));
        click(panel.get(), "pBtn_ReadAll");
        // Discards the read's requests so that only the writes are counted.
        line.newRequests();
        click(panel.get(), "pBtn_WriteAll");
        // The 19 writes are 0 and 3017, the eight names, the range words at 2 and the eight
        // conversion blocks.
        QCOMPARE(LoggerLine::writesOf(line.newRequests()).size(), 19);
    }

    // A press while an exchange runs would queue another one behind it: a
    // write of fields that the read under way is about to replace.
    void exchangeButtonsAreDisabledWhileAnExchangeRuns()
    {
        LoggerLine line;
        QVERIFY(line.start());
        auto panel = line.open();
        const QStringList talking{"pBtn_ReadAll", "pBtn_WriteAll", "pBtn_SetWrite",
                                  "pBtn_Modify",  "pBtn_TFFormatting", "cBox_ReviewMode"};
        const auto enabled = [&] {
            QStringList names;
            for (const QString& name : talking) {
                if (widget<QWidget>(panel.get(), qPrintable(name))->isEnabled())
                    names << name;
            }
            return names;
        };
        // All six start enabled once the opening exchange has ended.
        QCOMPARE(enabled(), talking);

        // There is no settle here, so the read is still running for the checks below.
        widget<QPushButton>(panel.get(), "pBtn_ReadAll")->click();
        QVERIFY(panel->exchanging());
        QCOMPARE(enabled(), QStringList());
        // This press finds the button disabled, so no write follows the read.
        widget<QPushButton>(panel.get(), "pBtn_WriteAll")->click();
        settle(panel.get());
        QCOMPARE(enabled(), talking);
        QVERIFY(LoggerLine::writesOf(line.newRequests()).isEmpty());
    }

    void refusedReadLeavesItsWidgetOnly()
    {
        LoggerLine line;
        // Only the read at 3017 answers with exception 2.
        QVERIFY(line.start({}, QJsonArray{QJsonObject{{"kind", "exception"}, {"address", 3017}, {"code", 2}}}));
        auto panel = line.open();
        // One refused read does not cancel the rest. Every opening read still goes out, and only
        // 3017 is logged as failed.
        QCOMPARE(addresses(line.openingRequests), OpeningReads);
        QCOMPARE(line.openingRows,
                 QStringList({"0 板卡界面初始化开始...", "0 板卡界面初始化结束...", "2 寄存器3017读取失败"}));
        QCOMPARE(combo(panel.get(), "cBox_SaveFormat")->currentIndex(), 0);
        QCOMPARE(combo(panel.get(), "cBox_TransSpeed")->currentIndex(), 3);
        QCOMPARE(edit(panel.get(), "lEdit_Name1")->text(), QString("温度1"));
    }

    void setWriteSendsTheSettingsPage()
    {
        LoggerLine line;
        QVERIFY(line.start());
        auto panel = line.open();
        click(panel.get(), "pBtn_SetWrite");
        QStringList label;
        for (const QJsonValue& v : served(line.openingRequests, 2016))
            label << QString::number(v.toInt(), 16);
        // Five multi-register writes go out in this order. First come the user-name words exactly
        // as served at 2016, then 2035, 2036, 2033 (the module address, 3) and 2034.
        QCOMPARE(LoggerLine::describe(line.newRequests()),
                 QStringList({"16/2016:" + label.join(' '), "16/2035:0", "16/2036:0", "16/2033:3", "16/2034:3"}));
        QCOMPARE(LoggerLine::logRows(), QStringList({"0 设置界面参数写入成功"}));
    }

    void setWriteReportsAFailedStepOnly()
    {
        LoggerLine line;
        QVERIFY(line.start({}, QJsonArray{QJsonObject{
                                   {"kind", "exception"}, {"function", 16}, {"address", 2035}, {"code", 4}}}));
        auto panel = line.open();
        click(panel.get(), "pBtn_SetWrite");
        // A refused step does not stop the page. All five writes still go out, and the log holds
        // that step's failure alone, with no success row.
        QCOMPARE(addresses(line.newRequests()), QList<int>({2016, 2035, 2036, 2033, 2034}));
        QCOMPARE(LoggerLine::logRows(), QStringList({"2 设置界面停止位写入失败"}));
    }

    void silentWriteCancelsTheRest_data()
    {
        QTest::addColumn<QByteArray>("button");
        QTest::addColumn<int>("silentAt");
        QTest::addColumn<QList<int>>("sent");
        QTest::addColumn<QString>("failure");
        // The write at 83, the second name, goes unanswered after 0, 3017 and 67 went through.
        // Nothing follows it.
        QTest::newRow("全部写入") << QByteArray("pBtn_WriteAll") << 83 << QList<int>{0, 3017, 67, 83}
                              << "2 配置界面第1通道名称写入失败";
        QTest::newRow("写入") << QByteArray("pBtn_SetWrite") << 2035 << QList<int>{2016, 2035}
                            << "2 设置界面停止位写入失败";
    }

    void silentWriteCancelsTheRest()
    {
        QFETCH(QByteArray, button);
        QFETCH(int, silentAt);
        QFETCH(QList<int>, sent);
        QFETCH(QString, failure);
        LoggerLine line;
        // A silence limited to function 16 leaves the opening reads answered, so the panel has
        // read values to write. setFaults then moves the silence to the address under test.
        QVERIFY(line.start({}, QJsonArray{QJsonObject{{"kind", "silence"}, {"function", 16}, {"address", 17}}},
                           LoggerLine::SilenceTimeoutMs));
        auto panel = line.open();
        QVERIFY(line.peer.setFaults(
            QJsonArray{QJsonObject{{"kind", "silence"}, {"function", 16}, {"address", silentAt}}}));
        click(panel.get(), button.constData());
        QCOMPARE(addresses(line.newRequests()), sent);
        // The log shows the silent write's own failure row, then one row cancelling the rest.
        QCOMPARE(LoggerLine::logRows(), QStringList({failure, "2 模块无应答，其余写入已取消"}));
    }

    void refusedSingleWriteIsAFailure_data()
    {
        QTest::addColumn<int>("address");
        QTest::addColumn<QString>("row");
        QTest::newRow("review mode picked") << 3019 << "2 设置失败";
        QTest::newRow("clock calibrated") << 3014 << "2 时间校准失败";
    }

    void refusedSingleWriteIsAFailure()
    {
        QFETCH(int, address);
        QFETCH(QString, row);
        LoggerLine line;
        QVERIFY(line.start());
        auto panel = line.open();
        QVERIFY(line.peer.setFaults(QJsonArray{
            QJsonObject{{"kind", "exception"}, {"function", 16}, {"address", address}, {"code", 4}}}));
        // setCurrentIndex does not emit activated, so the test emits it as a user's pick would.
        if (address == 3019) {
            QComboBox* review = combo(panel.get(), "cBox_ReviewMode");
            review->setCurrentIndex(1);
            emit review->activated(1);
            settle(panel.get());
        } else {
            click(panel.get(), "pBtn_Modify");
        }
        // Exactly one write goes out, to the refused register, with no retry.
        QCOMPARE(addresses(line.newRequests()), QList<int>({address}));
        QCOMPARE(LoggerLine::logRows(), QStringList({row}));
    }

    // What no one changed goes back as the logger gave it: K 0.0152587890625
    // (shown 0.015259), range code 7 (no item), stop bits 5 (no item), a name
    // that is no UTF-8 and an enable word 2.
    void untouchedFieldsGoBackBitExact()
    {
        LoggerLine line;
        // Stop bits 5 is laid over the map, and the stop-bit combo has no item for it.
        QVERIFY(line.start(QJsonObject{{"holding", QJsonObject{{"2035", QJsonArray{5}}}}}));
        auto panel = line.open();
        QCOMPARE(combo(panel.get(), "cBox_StopParity")->currentIndex(), -1);
        click(panel.get(), "pBtn_SetWrite");
        click(panel.get(), "pBtn_WriteAll");
        const QList<QJsonObject> writes = LoggerLine::writesOf(line.newRequests());
        // The 24 writes are five from pBtn_SetWrite and nineteen from pBtn_WriteAll.
        QCOMPARE(writes.size(), 24);
        for (const QJsonObject& w : writes) {
            const int address = w["address"].toInt();
            QJsonArray expected = served(line.openingRequests, address);
            // a block without conversion carries its enable word only
            if (address >= 1092 && expected.at(0).toInt() == 0)
                expected = QJsonArray{0};
            QCOMPARE(w["values"].toArray(), expected);
        }
        QCOMPARE(LoggerLine::logRows(), QStringList({"0 设置界面参数写入成功", "0 配置界面参数写入成功"}));
    }

    void changedFieldsConvert()
    {
        LoggerLine line;
        QVERIFY(line.start());
        auto panel = line.open();
        typeInto(edit(panel.get(), "lEdit_UpperLimitValue1"), "25.5");
        typeInto(edit(panel.get(), "lEdit_Name2"), "  P2 ");
        // Blanks around the user name are trimmed, but a channel name keeps its blanks, as the
        // expected words below show.
        typeInto(edit(panel.get(), "lEdit_UserName"), "  Hall 7  ");
        typeInto(edit(panel.get(), "lEdit_Moddr"), "12");
        QComboBox* range = combo(panel.get(), "cBox_Range7");
        // Index 6 of cBox_Range7 goes out as code 13, the seventh word of the block at 2. The
        // other seven words stay as served.
        range->setCurrentIndex(6);
        emit range->activated(6);
        click(panel.get(), "pBtn_SetWrite");
        click(panel.get(), "pBtn_WriteAll");
        const QList<QJsonObject> writes = LoggerLine::writesOf(line.newRequests());
        const auto words = [&](int address) {
            for (const QJsonObject& w : writes)
                if (w["address"].toInt() == address)
                    return w["values"].toArray();
            return QJsonArray();
        };
        const auto array = [](const QVector<quint16>& v) {
            QJsonArray a;
            for (quint16 x : v)
                a.append(x);
            return a;
        };
        QCOMPARE(words(2016), array(Zemko52Codec::textToRegisters("Hall 7")));
        QCOMPARE(words(2033), QJsonArray({12}));
        QCOMPARE(words(83), array(Zemko52Codec::textToRegisters("  P2 ")));
        QCOMPARE(words(2), QJsonArray({12, 11, 10, 9, 8, 14, 13, 130}));
        QJsonArray block = served(line.openingRequests, 1092);
        QVector<quint16> upper(2);
        // Only words 1 and 2 of AI0's block change: the upper limit as a float. The enable word
        // and the other floats stay as served.
        Zemko52Codec::putFloat(25.5f, upper.data());
        block[1] = upper[0];
        block[2] = upper[1];
        QCOMPARE(words(1092), block);
        // after the write the panel remembers what the logger now holds
        line.newRequests();
        click(panel.get(), "pBtn_WriteAll");
        // writes[11] is AI0's block. The second pBtn_WriteAll sends the same words, so the panel
        // kept what it wrote as its new baseline.
        QCOMPARE(LoggerLine::writesOf(line.newRequests()).at(11)["values"].toArray(), block);
    }

    // A channel read without conversion and then switched on: its edits never
    // showed the logger's words, so "全部写入" sends what they say, or
    // refuses when a number is missing.
    void channelEnabledAfterADisabledRead_data()
    {
        QTest::addColumn<int>("channel");
        QTest::addColumn<QStringList>("typed"); // upper, lower, K, B; a null text is left alone
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QList<float>>("sent");
        // AI0 was read with conversion on, so its edits still hold the opening values 20, 4, 1.25
        // and -0.5, and those are sent.
        QTest::newRow("texts of an earlier read") << 0 << QStringList{QString(), QString(), QString(), QString()}
                                                  << QString() << QList<float>{20.0f, 4.0f, 1.25f, -0.5f};
        // AI1 never showed converted values. With K and B left empty, the write is refused and the
        // message names AI1.
        QTest::newRow("never converted, K and B empty")
            << 1 << QStringList{"100", "0", QString(), QString()} << "输入无效：AI1 K值" << QList<float>{};
        QTest::newRow("never converted, all typed")
            << 1 << QStringList{"100", "0", "2", "-1.5"} << QString() << QList<float>{100.0f, 0.0f, 2.0f, -1.5f};
    }

    void channelEnabledAfterADisabledRead()
    {
        QFETCH(int, channel);
        QFETCH(QStringList, typed);
        QFETCH(QString, refusal);
        QFETCH(QList<float>, sent);
        LoggerLine line;
        QVERIFY(line.start());
        auto panel = line.open();
        // AI1's block, for example, is at 1092 + 9 = 1101.
        const int block = 1092 + 9 * channel;
        // The logger now holds the channel off, its words zero; a new read
        // leaves the texts of the last one.
        QVERIFY(line.peer.setValues({{"3", QJsonObject{{"holding", QJsonObject{{QString::number(block),
                                                                                QJsonArray{0, 0, 0, 0, 0, 0, 0, 0, 0}}}}}}}));
        click(panel.get(), "pBtn_ReadAll");
        const QString suffix = QString::number(channel + 1);
        QComboBox* conversion = combo(panel.get(), qPrintable("cBox_EngValueConv" + suffix));
        QCOMPARE(conversion->currentIndex(), 0);
        conversion->setCurrentIndex(1);
        emit conversion->activated(1);
        const QStringList names{"lEdit_UpperLimitValue", "lEdit_LowerLimitValue", "lEdit_KValue", "lEdit_BValue"};
        for (int i = 0; i < names.size(); ++i) {
            if (!typed.at(i).isNull())
                typeInto(edit(panel.get(), qPrintable(names.at(i) + suffix)), typed.at(i));
        }
        line.newRequests();
        click(panel.get(), "pBtn_WriteAll");
        const QList<QJsonObject> writes = LoggerLine::writesOf(line.newRequests());
        if (!refusal.isEmpty()) {
            QCOMPARE(infoBoxes, QStringList({refusal}));
            QVERIFY(writes.isEmpty());
            return;
        }
        // The expected block is enable word 1 followed by two words per float (upper, lower, K,
        // B), nine words in all.
        QJsonArray expected{1};
        for (float value : sent) {
            quint16 words[2];
            Zemko52Codec::putFloat(value, words);
            expected << words[0] << words[1];
        }
        QJsonArray written;
        for (const QJsonObject& w : writes)
            if (w["address"].toInt() == block)
                written = w["values"].toArray();
        QCOMPARE(written, expected);
    }

    void invalidInputsSendNothing_data()
    {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("button");
        QTest::addColumn<QString>("message");
        // 0 and 256 lie outside the accepted module addresses. nan, inf and 1e40 (past the float
        // maximum of about 3.4e38) are refused just like empty text or text that is no number.
        QTest::newRow("address 0") << QByteArray("lEdit_Moddr") << "0" << QByteArray("pBtn_SetWrite") << "输入无效：模块地址";
        QTest::newRow("address 256") << QByteArray("lEdit_Moddr") << "256" << QByteArray("pBtn_SetWrite") << "输入无效：模块地址";
        QTest::newRow("address abc") << QByteArray("lEdit_Moddr") << "abc" << QByteArray("pBtn_SetWrite") << "输入无效：模块地址";
        QTest::newRow("K no number") << QByteArray("lEdit_KValue1") << "abc" << QByteArray("pBtn_WriteAll") << "输入无效：AI0 K值";
        QTest::newRow("K empty") << QByteArray("lEdit_KValue5") << "" << QByteArray("pBtn_WriteAll") << "输入无效：AI4 K值";
        QTest::newRow("upper limit nan") << QByteArray("lEdit_UpperLimitValue1") << "nan" << QByteArray("pBtn_WriteAll") << "输入无效：AI0 工程值上限";
        QTest::newRow("lower limit inf") << QByteArray("lEdit_LowerLimitValue1") << "inf" << QByteArray("pBtn_WriteAll") << "输入无效：AI0 工程值下限";
        QTest::newRow("B too large") << QByteArray("lEdit_BValue1") << "1e40" << QByteArray("pBtn_WriteAll") << "输入无效：AI0 B值";
    }

    void invalidInputsSendNothing()
    {
        QFETCH(QByteArray, field);
        QFETCH(QString, text);
        QFETCH(QByteArray, button);
        QFETCH(QString, message);
        LoggerLine line;
        QVERIFY(line.start());
        auto panel = line.open();
        typeInto(edit(panel.get(), field.constData()), text);
        click(panel.get(), button.constData());
        QCOMPARE(infoBoxes, QStringList({message}));
        // A refused field stops the whole button, so nothing goes over the line.
        QVERIFY(line.newRequests().isEmpty());
    }

    // A read that changes the review mode never writes it back; a pick does.
    void reviewModeWrittenOnlyWhenPicked()
    {
        LoggerLine line;
        QVERIFY(line.start());
        auto panel = line.open();
        // The logger now holds 1 at 3019, and the read shows it without writing it back.
        QVERIFY(line.peer.setValues(QJsonObject{{"3", QJsonObject{{"holding", QJsonObject{{"3019", QJsonArray{1}}}}}}}));
        click(panel.get(), "pBtn_ReadAll");
        QComboBox* review = combo(panel.get(), "cBox_ReviewMode");
        QCOMPARE(review->currentIndex(), 1);
        QVERIFY(LoggerLine::writesOf(line.newRequests()).isEmpty());
        // Drops the read's log rows so that only the pick's row is compared.
        LoggerLine::logRows();
        review->setCurrentIndex(0);
        emit review->activated(0);
        settle(panel.get());
        QCOMPARE(LoggerLine::describe(line.newRequests()), QStringList({"16/3019:0"}));
        QCOMPARE(LoggerLine::logRows(), QStringList({"0 设置成功"}));
        review->setCurrentIndex(1);
        QCOMPARE(review->currentText(), QString("回访模式"));
        emit review->activated(1);
        settle(panel.get());
        QCOMPARE(LoggerLine::describe(line.newRequests()), QStringList({"16/3019:1"}));
        QCOMPARE(LoggerLine::logRows(), QStringList({"0 设置成功"}));
    }

    void calibrationWritesThePcClock_data()
    {
        QTest::addColumn<QByteArray>("tz");
        QTest::newRow("China") << QByteArray("CST-8");
        QTest::newRow("UTC") << QByteArray("UTC0");
    }

    void calibrationWritesThePcClock()
    {
        QFETCH(QByteArray, tz);
        const QByteArray oldTz = qgetenv("TZ");
        qputenv("TZ", tz);
        // tzset makes the C library take the new TZ at once, and the written clock must not depend
        // on it.
        tzset();
        LoggerLine line;
        QVERIFY(line.start());
        auto panel = line.open();
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        click(panel.get(), "pBtn_Modify");
        const QList<QJsonObject> writes = line.newRequests();
        QCOMPARE(writes.size(), 1);
        QCOMPARE(writes[0]["address"].toInt(), 3014);
        const QJsonArray w = writes[0]["values"].toArray();
        // Each word is byte-swapped and the low word comes first. For example, seconds 0x12345678
        // travel as the words 0x7856 and 0x3412.
        const quint32 written = quint32(w[0].toInt() >> 8) | quint32(w[0].toInt() & 0xff) << 8
            | quint32(w[1].toInt() >> 8) << 16 | quint32(w[1].toInt() & 0xff) << 24;
        // The written value is Unix seconds, within two of the PC clock in either zone.
        QVERIFY(qAbs(qint64(written) - before) <= 2);
        QCOMPARE(LoggerLine::logRows(), QStringList({"0 时间校准成功"}));
        click(panel.get(), "pBtn_ReadAll");
        const QDateTime shown = widget<QDateTimeEdit>(panel.get(), "DTimeEdit_LiveCalibration")->dateTime();
        // The shown time is UTC plus eight hours in both zones, so the display does not follow TZ.
        const QDateTime expected = QDateTime::currentDateTimeUtc().addSecs(8 * 3600);
        QVERIFY2(qAbs(shown.toSecsSinceEpoch() - expected.toSecsSinceEpoch()) <= 2, qPrintable(shown.toString()));
        qputenv("TZ", oldTz);
        tzset();
    }

    void followChannel0CopiesAI0Along()
    {
        LoggerLine line;
        QVERIFY(line.start());
        auto panel = line.open();
        click(panel.get(), "pBtn_FollowChannel0");
        for (int n = 1; n <= 8; ++n) {
            // Every channel takes AI0's name and, since AI0 converts, gets unlocked edits.
            QCOMPARE(edit(panel.get(), qPrintable(QString("lEdit_Name%1").arg(n)))->text(), QString("温度1"));
            QVERIFY(edit(panel.get(), qPrintable(QString("lEdit_KValue%1").arg(n)))->isEnabled());
        }
        click(panel.get(), "pBtn_WriteAll");
        const QList<QJsonObject> writes = LoggerLine::writesOf(line.newRequests());
        // In order: 0 and 3017 first, the names at indexes 2 to 9, the range words at 10 and the
        // blocks at 11 to 18.
        QCOMPARE(writes.size(), 19);
        for (int k = 0; k < 8; ++k) {
            QCOMPARE(writes[2 + k]["values"].toArray(), served(line.openingRequests, 67));
            QCOMPARE(writes[11 + k]["values"].toArray(), served(line.openingRequests, 1092));
        }
        // AI0's range code 12 is copied to all eight channels.
        QCOMPARE(writes[10]["values"].toArray(), QJsonArray({12, 12, 12, 12, 12, 12, 12, 12}));
    }

    void followChannel0WithoutConversionLocksAllEdits()
    {
        LoggerLine line;
        QVERIFY(line.start());
        auto panel = line.open();
        QComboBox* conv = combo(panel.get(), "cBox_EngValueConv1");
        conv->setCurrentIndex(0);
        // Conversion is switched off for AI0 before copying, so every channel copies the off
        // state.
        emit conv->activated(0);
        click(panel.get(), "pBtn_FollowChannel0");
        for (int n = 1; n <= 8; ++n) {
            QCOMPARE(combo(panel.get(), qPrintable(QString("cBox_EngValueConv%1").arg(n)))->currentIndex(), 0);
            for (const char* family : {"lEdit_UpperLimitValue%1", "lEdit_LowerLimitValue%1", "lEdit_KValue%1",
                                       "lEdit_BValue%1"})
                QVERIFY(!edit(panel.get(), qPrintable(QString(family).arg(n)))->isEnabled());
            // The locked edits still take AI0's text.
            QCOMPARE(edit(panel.get(), qPrintable(QString("lEdit_KValue%1").arg(n)))->text(), QString("1.250000"));
        }
        click(panel.get(), "pBtn_WriteAll");
        const QList<QJsonObject> writes = LoggerLine::writesOf(line.newRequests());
        for (int k = 0; k < 8; ++k)
            QCOMPARE(writes[11 + k]["values"].toArray(), QJsonArray({0}));
    }
};

// QTEST_MAIN rather than the GUI-less form, because the panel builds widgets.
QTEST_MAIN(TestZemko52)
#include "tst_zemko52.moc"
