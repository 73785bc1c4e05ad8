/*
 * Shows the TCP server the page was told about, and stops or restarts it. Name, address and port
 * arrive through sigConfigChanged, which the constructor routes to slotOnConfigChanged. Each
 * button press looks the server up again under the key "ip_port" in g_tcpServerMap, so a press for
 * a server that is no longer there does nothing.
 */
#include "netconfig/tcpformconfig.h"

#include "platform/logcategories.h"
#include "app/uihelper.h"
#include "comm/registries.h"
#include "comm/tcpserver.h"
#include "ui_tcpformconfig.h"

#include <QDebug>

namespace {
// The server shown, looked up without entering a record for it.
TcpServer* serverOf(const QString& ip, const QString& port)
{
    // value() gives a default record for a missing key without inserting it, which operator[]
    // would do.
    return g_tcpServerMap.value(ip + "_" + port).tcpServer;
}
}

TcpFormConfig::TcpFormConfig(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::TcpFormConfig)
{
    ui->setupUi(this);
    ui->lineEdit->setReadOnly(true);
    ui->lineEdit_port->setReadOnly(true);
    connect(this, SIGNAL(sigConfigChanged(QString,QString,QString,bool)),
            this, SLOT(slotOnConfigChanged(QString,QString,QString,bool)));
}

TcpFormConfig::~TcpFormConfig()
{
    delete ui;
}

void TcpFormConfig::slotOnConfigChanged(QString strName, QString ip, QString port, bool)
{
    name = strName;
    this->ip = ip;
    this->port = port;
    ui->groupBox->setTitle(strName);
    ui->lineEdit->setText(ip);
    ui->lineEdit_port->setText(port);
    TcpServer* server = serverOf(ip, port);
    ui->pushButton_start_stop->setText(server && server->isListening() ? "停止" : "启动");
}

void TcpFormConfig::on_pushButton_start_stop_clicked()
{
    TcpServer* server = serverOf(ip, port);
    if (!server)
        return;
    if (server->isListening()) {
        server->stopServer();
        ui->pushButton_start_stop->setText("启动");
        qCDebug(lcNetConfig) << "TcpFormConfig::on_pushButton_start_stop_clicked" << g_tcpServerMap.value(ip + "_" + port).address;
        return;
    }
    // startServer returns 0 on success. Any other value leaves the button at "启动" and tells the
    // server's error text.
    if (server->startServer(ip, port.toInt()) == 0) {
        ui->pushButton_start_stop->setText("停止");
        return;
    }
    UiHelper::tellInfo("TCP Server服务启动失败！\n" + server->errorText());
}
