#pragma once

#include <QString>
#include <QWidget>

namespace Ui {
class TcpFormConfig;
}

// Shows one started TCP server with its address and port, and stops and
// starts it again.
class TcpFormConfig : public QWidget
{
    Q_OBJECT

public:
    explicit TcpFormConfig(QWidget* parent = nullptr);
    ~TcpFormConfig() override;

signals:
    void sigConfigChanged(QString strName, QString ip, QString port, bool enable);
    void sigAddServer(QString Name, QString ip, int port);

private slots:
    void slotOnConfigChanged(QString strName, QString ip, QString port, bool enable);
    void on_pushButton_start_stop_clicked();

private:
    Ui::TcpFormConfig* ui;
    QString name;
    QString port;
    QString ip;
};
