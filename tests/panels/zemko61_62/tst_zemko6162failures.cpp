#include "app/globals.h"
#include "app/uihelper.h"
#include "charts/qcustomplotform.h"
#include "comm/registries.h"
#include "comm/wrapperlibmodbus.h"
#include "csvtestfiles.h"
#include "eventloopwait.h"
#include "guiprobe.h"
#include "loadaverage.h"
#include "mappedmodule.h"
#include "modulemaps.h"
#include "panels/zemko61_62/zemko61.h"
#include "panels/zemko61_62/zemko62.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// What the tests need of either panel.
struct Model
{
    QString map;
    std::function<std::unique_ptr<QWidget>(MappedModule&)> open;
    // True once the last initial read in key order showed.
    std::function<bool(QWidget*)> firstPassShown;
};

Model model(const QString& name)
{
    if (name == "Zemko-61")
        return {"zemko61.json", [](MappedModule& m) { return std::unique_ptr<QWidget>(m.open<Zemko61>()); },
                [](QWidget* p) { return widget<QCheckBox>(p, "checkbox_3")->isChecked(); }};
    return {"zemko62.json", [](MappedModule& m) { return std::unique_ptr<QWidget>(m.open<Zemko62>()); },
            [](QWidget* p) { return editText(p, "lineEdit_register_count") == "8"; }};
}

void click(QWidget* panel, const QString& button)
{
    QTest::mouseClick(widget<QPushButton>(panel, button), Qt::LeftButton);
}

QStringList labels(const QList<LogEntry>& rows)
{
    QStringList texts;
    for (const LogEntry& row : rows)
        texts << row.cells.last();
    return texts;
}

} // namespace

// Register-map panels against modules that stop answering, refuse a read,
// drop the link or hang up, on every road a panel takes.
class TestZemko6162Failures : public QObject
{
    Q_OBJECT

    std::unique_ptr<QWidget> panel;

    // Starts the module and opens the panel of model `name`; the first pass
    // has shown.
    void open(MappedModule& m, const QString& name, const QJsonArray& faults = {})
    {
        QVERIFY(m.start(faults));
        panel = model(name).open(m);
        QTRY_VERIFY_WITH_TIMEOUT(model(name).firstPassShown(panel.get()), 10000);
    }

private slots:
    void initTestCase()
    {
        UiHelper::setModalRunners([](QMessageBox&) { return int(QMessageBox::Yes); }, {});
    }

    void init()
    {
        g_logQueue.takeAll();
    }

    void cleanup()
    {
        panel.reset();
    }

    void moduleSilentAfterTheFirstPass_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("road");
        QTest::addColumn<QString>("valueLabel");
        QTest::newRow("Zemko-62 TCP") << "Zemko-62" << "tcp" << "模拟量采集值";
        QTest::newRow("Zemko-62 UDP") << "Zemko-62" << "udp" << "模拟量采集值";
        QTest::newRow("Zemko-62 RTU") << "Zemko-62" << "rtu" << "模拟量采集值";
        QTest::newRow("Zemko-62 dial-in") << "Zemko-62" << "dial-in" << "模拟量采集值";
        QTest::newRow("Zemko-61 TCP") << "Zemko-61" << "tcp" << "通道模拟量采集值";
        QTest::newRow("Zemko-61 UDP") << "Zemko-61" << "udp" << "通道模拟量采集值";
    }

    // The module goes silent after the first pass: every request fails with
    // its item's label while the window keeps answering, acquisition still
    // stops and the panel closes within one transaction.
    void moduleSilentAfterTheFirstPass()
    {
        QFETCH(QString, name);
        QFETCH(QString, road);
        QFETCH(QString, valueLabel);
        MappedModule m(road, model(name).map, name);
        open(m, name);
        if (QTest::currentTestFailed())
            return;
        // Closing waits for one transaction, not for the pass.
        const int timeoutMs = 1500;
        if (m.master)
            modbus_set_response_timeout(m.master->ctx.get(), 1, (timeoutMs - 1000) * 1000);
        QVERIFY(m.silence());
        g_logQueue.takeAll();
        GuiProbe probe;
        click(panel.get(), "pushButton_start_gather");
        QList<LogEntry> errors;
        QVERIFY(waitInEventLoop([&] { return (errors += takeLogRows(2)).size() >= 3; }, 10 * timeoutMs));
        QVERIFY(labels(errors).contains(valueLabel));
        QCOMPARE(errors.first().cells.mid(1, 2),
                 (QStringList{name, road == "dial-in" ? m.remoteAddress : m.address}));
        click(panel.get(), "pushButton_start_gather");
        QCOMPARE(widget<QPushButton>(panel.get(), "pushButton_start_gather")->text(), QString("开始采集"));
        qInfo() << name << road << "GUI thread blocked at most" << probe.longestBlockedMs() << "ms, load"
                << loadAverage();
        QVERIFY2(probe.longestBlockedMs() < GuiProbe::boundMs(100), qPrintable(QString::number(probe.longestBlockedMs())));
        QElapsedTimer closing;
        closing.start();
        panel.reset();
        QVERIFY2(closing.elapsed() < timeoutMs + 1500, qPrintable(QString::number(closing.elapsed())));
    }

    void intervalChangesThePeriodOfTheReads_data()
    {
        QTest::addColumn<QString>("road");
        QTest::newRow("TCP") << "tcp";
        QTest::newRow("UDP") << "udp";
        QTest::newRow("RTU") << "rtu";
        QTest::newRow("dial-in") << "dial-in";
    }

    // A new interval applies after the pass in progress: the values are then
    // read at that period instead of every 500 ms.
    void intervalChangesThePeriodOfTheReads()
    {
        QFETCH(QString, road);
        MappedModule m(road, "zemko62.json", "Zemko-62");
        open(m, "Zemko-62");
        if (QTest::currentTestFailed())
            return;
        click(panel.get(), "pushButton_start_gather");
        widget<QLineEdit>(panel.get(), "lineEdit_interV")->setText("100");
        click(panel.get(), "pushButton_interval_set");
        const int first = m.loggedRequests().size();
        QList<int> stamps;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                stamps.clear();
                const QList<QJsonObject> requests = m.loggedRequests();
                for (int i = first; i < requests.size(); ++i) {
                    if (requests.at(i)["function"].toInt() == 3 && requests.at(i)["address"].toInt() == 0)
                        stamps << requests.at(i)["t"].toInt();
                }
                return stamps.size() >= 6;
            }(),
            10000);
        // The first gap may still be the old interval; the later ones are the
        // new one, never shorter and well under the old.
        QList<int> gaps;
        for (int i = 2; i < stamps.size(); ++i)
            gaps << stamps.at(i) - stamps.at(i - 1);
        for (int gap : gaps)
            QVERIFY2(gap >= 95, qPrintable(QString::number(gap)));
        QVERIFY2(*std::min_element(gaps.begin(), gaps.end()) < 400, qPrintable(QString::number(gaps.first())));
    }

    void tcpDisconnectMidPassRecovers_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("valueLabel");
        QTest::addColumn<int>("raw");
        QTest::addColumn<QString>("shown");
        QTest::newRow("Zemko-62") << "Zemko-62" << "模拟量采集值" << 65535 << "1300.0";
        QTest::newRow("Zemko-61") << "Zemko-61" << "通道模拟量采集值" << 4065 << "20.000";
    }

    // The module drops the connection in the middle of a pass: that read
    // fails with its row, the link is made again and later passes show the
    // module's new values.
    void tcpDisconnectMidPassRecovers()
    {
        QFETCH(QString, name);
        QFETCH(QString, valueLabel);
        QFETCH(int, raw);
        QFETCH(QString, shown);
        MappedModule m("tcp", model(name).map, name);
        open(m, name);
        if (QTest::currentTestFailed())
            return;
        click(panel.get(), "pushButton_start_gather");
        QTRY_VERIFY(!editText(panel.get(), "edit_value_ai_0").isEmpty());
        QVERIFY(editText(panel.get(), "edit_value_ai_0") != shown);
        g_logQueue.takeAll();
        QVERIFY(m.peer.setFaults(QJsonArray{
            QJsonObject{{"kind", "disconnect"}, {"function", 3}, {"address", 0}, {"times", 1}}}));
        QList<LogEntry> errors;
        QTRY_VERIFY(!(errors += takeLogRows(2)).isEmpty());
        QCOMPARE(labels(errors), QStringList{valueLabel});
        QVERIFY(m.peer.setValues({{"1", QJsonObject{{"holding", QJsonObject{{"0", QJsonArray{raw}}}}}}}));
        QTRY_COMPARE(editText(panel.get(), "edit_value_ai_0"), shown);
        QCOMPARE(labels(errors + takeLogRows(2)), QStringList{valueLabel});
    }

    void refusedReadLeavesTheRestFilled_data()
    {
        QTest::addColumn<int>("address");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("emptyEdit");
        QTest::addColumn<QString>("filledEdit");
        QTest::addColumn<QString>("filled");
        QTest::newRow("AI ranges") << 4 << "模拟量输入量程" << "edit_ai_range0" << "edit_value_ao_range1"
                                   << "0 ～ 5 V";
        QTest::newRow("AO ranges") << 21 << "通道AO量程" << "edit_value_ao_range1" << "edit_ai_range0"
                                   << "0 ～ 20 mA";
    }

    // A read the Zemko-61 refuses once: its row names the item, the rest of
    // the page fills.
    void refusedReadLeavesTheRestFilled()
    {
        QFETCH(int, address);
        QFETCH(QString, label);
        QFETCH(QString, emptyEdit);
        QFETCH(QString, filledEdit);
        QFETCH(QString, filled);
        MappedModule m("tcp", "zemko61.json", "Zemko-61");
        open(m, "Zemko-61",
             {QJsonObject{{"kind", "exception"}, {"function", 3}, {"address", address}, {"times", 1}}});
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(labels(takeLogRows(2)), QStringList{label});
        QCOMPARE(editText(panel.get(), emptyEdit), QString());
        QCOMPARE(editText(panel.get(), filledEdit), filled);
    }

    // The dialled-in module hangs up: its requests fail; it dials in again
    // from the same address, the server gives it its earlier entry and the
    // same panel shows the module's values again.
    void dialInModuleReconnectsToTheSamePanel()
    {
        MappedModule m("dial-in", "zemko62.json", "Zemko-62");
        open(m, "Zemko-62");
        if (QTest::currentTestFailed())
            return;
        click(panel.get(), "pushButton_start_gather");
        QTRY_COMPARE(editText(panel.get(), "edit_value_ai_2"), QString("8888.8"));
        QCOMPARE(editText(panel.get(), "edit_value_ai_0"), QString("-40.0"));
        m.hangUp();
        QList<LogEntry> errors;
        QTRY_VERIFY((errors += takeLogRows(2)).size() >= 2);
        QVERIFY(labels(errors).contains("模拟量采集值"));
        QVERIFY(m.dialAgain({"--holding", "0=65535"}));
        QTRY_COMPARE(editText(panel.get(), "edit_value_ai_0"), QString("1300.0"));
        QCOMPARE(g_tcpServerBoardMap.value(m.serverAddress + "_" + QString::number(MappedModule::dialInPort)).keys(),
                 QStringList{m.remoteAddress + "_" + QString::number(m.remotePort)});
    }

    void closingWhileGatheringLosesNoRow_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("Zemko-62") << "Zemko-62";
        QTest::newRow("Zemko-61") << "Zemko-61";
    }

    // Closed while it gathers at the shortest interval: every row the panel
    // queued (one per chart sample) is in the file.
    void closingWhileGatheringLosesNoRow()
    {
        QFETCH(QString, name);
        MappedModule m("tcp", model(name).map, name);
        open(m, name);
        if (QTest::currentTestFailed())
            return;
        QTemporaryDir folder;
        QSignalSpy samples(panel->findChild<QCustomPlotForm*>(), &QCustomPlotForm::sigOnDataCome);
        widget<QLineEdit>(panel.get(), "lineEdit_interV")->setText("10");
        click(panel.get(), "pushButton_interval_set");
        widget<QLineEdit>(panel.get(), "lineEdit_csv_path")->setText(folder.path());
        widget<QCheckBox>(panel.get(), "checkBox_save_csv")->setChecked(true);
        click(panel.get(), "pushButton_start_gather");
        QTRY_VERIFY(samples.size() >= 20);
        panel.reset();
        QCOMPARE(csvLinesUnder(folder.path()).size(), 1 + samples.size());
    }
};

QTEST_MAIN(TestZemko6162Failures)
#include "tst_zemko6162failures.moc"
