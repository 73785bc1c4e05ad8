/*
 * Drives the calibration dialog. Each AI or AO button gathers its side's widgets into a Side,
 * builds a JSON write command from them and hands it to setInfo, which sends it asynchronously to
 * port 60000 of the typed module address and logs the reply. The parameter button instead sends
 * both parameter reads in one exchange and shows the replies formatted. While an exchange runs,
 * the command buttons are disabled, so only one is under way at a time. Calibration values entered
 * per side and type are kept in members and shown again when the value-type combo switches back.
 */
#include "netconfig/correctdialog.h"

#include "app/globals.h"
#include "platform/logcategories.h"
#include "app/uihelper.h"
#include "netconfig/jsoncommand.h"
#include "netconfig/netendpoint.h"
#include "netconfig/rangetable.h"
#include "ui_correctdialog.h"

#include <QDebug>
#include <QRegExpValidator>
#include <QRegularExpression>
#include <QTextCursor>

namespace {
constexpr int jsonPort = 60000;
const char connectFailed[] = "connect tcp server error!";
const char connectSucceeded[] = "connect tcp server success!";
const char replyRefused[] = "tcp server return error!";

// The module takes a calibration value as an optionally signed decimal.
bool isCalibrationValue(const QString& value)
{
    // Anchored, so the whole text must match: "-1.5" and "12" pass, while ".5", "1." and "1e3"
    // fail.
    static const QRegularExpression form(QRegularExpression::anchoredPattern("[+-]?[0-9]+(\\.[0-9]+)?"));
    return form.match(value).hasMatch();
}
}

CorrectDialog::CorrectDialog(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::CorrectDialog)
{
    ui->setupUi(this);
    setWindowTitle("校准");
    // Its content scrolls: on a small screen the dialog stays within reach.
    resize(size().boundedTo(UiHelper::screenArea(true).size()));

    // rangeTable's pairs give both the code sent for each range text and the order of those texts
    // in the combos.
    for (const auto& entry : rangeTable()) {
        rangeCodeByText.insert(entry.first, entry.second);
        rangeTexts.append(entry.first);
        qCDebug(lcNetConfig) << entry.first << entry.second;
    }
    for (const QString& text : rangeTexts)
        qCDebug(lcNetConfig) << text;

    // Channels 0 to 63 are offered, and the channel goes into commands as the combo's text.
    for (int channel = 0; channel < 64; ++channel) {
        ui->comboBox_ai_channel->addItem(QString::number(channel));
        ui->comboBox_ao_channel->addItem(QString::number(channel));
    }
    ui->comboBox_ai_range->addItems(rangeTexts);
    ui->comboBox_ao_range->addItems(rangeTexts);
    for (QComboBox* box : {ui->comboBox_ai_value_type, ui->comboBox_ao_value_type})
        box->addItems({"满度值", "零点值"});

    // The stored endpoint may carry a port; the dialog always uses 60000.
    const QString stored = g_settings.adjustIp.section(':', 0, 0);
    // Only the host part is kept, with a default address when nothing is stored.
    ui->lineEdit_ip->setText(stored.isEmpty() ? QString("192.168.1.100") : stored);
    ui->lineEdit_port->setText(QString::number(jsonPort));
    ui->lineEdit_port->setReadOnly(true);
    ui->lineEdit_port->setEnabled(false);
    ui->textEdit->moveCursor(QTextCursor::End);
    // A validator lets partial text stand while it is edited, so what is sent still goes through
    // moduleAddress.
    ui->lineEdit_ip->setValidator(new QRegExpValidator(
        QRegExp("^((25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\.){3}(25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)$"),
        ui->lineEdit_ip));
}

CorrectDialog::~CorrectDialog()
{
    delete ui;
}

CorrectDialog::Side CorrectDialog::aiSide()
{
    // The pointers let calibrate and showRemembered write and read this side's remembered full and
    // zero values in the dialog's members.
    return {"AI", ui->comboBox_ai_channel, ui->comboBox_ai_range, ui->comboBox_ai_value_type,
            ui->lineEdit_value, ui->checkBox_ai_batch, &aiFullValue, &aiZeroValue};
}

CorrectDialog::Side CorrectDialog::aoSide()
{
    return {"AO", ui->comboBox_ao_channel, ui->comboBox_ao_range, ui->comboBox_ao_value_type,
            ui->lineEdit_ao_value, ui->checkBox_ao_batch, &aoFullValue, &aoZeroValue};
}

void CorrectDialog::appendLog(const QString& line)
{
    ui->textEdit->append(line);
}

// The address as typed may still read as another host ("192.168.11",
// leading zeros); only a canonical one is ever connected to.
QString CorrectDialog::moduleAddress() const
{
    return canonicalIpv4(ui->lineEdit_ip->text());
}

void CorrectDialog::setExchangeUnderWay(bool underWay)
{
    const QList<QWidget*> buttons{ui->pushButton_ai_setrange, ui->pushButton_ao_setrange, ui->pushButton_ai_correct,
                                  ui->pushButton_ao_correct, ui->toolButton_get_correct_info};
    for (QWidget* button : buttons)
        button->setEnabled(!underWay);
}

void CorrectDialog::setInfo(const QString& command, const QString& failureLine)
{
    const QString address = moduleAddress();
    // The setting is saved before sending, and even an address that does not canonicalize is kept
    // as typed.
    g_settings.adjustIp = address.isNull() ? ui->lineEdit_ip->text() : address;
    g_config.writeConfig();

    // Nothing is sent for an unusable address; it is logged as a connection failure.
    if (address.isNull()) {
        appendLog(connectFailed);
        qCDebug(lcNetConfig).noquote() << failureLine;
        return;
    }
    setExchangeUnderWay(true);
    startJsonExchange(this, address, jsonPort, {{command, JsonReplyRead::Set}},
                      [this, command, failureLine](const JsonExchangeResult& result) {
        setExchangeUnderWay(false);
        if (!result.connected) {
            appendLog(connectFailed);
            qCDebug(lcNetConfig).noquote() << failureLine;
            return;
        }
        appendLog(connectSucceeded);
        const JsonReply reply = result.replies.value(0);
        appendLog(reply.text);
        // A write counts as accepted only when a reply came and parseJson finds one of the write
        // acknowledgements in it, so a JSON reply carrying any other command is logged as refused.
        if (reply.count < 1 || parseJson(reply.text) < 0) {
            appendLog(replyRefused);
            qCDebug(lcNetConfig) << "CorrectDialog::setInfo error " << command << reply.text << reply.count;
            qCDebug(lcNetConfig).noquote() << failureLine;
        }
    });
}

void CorrectDialog::setRange(const Side& side, const char* slotName)
{
    // A range text missing from the table maps to code 0, the default that QHash::value returns.
    const QString range = QString::number(rangeCodeByText.value(side.range->currentText()));
    const QString command = buildWriteRangeJson(side.interface, side.channel->currentText(), range,
                                                side.batch->isChecked() ? "1" : "0");
    setInfo(command, QString("CorrectDialog::%1 error %2").arg(slotName, command));
}

void CorrectDialog::calibrate(const Side& side, const char* slotName)
{
    const QString value = side.value->text();
    // A value not in the module's form is refused locally and logged, and it is not remembered.
    if (!isCalibrationValue(value)) {
        appendLog(QString("calibration value \"%1\" not sent: digits with an optional sign and decimal point only")
                      .arg(value));
        return;
    }
    // Index 0 of the type combo is the full-scale entry, as added in the constructor. The value is
    // remembered before sending, whether or not the module accepts it.
    const bool full = side.valueType->currentIndex() == 0;
    *(full ? side.fullValue : side.zeroValue) = value;
    const QString type = full ? "Full" : "Zero";
    const QString command = buildWriteCalibrationJson(side.interface, side.channel->currentText(),
                                                      side.batch->isChecked() ? "1" : "0", type, value);
    setInfo(command, QString("CorrectDialog::%1 error %2 %3").arg(slotName, type, command));
}

void CorrectDialog::showRemembered(const Side& side, const QString& typeText)
{
    // Texts other than the two the constructor added leave the value field as it is.
    if (typeText == "满度值")
        side.value->setText(*side.fullValue);
    else if (typeText == "零点值")
        side.value->setText(*side.zeroValue);
}

void CorrectDialog::on_pushButton_ai_setrange_clicked()
{
    setRange(aiSide(), "on_pushButton_ai_setrange_clicked");
}

void CorrectDialog::on_pushButton_ao_setrange_clicked()
{
    setRange(aoSide(), "on_pushButton_ao_setrange_clicked");
}

void CorrectDialog::on_pushButton_ai_correct_clicked()
{
    calibrate(aiSide(), "on_pushButton_ai_correct_clicked");
}

void CorrectDialog::on_pushButton_ao_correct_clicked()
{
    calibrate(aoSide(), "on_pushButton_ao_correct_clicked");
}

void CorrectDialog::on_comboBox_ai_value_type_currentIndexChanged(const QString& text)
{
    showRemembered(aiSide(), text);
}

void CorrectDialog::on_comboBox_ao_value_type_currentIndexChanged(const QString& text)
{
    showRemembered(aoSide(), text);
}

void CorrectDialog::on_toolButton_clear_clicked()
{
    ui->textEdit->clear();
}

// Both parameter reads go over one connection; the AO read only follows an
// AI reply.
void CorrectDialog::on_toolButton_get_correct_info_clicked()
{
    const QString address = moduleAddress();
    if (address.isNull()) {
        appendLog(connectFailed);
        return;
    }
    setExchangeUnderWay(true);
    startJsonExchange(this, address, jsonPort,
                      {{readAiParamCommand(), JsonReplyRead::Line}, {readAoParamCommand(), JsonReplyRead::Line}},
                      [this, address](const JsonExchangeResult& result) {
        setExchangeUnderWay(false);
        showParams(address, result);
    });
}

// A parameter reply that did not come or is no JSON says so in the log.
void CorrectDialog::showParams(const QString& address, const JsonExchangeResult& result)
{
    if (!result.connected) {
        appendLog(connectFailed);
        return;
    }
    appendLog(connectSucceeded);
    const char* tags[] = {"CorrectDialogconnectToServer", "CorrectDialogconnectToServer "};
    // At most two replies are shown, the AI one first; with fewer, only those that came are shown.
    for (int i = 0; i < result.replies.size() && i < 2; ++i) {
        const JsonReply& reply = result.replies.at(i);
        qCDebug(lcNetConfig) << tags[i] << address << jsonPort << reply.text << reply.count;
        // An empty formatted text stands both for a missing reply and for one that did not parse.
        const QString formatted = reply.count > 0 ? formatJson(reply.text) : QString();
        appendLog(formatted.isEmpty() ? QString(replyRefused) : formatted);
    }
}
