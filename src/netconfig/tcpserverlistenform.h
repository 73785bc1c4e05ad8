#pragma once

#include <QString>
#include <QWidget>

namespace Ui {
class TcpServerListenForm;
}

// Asks the main window for a TCP or UDP server on a local address and port.
class TcpServerListenForm : public QWidget
{
    Q_OBJECT

public:
    explicit TcpServerListenForm(QWidget* parent = nullptr);
    ~TcpServerListenForm() override;

signals:
    void sigConfigChanged(QString strName, bool enable);
    void sigAddServer(QString Name, QString ip, int port);

private slots:
    void slotOnConfigChanged(QString strName, bool enable);
    void on_pushButton_add_clicked();

private:
    Ui::TcpServerListenForm* ui;
    QString name;
};
