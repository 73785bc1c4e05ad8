/*
 * The Pralu port page: a ComPortPage over g_comPortMap that adds its flow-control and time-out
 * fields to the common widgets before setUpPage wires them.
 */
#include "serial/comportinfo.h"

#include "comm/registries.h"
#include "serial/comportpageforms.h"
#include "ui_comportinfo.h"

ComPortInfo::ComPortInfo(QWidget* parent)
    : ComPortPage({&g_comPortMap, "ComPortInfo", 1, false, false}, parent)
    , ui(new Ui::ComPortInfo)
{
    ui->setupUi(this);
    ComPortPageWidgets widgets = commonPortPageWidgets(ui);
    widgets.flowControl = ui->comboBox_Flowcorls;
    widgets.timeout = ui->lineEdit_Timeout;
    widgets.timeoutUnit = ui->label_ms;
    setUpPage(widgets);
}

ComPortInfo::~ComPortInfo()
{
    delete ui;
}
