#include "app/globals.h"
#include "app/uihelper.h"
#include "comm/wrapperlibmodbus.h"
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

        // Asked again pass after pass, told once, and never shown as a value.
        QList<LogEntry> errors;
        QTRY_VERIFY_WITH_TIMEOUT((errors += takeLogRows(2), readsAt(module, faulted.first()) >= 3), 20000);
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
};

QTEST_MAIN(TestUnreadSettings)
#include "tst_unreadsettings.moc"
