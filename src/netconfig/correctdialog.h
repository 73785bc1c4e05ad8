#pragma once

#include "netconfig/jsonexchange.h"

#include <QDialog>
#include <QHash>
#include <QString>
#include <QStringList>

namespace Ui {
class CorrectDialog;
}
class QComboBox;
class QLineEdit;
class QCheckBox;

// Sets the range of a module's analog input or output channel, calibrates its
// zero and full-scale points and reads the module's AI and AO parameters,
// all over the module's JSON command port.
class CorrectDialog : public QDialog
{
    Q_OBJECT

public:
    explicit CorrectDialog(QWidget* parent = nullptr);
    ~CorrectDialog() override;

    // Sends one write command to the address shown (port 60000) off the GUI
    // thread; the log tells the outcome when it is known. failureLine goes to
    // the debug output when the module did not accept the command.
    void setInfo(const QString& command, const QString& failureLine);

private slots:
    void on_pushButton_ai_setrange_clicked();
    void on_pushButton_ao_setrange_clicked();
    void on_pushButton_ai_correct_clicked();
    void on_pushButton_ao_correct_clicked();
    void on_toolButton_get_correct_info_clicked();
    void on_toolButton_clear_clicked();
    void on_comboBox_ai_value_type_currentIndexChanged(const QString& text);
    void on_comboBox_ao_value_type_currentIndexChanged(const QString& text);

private:
    // The widgets and remembered values of one side, AI or AO.
    struct Side
    {
        QString interface;
        QComboBox* channel;
        QComboBox* range;
        QComboBox* valueType;
        QLineEdit* value;
        QCheckBox* batch;
        QString* fullValue;
        QString* zeroValue;
    };
    Side aiSide();
    Side aoSide();
    void setRange(const Side& side, const char* slotName);
    void calibrate(const Side& side, const char* slotName);
    void showRemembered(const Side& side, const QString& typeText);
    void appendLog(const QString& line);
    QString moduleAddress() const;
    // One exchange at a time: the command buttons wait while one is under way.
    void setExchangeUnderWay(bool underWay);
    void showParams(const QString& address, const JsonExchangeResult& result);

    Ui::CorrectDialog* ui;
    QHash<QString, quint16> rangeCodeByText;
    QStringList rangeTexts;
    QString aiZeroValue;
    QString aiFullValue;
    QString aoZeroValue;
    QString aoFullValue;
};
