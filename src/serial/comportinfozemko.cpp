#include "serial/comportinfozemko.h"

#include "comm/registries.h"
#include "serial/comportpageforms.h"
#include "ui_comportinfozemko.h"

// The Zemko port page over g_netSerialPortMap uses only the common widgets, so the flow-control
// and time-out fields stay null.
ComPortInfoZemko::ComPortInfoZemko(QWidget* parent)
    : ComPortPage({&g_netSerialPortMap, "ComPortInfoZemko", 5, true, true}, parent)
    , ui(new Ui::ComPortInfoZemko)
{
    ui->setupUi(this);
    setUpPage(commonPortPageWidgets(ui));
}

ComPortInfoZemko::~ComPortInfoZemko()
{
    delete ui;
}
