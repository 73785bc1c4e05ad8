/*
 * Lets the user pick a local IPv4 address and a port, and asks for a TCP or UDP server there
 * through sigAddServer. The page learns which of the two it serves from sigConfigChanged. The
 * constructor preselects the address and port saved in g_settings.tcpServer as "address:port", and
 * falls back to port 12345 when nothing usable is stored.
 */
#include "netconfig/tcpserverlistenform.h"

#include "app/globals.h"
#include "app/uihelper.h"
#include "netconfig/netendpoint.h"
#include "ui_tcpserverlistenform.h"

TcpServerListenForm::TcpServerListenForm(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::TcpServerListenForm)
{
    ui->setupUi(this);
    connect(this, SIGNAL(sigConfigChanged(QString,bool)), this, SLOT(slotOnConfigChanged(QString,bool)));
    ui->comboBox_ip->addItems(UiHelper::localIpv4List());
    const QStringList stored = g_settings.tcpServer.split(':');
    if (!g_settings.tcpServer.isEmpty() && stored.size() == 2) {
        // A saved address that is no longer among the local ones leaves the combo on its first
        // item, but the saved port is still shown.
        const int index = ui->comboBox_ip->findText(stored[0], Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index >= 0)
            ui->comboBox_ip->setCurrentIndex(index);
        ui->lineEdit_port->setText(stored[1]);
    } else {
        ui->lineEdit_port->setText("12345");
    }
}

TcpServerListenForm::~TcpServerListenForm()
{
    delete ui;
}

void TcpServerListenForm::slotOnConfigChanged(QString strName, bool)
{
    name = strName;
    ui->groupBox->setTitle(name + " 服务连接");
}

// Only a listed address and a real port are asked for: an empty address
// would listen on every interface, and "70000" on another port than shown.
void TcpServerListenForm::on_pushButton_add_clicked()
{
    if (name != "TCP Server" && name != "UDP Server")
        return;
    const QString address = ui->comboBox_ip->currentText();
    const int port = portFromText(ui->lineEdit_port->text());
    if (address.isEmpty() || port == 0) {
        UiHelper::tellInfo(name + "服务启动失败！");
        return;
    }
    emit sigAddServer(name, address, port);
    // Only the TCP server's choice is saved; a UDP server request stores nothing.
    if (name == "TCP Server") {
        g_settings.tcpServer = address + ":" + QString::number(port);
        g_config.writeConfig();
    }
}
