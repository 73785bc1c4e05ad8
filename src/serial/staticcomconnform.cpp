/*
 * Form that loads a port from the global port map into its combos, edits and button. On connect it
 * writes the chosen line settings back into that map entry and emits the board type and address.
 * sigConfigChanged is wired to the form's own slot, so emitting it with a port name loads the
 * page, and unload resets the page when the port is missing.
 */
#include "serial/staticcomconnform.h"

#include "comm/registries.h"
#include "serial/portopening.h"
#include "ui_staticcomconnform.h"

#include <QIntValidator>

StaticComConnForm::StaticComConnForm(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::StaticComConnForm)
{
    ui->setupUi(this);
    // The signal is public, so whoever emits it drives this slot; the form reacts to its own
    // signal instead of being called directly.
    connect(this, SIGNAL(sigConfigChanged(QString,bool)), this, SLOT(slotOnConfigChanged(QString,bool)));
    for (int rate : g_baudRateMap)
        ui->comboBox_baud->addItem(QString::number(rate));
    ui->comboBox_parity->addItems({"8N", "8E", "8O"});
    ui->comboBox_data_bit->addItems({"5", "6", "7", "8"});
    ui->comboBox_stop_bit->addItems({"1", "1.5", "2"});
    ui->comboBox_flow_control->addItems({"无", "软件(XON/XOFF)", "硬件(RTS/CTS)", "硬件(DSR/DTR)"});
    ui->comboBox_boardtype->addItems({"Zemko-52", "Zemko-41", "Zemko-63"});
    // Address 0 is the line's broadcast: every board would take the writes.
    ui->lineEdit_addr->setValidator(new QIntValidator(1, 255, ui->lineEdit_addr));
    ui->lineEdit_timeout->setValidator(new QIntValidator(1, 60000, ui->lineEdit_timeout));
    ui->lineEdit_addr->setText("1");
    ui->lineEdit_timeout->setText("500");
    // The form starts with no port loaded and the connect button disabled.
    unload();
}

StaticComConnForm::~StaticComConnForm()
{
    delete ui;
}

// No port, or its port went: nothing to enter a board on.
void StaticComConnForm::unload()
{
    m_com.clear();
    ui->lineEdit_name->clear();
    ui->lineEdit_name->setReadOnly(false);
    ui->pushButton_connect->setEnabled(false);
}

void StaticComConnForm::slotOnConfigChanged(QString strName, bool)
{
    // A name not in the map, including an empty one, unloads the page.
    const auto port = g_netSerialPortMap.constFind(strName);
    if (port == g_netSerialPortMap.constEnd()) {
        unload();
        return;
    }
    m_com = strName;
    // The port page offers faster rates than this page: such a rate shows
    // no entry and stays stored unless the user picks one.
    ui->comboBox_baud->setCurrentIndex(ui->comboBox_baud->findText(QString::number(portBaudRate(port->baudIndex))));
    // Ignores an index outside the combo, so a stored value with no entry (findText gives -1)
    // leaves the previous choice showing.
    const auto select = [](QComboBox* combo, int index) {
        if (index >= 0 && index < combo->count())
            combo->setCurrentIndex(index);
    };
    select(ui->comboBox_data_bit, ui->comboBox_data_bit->findText(QString::number(port->dataBits)));
    select(ui->comboBox_parity, port->parity);
    select(ui->comboBox_stop_bit, ui->comboBox_stop_bit->findText(QString::number(port->stopBits)));
    select(ui->comboBox_flow_control, port->flowControl);
    ui->lineEdit_name->setText(strName);
    ui->lineEdit_name->setReadOnly(true);
    ui->pushButton_connect->setEnabled(true);
}

void StaticComConnForm::on_pushButton_connect_clicked()
{
    // The port is looked up again because it may have left the map since the page was loaded.
    auto port = g_netSerialPortMap.find(m_com);
    if (m_com.isEmpty() || port == g_netSerialPortMap.end()) {
        unload();
        return;
    }
    // When no baud entry is shown, the stored rate index is kept; otherwise the shown text's
    // position in the rate list becomes the index.
    const int baudIndex = ui->comboBox_baud->currentIndex() >= 0
                              ? portBaudRateTexts().indexOf(ui->comboBox_baud->currentText())
                              : port->baudIndex;
    const int stopBits = storableStopBits(ui->comboBox_stop_bit->currentText());
    // storableStopBits gives 0 for a choice the line cannot store; the failure is logged and
    // nothing in the port is changed.
    if (stopBits == 0) {
        logPortOpenFailure(m_com, portBaudRate(baudIndex),
                           QString("%1 stop bits are not supported by the line").arg(ui->comboBox_stop_bit->currentText()));
        return;
    }
    port->baudIndex = quint16(baudIndex);
    port->dataBits = quint16(ui->comboBox_data_bit->currentText().toInt());
    port->stopBits = quint16(stopBits);
    port->parity = quint16(ui->comboBox_parity->currentIndex());
    port->flowControl = quint16(ui->comboBox_flow_control->currentIndex());
    // An empty or out-of-range timeout leaves the stored timeout as it was.
    if (ui->lineEdit_timeout->hasAcceptableInput())
        port->timeout = quint16(ui->lineEdit_timeout->text().toInt());
    emit sigBoardCardConnect(m_com, ui->comboBox_boardtype->currentText(), ui->lineEdit_addr->text());
}
