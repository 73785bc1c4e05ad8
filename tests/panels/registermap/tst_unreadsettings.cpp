#include "app/globals.h"
#include "app/uihelper.h"
#include "comm/wrapperlibmodbus.h"
#include "loadaverage.h"
#include "mappedmodule.h"
#include "modulemaps.h"
#include "panels/zemko61_62/zemko61.h"
#include "panels/zemko61_62/zemko62.h"
#include "panels/zemko63/zemko63.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <memory>

namespace {

using Held = QMap<int, QJsonArray>;

std::unique_ptr<QWidget> openPanel(MappedModule& module)
{
    if (module.boardName == "Zemko-61")
        return module.open<Zemko61>();
    if (module.boardName == "Zemko-62")
        return module.open<Zemko62>();
    return module.open<Zemko63>();
}

QString mapFile(const QString& model)
{
    return model.toLower().remove('-') + ".json";
}

// "name" is empty, or shows no item; "name=text" shows the text; "name#i"
// shows item i.
QString fieldState(QWidget* panel, const QString& field)
{
    const QString name = field.section(QRegularExpression("[=#]"), 0, 0);
    if (auto* combo = panel->findChild<QComboBox*>(name))
        return combo->currentIndex() < 0 ? name : name + "#" + QString::number(combo->currentIndex());
    const QString text = widget<QLineEdit>(panel, name)->text();
    return text.isEmpty() ? name : name + "=" + text;
}

QList<QJsonObject> writesAt(MappedModule& module, const QList<int>& addresses)
{
    QList<QJsonObject> writes;
    for (const QJsonObject& request : module.loggedRequests()) {
        if (request["function"].toInt() == 16 && addresses.contains(request["address"].toInt()))
            writes << request;
    }
    return writes;
}

int readsAt(MappedModule& module, int address)
{
    int reads = 0;
    for (const QJsonObject& request : module.loggedRequests())
        reads += request["function"].toInt() == 3 && request["address"].toInt() == address ? 1 : 0;
    return reads;
}

int rowsWith(const QList<LogEntry>& rows, const QString& text)
{
    return int(std::count_if(rows.begin(), rows.end(), [&](const LogEntry& row) { return row.cells.last() == text; }));
}

// The peer's times of the reads at `address` logged from request `first` on.
QList<int> readTimes(MappedModule& module, int address, int first)
{
    QList<int> times;
    const QList<QJsonObject> requests = module.loggedRequests();
    for (int i = first; i < requests.size(); ++i) {
        if (requests.at(i)["function"].toInt() == 3 && requests.at(i)["address"].toInt() == address)
            times << requests.at(i)["t"].toInt();
    }
    return times;
}

// How many of `times` lie in the window of `length` ms from the first one.
int inWindow(const QList<int>& times, int from, int length)
{
    return int(std::count_if(times.begin(), times.end(), [&](int t) { return t >= from && t < from + length; }));
}

} // namespace

// A settings item whose first read failed: the page shows nothing for it,
// asks again until the module answers, tells the failure once, and a write
// pressed meanwhile without touching the field sends the module's own value.
class TestUnreadSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        UiHelper::setModalRunners([](QMessageBox&) { return int(QMessageBox::Yes); }, {});
    }

    void init()
    {
        g_logQueue.takeAll();
    }

    void writeSendsTheModulesValue_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<Held>("held");
        QTest::addColumn<QString>("kind"); // of the fault on the item's reads
        QTest::addColumn<QList<int>>("faulted"); // wire addresses of the item's reads
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QList<int>>("watched"); // the writes compared, by wire address
        QTest::addColumn<int>("lastWrite"); // an address the action surely writes
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("fields"); // as the module holds them, once read

        QTest::newRow("Zemko-62 DO alarm value, exception")
            << "Zemko-62" << Held{{43, {1000, 65336}}} << "exception" << QList<int>{43} << "DO报警值"
            << "channel 1 set" << QList<int>{43} << 49 << QStringList{"16@43x2: 1000 65336"}
            << QStringList{"lineEdit_do_alarm_value=-20.0"};
        QTest::newRow("Zemko-62 DO bound channel, exception")
            << "Zemko-62" << Held{{40, {3, 7}}} << "exception" << QList<int>{40} << "DO报警绑定通道"
            << "channel 1 set" << QList<int>{40} << 49 << QStringList{"16@40x2: 3 7"}
            << QStringList{"comboBox_channel_bind#7"};
        QTest::newRow("Zemko-62 channel 0 alarm and hysteresis, silent")
            << "Zemko-62" << Held{{43, {1000, 500}}, {46, {20, 30}}} << "silence" << QList<int>{43, 46}
            << "DO报警值"
            << "channel 0 range" << QList<int>{43, 46} << 49
            << QStringList{"16@43x2: 1000 500", "16@46x2: 20 30"}
            << QStringList{"lineEdit_do_alarm_value=100.0", "lineEdit_do_alarm_back_value=2.0"};
        QTest::newRow("Zemko-62 ADC rate, exception")
            << "Zemko-62" << Held{{38, {2}}} << "exception" << QList<int>{38} << "ADC采样速率"
            << "convert mode ok" << QList<int>{38} << 55 << QStringList{"16@38x1: 2"}
            << QStringList{"comboBox_adc_rate#2"};
        QTest::newRow("Zemko-62 watchdog, silent")
            << "Zemko-62" << Held{{55, {30}}} << "silence" << QList<int>{55} << "通讯看门狗"
            << "convert mode ok" << QList<int>{55} << 55 << QStringList{"16@55x1: 30"}
            << QStringList{"lineEdit_watch_dog=30"};
        QTest::newRow("Zemko-62 upload target, exception")
            << "Zemko-62" << Held{{59, {32512, 9}}} << "exception" << QList<int>{59} << "自动上传ip"
            << "upload enable ok" << QList<int>{59} << 66 << QStringList{"16@59x2: 32512 9"}
            << QStringList{"lineEdit_auto_up_addr2=127.0.0.9"};
        QTest::newRow("Zemko-61 AO rate, exception")
            << "Zemko-61" << Held{} << "exception" << QList<int>{25} << "通道AO输出速率"
            << "channel 1 set" << QList<int>{25} << 4 << QStringList{"16@25x4: 2 6 9 15"}
            << QStringList{"comboBox_ao_voltage_rate#6"};
        QTest::newRow("Zemko-63 upgrade server, exception")
            << "Zemko-63" << Held{} << "exception" << QList<int>{282} << "升级服务器ip和端口"
            << "dhcp ok" << QList<int>{282} << 319 << QStringList{"16@282x5: 127 0 0 9 8080"}
            << QStringList{"lineEdit_destip_update=127.0.0.9", "lineEdit_destport_update=8080"};
        QTest::newRow("Zemko-63 DNS, read-only, exception")
            << "Zemko-63" << Held{} << "exception" << QList<int>{315} << "域名服务器ip"
            << "dhcp ok" << QList<int>{315} << 319 << QStringList{} << QStringList{"lineEdit_dns=127.0.0.53"};
    }

    void writeSendsTheModulesValue()
    {
        QFETCH(QString, model);
        QFETCH(Held, held);
        QFETCH(QString, kind);
        QFETCH(QList<int>, faulted);
        QFETCH(QString, label);
        QFETCH(QString, action);
        QFETCH(QList<int>, watched);
        QFETCH(int, lastWrite);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, fields);

        MappedModule module("tcp", mapFile(model), model);
        for (auto it = held.cbegin(); it != held.cend(); ++it)
            setMapValues(module.unit, "holding", it.key(), it.value());
        QJsonArray faults;
        for (int address : faulted)
            faults << QJsonObject{{"kind", kind}, {"function", 3}, {"address", address}};
        QVERIFY(module.start(faults));
        std::unique_ptr<QWidget> panel = openPanel(module);
        QWidget* p = panel.get();
        // A silent item costs one response time-out per try.
        modbus_set_response_timeout(module.master->ctx.get(), 0, 300000);

        auto choose = [p](const QString& combo, int index) { widget<QComboBox>(p, combo)->setCurrentIndex(index); };
        if (action.startsWith("channel 1"))
            choose("comboBox_channel_num", 1);

        // Asked again at the retries' pace (ten times a first silent try of
        // the panel's own time-out), told once, and never shown as a value.
        QList<LogEntry> errors;
        QTRY_VERIFY_WITH_TIMEOUT((errors += takeLogRows(2), readsAt(module, faulted.first()) >= 2), 45000);
        errors += takeLogRows(2);
        QCOMPARE(rowsWith(errors, label), 1);
        for (const QString& field : fields) {
            const QString name = field.section(QRegularExpression("[=#]"), 0, 0);
            QCOMPARE(fieldState(p, field), name);
        }

        const int firstRequest = module.loggedRequests().size();
        QVERIFY(module.peer.setFaults({}));
        if (action == "channel 0 range")
            choose("comboBox_channel_ai_range", widget<QComboBox>(p, "comboBox_channel_ai_range")->count() - 1);
        if (action == "convert mode ok")
            choose("comboBox_convert_mode", 1);
        if (action == "upload enable ok")
            choose("comboBox_auto_up_enable2", 0);
        if (action == "dhcp ok")
            choose("comboBox_dhcp", 0);
        const QString button = action.endsWith(" ok") ? (model == "Zemko-62" && action.startsWith("upload")
                                                                ? "pushButton_register_ok"
                                                                : "pushButton_ok")
                                                      : "pushButton_channel_set";
        QTest::mouseClick(widget<QPushButton>(p, button), Qt::LeftButton);

        // The worker may be amid a pass: the writes come in key order from there.
        QTRY_VERIFY_WITH_TIMEOUT(
            !writesAt(module, {lastWrite}).isEmpty() && writesAt(module, watched).size() >= expected.size(), 10000);
        QStringList sent;
        for (const QJsonObject& write : writesAt(module, watched))
            sent << requestText(write);
        sent.sort();
        QCOMPARE(sent, expected);
        QVERIFY(module.loggedRequests().size() > firstRequest);
        for (const QString& field : fields)
            QTRY_COMPARE_WITH_TIMEOUT(fieldState(p, field), field, 10000);
        // The failure's end is told once too.
        QList<LogEntry> notes;
        QTRY_VERIFY_WITH_TIMEOUT((notes += takeLogRows(0), rowsWith(notes, label + "恢复正常") >= 1), 10000);
        QCOMPARE(rowsWith(notes, label + "恢复正常"), 1);
    }

    void typedTextStaysUntilWritten_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("faulted"); // wire address of the other item's reads; -1 none
        QTest::addColumn<QString>("typed"); // field=text
        QTest::addColumn<QString>("shown"); // the other field once it is read
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("written"); // wire address@entry: value

        QTest::newRow("Zemko-62 watchdog, cold-junction refresh")
            << "Zemko-62" << -1 << "lineEdit_watch_dog=45" << "lineEdit_code_point_temp0=30.0" << "pushButton_ok"
            << "55@0: 45";
        QTest::newRow("Zemko-62 watchdog, ADC-rate read recovered")
            << "Zemko-62" << 38 << "lineEdit_watch_dog=45" << "comboBox_adc_rate#2" << "pushButton_ok" << "55@0: 45";
        QTest::newRow("Zemko-62 DO alarm value, alarm-mode read recovered")
            << "Zemko-62" << 49 << "lineEdit_do_alarm_value=55.5" << "comboBox_alarm_mode#1"
            << "pushButton_channel_set" << "43@0: 555";
        QTest::newRow("Zemko-63 DI high filter, AI upper-limit read recovered")
            << "Zemko-63" << 988 << "lineEdit_di_high_filter=77" << "lineEdit_ai_up_value=3.14159"
            << "pushButton_channel_set" << "964@0: 77";
        QTest::newRow("Zemko-63 upgrade port, DHCP read recovered")
            << "Zemko-63" << 319 << "lineEdit_destport_update=9090" << "comboBox_dhcp#1" << "pushButton_ok"
            << "282@4: 9090";
    }

    // The user types into a settings field; another item of the page is then
    // read (a refresh, or a read that failed answering at last). Only that
    // item's fields show anew: the typed text stays, and the write sends it.
    void typedTextStaysUntilWritten()
    {
        QFETCH(QString, model);
        QFETCH(int, faulted);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(QString, button);
        QFETCH(QString, written);

        MappedModule module("tcp", mapFile(model), model);
        QJsonArray faults;
        if (faulted >= 0)
            faults << QJsonObject{{"kind", "exception"}, {"function", 3}, {"address", faulted}};
        QVERIFY(module.start(faults));
        std::unique_ptr<QWidget> panel = openPanel(module);
        QWidget* p = panel.get();
        const QString field = typed.section('=', 0, 0);
        QTRY_VERIFY_WITH_TIMEOUT(fieldState(p, field) != field && (faulted < 0 || readsAt(module, faulted) >= 1),
                                 10000);
        QVERIFY(fieldState(p, shown) != shown);

        widget<QLineEdit>(p, field)->setText(typed.section('=', 1));
        QVERIFY(module.peer.setFaults({}));
        if (faulted < 0) {
            QVERIFY(module.peer.setValues(
                {{"1", QJsonObject{{"holding", QJsonObject{{"52", QJsonArray{300, 65336}}}}}}}));
            QTest::mouseClick(widget<QPushButton>(p, "pushButton_fresh"), Qt::LeftButton);
        }
        // The other item is shown as the module now holds it...
        QTRY_COMPARE_WITH_TIMEOUT(fieldState(p, shown), shown, 30000);
        // ...and the typed text stays until written.
        QCOMPARE(fieldState(p, field), typed);

        const int address = written.section('@', 0, 0).toInt();
        QTest::mouseClick(widget<QPushButton>(p, button), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!writesAt(module, {address}).isEmpty(), 10000);
        const QStringList values = requestText(writesAt(module, {address}).first()).section(": ", 1).split(' ');
        const int entry = written.section('@', 1).section(':', 0, 0).toInt();
        QCOMPARE(values.value(entry), written.section(": ", 1));
    }

    // A settings register the module never answers is asked again at a
    // bounded pace, so the live values of its panel keep the pace of a panel
    // whose module answers everything; the field fills once it answers.
    void silentSettingLeavesTheLiveValuesTheirPace()
    {
        MappedModule answering("tcp", "zemko62.json", "Zemko-62");
        MappedModule silent("tcp", "zemko62.json", "Zemko-62");
        silent.address = "127.0.0.2"; // its entry in the board registry only
        QVERIFY(answering.start());
        // The first refusal is quick; every later try waits out the time-out.
        QVERIFY(silent.start({QJsonObject{{"kind", "exception"}, {"function", 3}, {"address", 55}, {"times", 1}},
                              QJsonObject{{"kind", "silence"}, {"function", 3}, {"address", 55}}}));
        std::unique_ptr<QWidget> quick = answering.open<Zemko62>();
        std::unique_ptr<QWidget> slow = silent.open<Zemko62>();
        const int timeoutMs = 600;
        for (MappedModule* module : {&answering, &silent})
            modbus_set_response_timeout(module->master->ctx.get(), 0, timeoutMs * 1000);
        QTRY_COMPARE_WITH_TIMEOUT(editText(quick.get(), "lineEdit_watch_dog"), QString("30"), 10000);
        QList<LogEntry> errors;
        QTRY_VERIFY_WITH_TIMEOUT((errors += takeLogRows(2), rowsWith(errors, "通讯看门狗") == 1), 10000);

        const int firstQuick = answering.loggedRequests().size();
        const int firstSlow = silent.loggedRequests().size();
        QTest::mouseClick(widget<QPushButton>(quick.get(), "pushButton_start_gather"), Qt::LeftButton);
        QTest::mouseClick(widget<QPushButton>(slow.get(), "pushButton_start_gather"), Qt::LeftButton);
        // Each peer's window starts at its panel's first live read and ends
        // once a later read is logged; it holds at least one silent try.
        const int window = 15000;
        QList<int> quickReads, slowReads;
        const auto windowLogged = [&](MappedModule& module, int first, QList<int>& reads) {
            reads = readTimes(module, 0, first);
            return !reads.isEmpty() && reads.last() >= reads.first() + window;
        };
        QTRY_VERIFY_WITH_TIMEOUT(windowLogged(answering, firstQuick, quickReads)
                                     && windowLogged(silent, firstSlow, slowReads),
                                 4 * window);
        const int quickCount = inWindow(quickReads, quickReads.first(), window);
        const int slowCount = inWindow(slowReads, slowReads.first(), window);
        const int silentTries = inWindow(readTimes(silent, 55, firstSlow), slowReads.first(), window);
        qInfo("live reads in %d ms: %d with a silent setting (%d tries of it), %d without; load %s", window,
              slowCount, silentTries, quickCount, qPrintable(loadAverage()));
        QVERIFY(silentTries >= 1);
        // A read every 500 ms gives 31 at most in the window. A try of the
        // silent setting in every pass adds its 600 ms to each pass and
        // leaves 14 at most, however idle the machine. Its tries at their
        // pace (10 s apart at least) leave 26 or more beside 48 busy loops on
        // 8 cores, though loaded machines were seen to leave 22: the bound
        // lies between.
        for (int count : {quickCount, slowCount})
            QVERIFY2(count >= 18 && count <= 31, qPrintable(QString("%1 and %2").arg(slowCount).arg(quickCount)));

        QVERIFY(silent.peer.setFaults({}));
        QTRY_COMPARE_WITH_TIMEOUT(editText(slow.get(), "lineEdit_watch_dog"), QString("30"), 30000);
    }

    void writeFailureRows_data()
    {
        QTest::addColumn<bool>("readsFail");
        QTest::addColumn<int>("failureRows");
        // The read a refused write asks for is answered: the write was
        // refused, nothing recovered.
        QTest::newRow("a refused write is not followed by a recovery") << false << 1;
        // The reads fail already and were told: the user's write is told too.
        QTest::newRow("a failed write of an item whose reads fail is told") << true << 2;
    }

    // The watchdog typed and written; the module refuses every write of it
    // (exception 2), and in one row every read too.
    void writeFailureRows()
    {
        QFETCH(bool, readsFail);
        QFETCH(int, failureRows);
        const QString label = "通讯看门狗";
        MappedModule module("tcp", "zemko62.json", "Zemko-62");
        QJsonArray faults{QJsonObject{{"kind", "exception"}, {"code", 2}, {"function", 16}, {"address", 55}}};
        if (readsFail)
            faults << QJsonObject{{"kind", "exception"}, {"code", 2}, {"function", 3}, {"address", 55}};
        QVERIFY(module.start(faults));
        std::unique_ptr<Zemko62> panel = module.open<Zemko62>();
        QWidget* p = panel.get();
        // Rows of every level, so no recovery row is dropped unseen.
        QVector<LogEntry> rows;
        const auto rowsOf = [&](int level, const QString& text) {
            rows += g_logQueue.takeAll();
            return int(std::count_if(rows.begin(), rows.end(), [&](const LogEntry& row) {
                return row.kind == level && row.cells.last() == text;
            }));
        };
        if (readsFail)
            QTRY_COMPARE_WITH_TIMEOUT(rowsOf(2, label), 1, 10000);
        else
            QTRY_COMPARE_WITH_TIMEOUT(editText(p, "lineEdit_watch_dog"), QString("30"), 10000);

        widget<QLineEdit>(p, "lineEdit_watch_dog")->setText("45");
        QTest::mouseClick(widget<QPushButton>(p, "pushButton_ok"), Qt::LeftButton);
        if (readsFail) {
            QTRY_COMPARE_WITH_TIMEOUT(rowsOf(2, label), failureRows, 10000);
        } else {
            // The refused write, then the read it asks for, shown.
            QTRY_VERIFY_WITH_TIMEOUT(writesAt(module, {55}).size() == 1
                                         && editText(p, "lineEdit_watch_dog") == "30",
                                     10000);
            QCOMPARE(rowsOf(2, label), failureRows);
        }
        QCOMPARE(rowsOf(0, label + "恢复正常"), 0);
    }
};

QTEST_MAIN(TestUnreadSettings)
#include "tst_unreadsettings.moc"
