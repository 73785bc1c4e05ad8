/*
 * Tests the calibration dialog against a fake module that speaks JSON over TCP on a fresh loopback
 * address and a fixed port. In init each test points the saved calibration address at that
 * address. It then builds a dialog, presses its buttons and reads both the dialog's log and the
 * commands the module reports receiving. Fault names passed to the module make it reply badly: a
 * single byte, plain text, nothing, or a reply missing pieces. Some tests start no module at all,
 * to exercise the connect-failure path.
 */
#include "app/globals.h"
#include "comm/tcpclient.h"
#include "fakemodule.h"
#include "widgetlookup.h"
#include "netconfig/correctdialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {
// The dialog shows this port in a disabled field, so the user chooses only the address.
constexpr int jsonPort = 60000;
}

class TestCorrectDialog : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // A fresh loopback address per test, so no two tests share a listener.
    QString address;
    // Replaced on each startModule call and released in cleanup.
    std::unique_ptr<FakeModule> module;

    void startModule(const QString& fault = "none")
    {
        // With "none" the module replies correctly; each other fault name changes how it answers.
        module = std::make_unique<FakeModule>(QStringList{"json", "--host", address, "--port",
                                                          QString::number(jsonPort), "--fault", fault});
        QVERIFY(module->start());
    }

    QString nextCommand()
    {
        // The module reports each command it receives on a line tagged CMD, as hex of the UTF-8
        // bytes; this waits for the next such line and decodes it back to text.
        return QString::fromUtf8(QByteArray::fromHex(module->waitForLine("CMD").toLatin1()));
    }

    static QStringList logLines(CorrectDialog& dialog)
    {
        // One entry per log line, with the newest message last.
        return childWidget<QTextEdit>(dialog, "textEdit")->toPlainText().split('\n');
    }

    // The command buttons wait while an exchange is under way.
    static bool exchangeEnded(CorrectDialog& dialog)
    {
        // Polls for up to 15 seconds; a false result means the exchange never ended.
        return QTest::qWaitFor([&] { return childWidget<QToolButton>(dialog, "toolButton_get_correct_info")->isEnabled(); },
                               15000);
    }

    void click(CorrectDialog& dialog, const QString& button)
    {
        // Waits for the exchange to end after the press, so a test that reads the log afterwards
        // sees the exchange's final line.
        QAbstractButton* pressed = childWidget<QAbstractButton>(dialog, qPrintable(button));
        pressed->click();
        QVERIFY(exchangeEnded(dialog));
    }

private slots:
    // The dialog lists its range table on the debug output.
    void initTestCase()
    {
        // Messages other than debug still reach stderr, so warnings stay visible.
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type != QtDebugMsg)
                fprintf(stderr, "%s\n", qPrintable(text));
        });
    }

    void init()
    {
        g_config.setPath(dir.filePath("config.json"));
        // The dialog reads its address from adjustIp when it is built, so this must be set before
        // any dialog exists.
        address = uniqueLoopbackAddress();
        g_settings.adjustIp = address;
    }

    void cleanup()
    {
        module.reset();
    }

    void showsTheStoredAddressWithoutItsPort_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        // A stored port is dropped from the shown address, and an empty setting falls back to a
        // built-in default address.
        QTest::newRow("address and port") << "127.9.8.7:60000" << "127.9.8.7";
        QTest::newRow("bare address") << "127.9.8.7" << "127.9.8.7";
        QTest::newRow("empty") << "" << "192.168.1.100";
    }

    void showsTheStoredAddressWithoutItsPort()
    {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        g_settings.adjustIp = stored;
        CorrectDialog dialog;
        QCOMPARE(childWidget<QLineEdit>(dialog, "lineEdit_ip")->text(), shown);
        QLineEdit* port = childWidget<QLineEdit>(dialog, "lineEdit_port");
        QCOMPARE(port->text(), QString("60000"));
        QVERIFY(!port->isEnabled());
        // The AI range list holds 118 entries, and the AO channel list reaches at least index 63,
        // with channels numbered from 0.
        QCOMPARE(childWidget<QComboBox>(dialog, "comboBox_ai_range")->count(), 118);
        QCOMPARE(childWidget<QComboBox>(dialog, "comboBox_ao_channel")->itemText(63), QString("63"));
    }

    void setRangeSendsTheRangeCode_data()
    {
        QTest::addColumn<bool>("ai");
        QTest::addColumn<int>("channel");
        QTest::addColumn<QString>("range");
        QTest::addColumn<bool>("batch");
        QTest::addColumn<QString>("command");
        // Each range text maps to a numeric code: the AI 4 to 20 mA entry sends "12", the AO 0 to
        // 10 mA entry sends "0" and the thermocouple entry sends "112". Keys come out sorted and
        // every value is a string.
        QTest::newRow("AI ch 5 4-20 mA") << true << 5 << "4～20mA" << false
            << R"({"batch":"0","channel":"5","command":"write range","interface":"AI","range":"12"})";
        QTest::newRow("AO code 0, batch") << false << 63 << "0～10mA" << true
            << R"({"batch":"1","channel":"63","command":"write range","interface":"AO","range":"0"})";
        QTest::newRow("thermocouple") << true << 0 << "K型 ( -40℃～1300℃ )" << false
            << R"({"batch":"0","channel":"0","command":"write range","interface":"AI","range":"112"})";
    }

    void setRangeSendsTheRangeCode()
    {
        QFETCH(bool, ai);
        QFETCH(int, channel);
        QFETCH(QString, range);
        QFETCH(bool, batch);
        QFETCH(QString, command);
        startModule();
        CorrectDialog dialog;
        // "ai" or "ao" picks which half of the dialog's widgets the row drives, and the combo
        // index equals the channel number.
        const QString side = ai ? "ai" : "ao";
        childWidget<QComboBox>(dialog, qPrintable("comboBox_" + side + "_channel"))->setCurrentIndex(channel);
        childWidget<QComboBox>(dialog, qPrintable("comboBox_" + side + "_range"))->setCurrentText(range);
        childWidget<QCheckBox>(dialog, qPrintable("checkBox_" + side + "_batch"))->setChecked(batch);
        click(dialog, "pushButton_" + side + "_setrange");
        QCOMPARE(nextCommand(), command);
        // The module's reply is logged as received.
        QCOMPARE(logLines(dialog).last(), QString(R"({"command": "write range ok"})"));
    }

    // A reply is judged by what it says, not by its length.
    void writeRepliesAreJudged_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QStringList>("logTail");
        // A correct reply ends the log with the connect line and then the reply. Each fault row
        // logs the raw reply, empty when the module stays silent, followed by the error line.
        QTest::newRow("accepted") << "none"
            << QStringList{"connect tcp server success!", R"({"command": "write range ok"})"};
        QTest::newRow("one byte that is no JSON") << "onebyte"
            << QStringList{"connect tcp server success!", "1", "tcp server return error!"};
        QTest::newRow("text") << "notjson"
            << QStringList{"connect tcp server success!", "this is not json", "tcp server return error!"};
        QTest::newRow("silent") << "silent"
            << QStringList{"connect tcp server success!", "", "tcp server return error!"};
    }

    void writeRepliesAreJudged()
    {
        QFETCH(QString, fault);
        QFETCH(QStringList, logTail);
        startModule(fault);
        CorrectDialog dialog;
        // setInfo starts an exchange with the given command, so the test waits for it to end just
        // as after a button press.
        dialog.setInfo(R"({"batch":"0","channel":"0","command":"write range","interface":"AI","range":"12"})",
                       "refused");
        QVERIFY(exchangeEnded(dialog));
        const QStringList lines = logLines(dialog);
        // Only the last lines of the log are compared, as many as the row expects.
        QCOMPARE(lines.mid(lines.size() - logTail.size()), logTail);
    }

    void calibrationValueIsSentAsTypedAndRemembered()
    {
        startModule();
        CorrectDialog dialog;
        QComboBox* type = childWidget<QComboBox>(dialog, "comboBox_ai_value_type");
        QLineEdit* value = childWidget<QLineEdit>(dialog, "lineEdit_value");
        // With this type chosen the dialog sends "Zero", and the value goes out exactly as typed:
        // "1.000", not reformatted.
        type->setCurrentText("零点值");
        value->setText("1.000");
        click(dialog, "pushButton_ai_correct");
        QCOMPARE(nextCommand(), QString(R"({"batch":"0","channel":"0","command":"write calibration",)"
                                        R"("interface":"AI","type":"Zero","value":"1.000"})"));
        // Each type keeps the last value sent for it: the other type shows its own value, empty
        // here, and switching back restores "1.000".
        type->setCurrentText("满度值");
        QCOMPARE(value->text(), QString());
        type->setCurrentText("零点值");
        QCOMPARE(value->text(), QString("1.000"));

        // The AO side keeps its own values.
        QComboBox* aoType = childWidget<QComboBox>(dialog, "comboBox_ao_value_type");
        QLineEdit* aoValue = childWidget<QLineEdit>(dialog, "lineEdit_ao_value");
        aoValue->setText("-20.5");
        click(dialog, "pushButton_ao_correct");
        QCOMPARE(nextCommand(), QString(R"({"batch":"0","channel":"0","command":"write calibration",)"
                                        R"("interface":"AO","type":"Full","value":"-20.5"})"));
        aoType->setCurrentText("零点值");
        QCOMPARE(aoValue->text(), QString());
        aoType->setCurrentText("满度值");
        QCOMPARE(aoValue->text(), QString("-20.5"));
        // The AI side's other type is still empty, so AO values never leak into the AI side.
        type->setCurrentText("满度值");
        QCOMPARE(value->text(), QString());
    }

    void valueRememberedWhenTheModuleIsAway()
    {
        CorrectDialog dialog;
        // No module is running; a signed value is accepted and is remembered even though the
        // connect fails.
        childWidget<QLineEdit>(dialog, "lineEdit_value")->setText("+5");
        click(dialog, "pushButton_ai_correct");
        QCOMPARE(logLines(dialog).last(), QString("connect tcp server error!"));
        childWidget<QComboBox>(dialog, "comboBox_ai_value_type")->setCurrentText("零点值");
        childWidget<QComboBox>(dialog, "comboBox_ai_value_type")->setCurrentText("满度值");
        QCOMPARE(childWidget<QLineEdit>(dialog, "lineEdit_value")->text(), QString("+5"));
    }

    // Empty, non-numeric and comma-decimal values never reach the module's
    // calibration, and are not remembered either.
    void uncheckedValuesAreRefused_data()
    {
        // Each row is refused before any connect: only a sign, digits, and a point with digits on
        // both sides pass.
        QTest::addColumn<QString>("value");
        QTest::newRow("empty") << "";
        QTest::newRow("letters") << "abc";
        QTest::newRow("comma decimal") << "1,5";
        QTest::newRow("trailing point") << "1.";
        QTest::newRow("leading point") << ".5";
        QTest::newRow("two signs") << "+-1";
        QTest::newRow("exponent") << "1e3";
        QTest::newRow("blank") << " 1";
    }

    void uncheckedValuesAreRefused()
    {
        QFETCH(QString, value);
        startModule();
        CorrectDialog dialog;
        QLineEdit* edit = childWidget<QLineEdit>(dialog, "lineEdit_value");
        edit->setText(value);
        // The button is pressed directly because nothing is exchanged, so there is no exchange to
        // wait for.
        childWidget<QPushButton>(dialog, "pushButton_ai_correct")->click();
        // The refusal line names the value; for the empty row this second check passes trivially.
        QVERIFY(logLines(dialog).last().contains("not sent"));
        QVERIFY(logLines(dialog).last().contains(value));
        childWidget<QComboBox>(dialog, "comboBox_ai_value_type")->setCurrentText("零点值");
        childWidget<QComboBox>(dialog, "comboBox_ai_value_type")->setCurrentText("满度值");
        // A refused value is not remembered for its type.
        QCOMPARE(edit->text(), QString());
        // Nothing reached the module: the next command it logs is the range.
        click(dialog, "pushButton_ai_setrange");
        // nextCommand returns the first command the module logged, so a range command here proves
        // the calibration never went out.
        QVERIFY(nextCommand().contains("write range"));
    }

    void noModuleLogsAndSavesTheAddress()
    {
        CorrectDialog dialog;
        // Removing the config file shows that the press itself writes the file back.
        QFile::remove(g_config.filePath());
        click(dialog, "pushButton_ai_setrange");
        QCOMPARE(logLines(dialog).last(), QString("connect tcp server error!"));
        // The address is saved even though the connection failed.
        QCOMPARE(g_settings.adjustIp, address);
        QFile file(g_config.filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains(address.toUtf8()));
    }

    // "127.168.11" and leading zeros read as other hosts in the socket layers:
    // only four decimal parts go out, in their canonical form.
    void addressIsCanonicalOrRefused()
    {
        startModule();
        const QStringList parts = address.split('.');
        CorrectDialog dialog;
        QLineEdit* ip = childWidget<QLineEdit>(dialog, "lineEdit_ip");
        QStringList padded;
        // Each part is padded to three digits: parts 127, 0, 0 and 5 become 127.000.000.005.
        for (const QString& part : parts)
            padded.append(part.rightJustified(3, '0'));
        ip->setText(padded.join('.'));
        click(dialog, "pushButton_ai_setrange");
        QVERIFY(nextCommand().contains("write range"));
        // The zero-padded form is accepted but saved in canonical form.
        QCOMPARE(g_settings.adjustIp, address);

        // Three-part form: the last two parts fold into one number, part three times 256 plus part
        // four, so 3 and 7 give 775.
        ip->setText(QString("%1.%2.%3").arg(parts[0], parts[1]).arg(parts[2].toInt() * 256 + parts[3].toInt()));
        click(dialog, "pushButton_ai_setrange");
        QCOMPARE(logLines(dialog).last(), QString("connect tcp server error!"));
        click(dialog, "toolButton_get_correct_info");
        QCOMPARE(logLines(dialog).last(), QString("connect tcp server error!"));
        // Neither press reached the module, since no CMD line was logged.
        QVERIFY(module->takeLines("CMD").isEmpty());
    }

    void readParameters_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("errorLines");
        // Each row gives how many error lines the two reads should log: "aosilent" and "noeol"
        // each cost one, and "notjson" costs two.
        QTest::newRow("both answered") << "none" << 0;
        QTest::newRow("AO silent") << "aosilent" << 1;
        QTest::newRow("no line end") << "noeol" << 1;
        QTest::newRow("not JSON") << "notjson" << 2;
    }

    void readParameters()
    {
        QFETCH(QString, fault);
        QFETCH(int, errorLines);
        startModule(fault);
        // The setting holds the address with a port while the field holds the bare address.
        g_settings.adjustIp = address + ":60000";
        CorrectDialog dialog;
        childWidget<QLineEdit>(dialog, "lineEdit_ip")->setText(address);
        click(dialog, "toolButton_get_correct_info");
        const QString log = childWidget<QTextEdit>(dialog, "textEdit")->toPlainText();
        QCOMPARE(log.count("tcp server return error!"), errorLines);
        // Answered reads are logged as JSON indented with four spaces.
        if (fault == "none" || fault == "aosilent")
            QVERIFY(log.contains("    \"command\": \"read AI param\""));
        if (fault == "none")
            QVERIFY(log.contains("    \"command\": \"read AO param\""));
        // Reading never changes the saved address.
        QCOMPARE(g_settings.adjustIp, address + ":60000");
        // The clear button empties the whole log.
        childWidget<QToolButton>(dialog, "toolButton_clear")->click();
        QCOMPARE(childWidget<QTextEdit>(dialog, "textEdit")->toPlainText(), QString());
    }
};

QTEST_MAIN(TestCorrectDialog)
#include "tst_correctdialog.moc"
