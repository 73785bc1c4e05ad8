/*
 * A dialog for one board's communication settings on a serial port. It is loaded by emitting its
 * own sigConfigChanged with the port name and a board key of the form slave_type. It reads the
 * port from g_comPortMap and the board's record from g_comBoardMap. Modify and Restart check their
 * inputs, then emit the port search thread's sigQuerySetup with request code 2 or 3. The transfer
 * itself is left to that thread.
 */
#include "serial/commoduleinfo.h"

#include "app/applog.h"
#include "platform/logcategories.h"
#include "comm/registries.h"
#include "comm/searchboardcardthread.h"
#include "ui_commoduleinfo.h"

#include <QDebug>

namespace {

SearchBoardCardThread* searchThreadOf(const QString& portName)
{
    auto port = g_comPortMap.constFind(portName);
    return port == g_comPortMap.constEnd() ? nullptr : port->searchThread;
}

// Returns null when either the port or the board key is unknown.
const SerialBoardInfo* boardRecord(const QString& portName, const QString& key)
{
    auto boards = g_comBoardMap.constFind(portName);
    if (boards == g_comBoardMap.constEnd())
        return nullptr;
    auto board = boards->constFind(key);
    return board == boards->constEnd() ? nullptr : &board.value();
}

} // namespace

ComModuleInfo::ComModuleInfo(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::ComModuleInfo)
{
    ui->setupUi(this);
    // The rate list follows g_baudRateMap's order, so a combo index matches the rate index kept in
    // commRegs[5].
    for (int rate : g_baudRateMap)
        ui->comboBox_ModuleBaudRate->addItem(QString::number(rate));
    ui->comboBox_CommuFormat->addItems({"8N", "8E", "8O"});
    ui->checkBox_OkParity->setChecked(true);
    connect(ui->btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The boards know no request for a factory reset.
    ui->btn_Recovery->setEnabled(false);
    connect(this, SIGNAL(sigConfigChanged(QString,QString)), this, SLOT(slotOnConfigChanged(QString,QString)));
}

ComModuleInfo::~ComModuleInfo()
{
    delete ui;
}

// A board whose panel never read its information has no settings image: the
// dialog then shows only what its key says and offers no modify, so nothing
// is ever sent to slave 0 or as settings the board was never asked for.
void ComModuleInfo::slotOnConfigChanged(QString strcom, QString nodeid)
{
    qCDebug(lcSerial).noquote() << "ComModuleInfo::slotOnConfigChanged  " + strcom;
    comName = strcom;
    auto port = g_comPortMap.constFind(strcom);
    ui->lineEdit_PortNum->setText(port == g_comPortMap.constEnd() ? strcom : port->portName);
    // A nodeid of "12_AB" gives slave 12 and type "AB"; the type keeps everything after the first
    // underscore.
    slaveId = nodeid.section('_', 0, 0).toInt();
    boardType = nodeid.section('_', 1);
    const SerialBoardInfo* board = boardRecord(strcom, nodeid);
    // An empty text1 marks a record whose information was never read.
    const bool read = board && !board->text1.isEmpty();
    ui->lineEdit_ModuleType->setText("Pralu-" + boardType);
    ui->lineEdit_HardWareVeri->setText(read ? board->text2 : QString());
    ui->lineEdit_ModuleAddre->setText(QString::number(read ? board->commRegs[4] : slaveId));
    // Index -1 leaves both combos blank for an unread board.
    ui->comboBox_ModuleBaudRate->setCurrentIndex(read ? board->commRegs[5] : -1);
    ui->comboBox_CommuFormat->setCurrentIndex(read ? board->commRegs[6] : -1);
    ui->btn_Modify->setEnabled(read);
    for (QLineEdit* field : {ui->lineEdit_PortNum, ui->lineEdit_ModuleType, ui->lineEdit_HardWareVeri})
        field->setReadOnly(true);
}

// The settings are stored only when the request goes out, so the record
// never claims settings the board did not get.
void ComModuleInfo::on_btn_Modify_clicked()
{
    const QString key = serialBoardKey(slaveId, boardType);
    bool number = false;
    const int address = ui->lineEdit_ModuleAddre->text().toInt(&number);
    const int baudIndex = ui->comboBox_ModuleBaudRate->currentIndex();
    const int formatIndex = ui->comboBox_CommuFormat->currentIndex();
    SearchBoardCardThread* thread = searchThreadOf(comName);
    auto boards = g_comBoardMap.find(comName);
    // Addresses run 1 to 255. Non-numeric text, a blank combo, a missing search thread or a
    // vanished board record each refuse the change and log it.
    if (!number || address < 1 || address > 255 || baudIndex < 0 || formatIndex < 0 || !thread
        || boards == g_comBoardMap.end() || !boards->contains(key)) {
        addBoardLog(2, boardType, slaveId, "设置板卡参数失败！");
        return;
    }
    // Slots 4 to 6 hold the address, the rate index and the format index, the same ones
    // slotOnConfigChanged shows.
    auto& regs = (*boards)[key].commRegs;
    regs[4] = quint16(address);
    regs[5] = quint16(baudIndex);
    regs[6] = quint16(formatIndex);
    emit thread->sigQuerySetup(comName, slaveId, boardType, 2);
    qCDebug(lcSerial).noquote() << "ComModuleInfo::on_btn_Modify_clicked  " + ui->lineEdit_ModuleAddre->text() << baudIndex
                       << key;
}

void ComModuleInfo::on_btn_Restart_clicked()
{
    SearchBoardCardThread* thread = searchThreadOf(comName);
    // slaveId stays 0 until a board is loaded, so a dialog that was never loaded refuses the
    // restart.
    if (!thread || slaveId < 1) {
        addBoardLog(2, boardType, slaveId, "设置板卡重启失败！");
        return;
    }
    emit thread->sigQuerySetup(comName, slaveId, boardType, 3);
}

void ComModuleInfo::on_checkBox_OkParity_stateChanged(int state)
{
    qCDebug(lcSerial) << "88888888" << state;
    // PartiallyChecked leaves the combo as it is.
    if (state == Qt::Unchecked)
        ui->comboBox_CommuFormat->setEnabled(false);
    else if (state == Qt::Checked)
        ui->comboBox_CommuFormat->setEnabled(true);
}
