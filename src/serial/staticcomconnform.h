#pragma once

#include <QString>
#include <QWidget>

namespace Ui {
class StaticComConnForm;
}

// Enters one Zemko board on a serial port of the network tree directly, by
// address and type, without a sweep: stores the port's settings and asks the
// main window to list the board.
class StaticComConnForm : public QWidget
{
    Q_OBJECT
public:
    explicit StaticComConnForm(QWidget* parent);
    ~StaticComConnForm() override;

    QString loadedPort() const { return m_com; }

signals:
    void sigBoardCardConnect(QString com, QString board_name, QString id);
    void sigConfigChanged(QString strName, bool enable);

private slots:
    void on_pushButton_connect_clicked();
    void slotOnConfigChanged(QString strName, bool enable);

private:
    void unload();

    Ui::StaticComConnForm* ui;
    QString m_com;
};
