#pragma once

#include <QDialog>
#include <QString>

namespace Ui {
class ComModuleInfo;
}

// Shows the communication settings of one Pralu board found on a port of the
// serial device tree, gives it a new address, rate and format and restarts
// it, through the port's search thread.
class ComModuleInfo : public QDialog
{
    Q_OBJECT
public:
    explicit ComModuleInfo(QWidget* parent);
    ~ComModuleInfo() override;

signals:
    void sigConfigChanged(QString strcom, QString nodeid);

private slots:
    void slotOnConfigChanged(QString strcom, QString nodeid);
    void on_btn_Modify_clicked();
    void on_btn_Restart_clicked();
    void on_checkBox_OkParity_stateChanged(int state);

private:
    Ui::ComModuleInfo* ui;
    QString comName;
    int slaveId = 0;
    QString boardType;
};
