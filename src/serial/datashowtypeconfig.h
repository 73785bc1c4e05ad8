#pragma once

#include "serial/selfrange.h"

#include <QDialog>
#include <QVector>

namespace Ui {
class DataShowTypeConfig;
}

// Sets per channel how a value is shown: engineering value, raw code, or a
// custom value with unit, maximum and minimum. Works on a copy of the
// caller's settings and writes all channels back on apply.
class DataShowTypeConfig : public QDialog
{
    Q_OBJECT
public:
    static constexpr int MaxChannels = 64;

    explicit DataShowTypeConfig(QWidget* parent = nullptr);
    ~DataShowTypeConfig() override;

    // Takes the caller's settings; the arrays must outlive the dialog.
    void init(int count, quint16* showTypes, SelfRange* selfRanges);

signals:
    void sigShowTypeChanged();

private slots:
    void on_comboBox_channel_currentIndexChanged(int index);
    void on_comboBox_show_type_currentIndexChanged(int index);
    void on_pushButton_apply_clicked();

private:
    void showCustomRange(int channel);
    bool readCustomRange(SelfRange* range);

    QVector<SelfRange> selfRanges;
    QVector<quint16> showTypes;
    int channelCount = 0;
    quint16* panelShowTypes = nullptr;
    SelfRange* panelSelfRanges = nullptr;
    Ui::DataShowTypeConfig* ui;
};
