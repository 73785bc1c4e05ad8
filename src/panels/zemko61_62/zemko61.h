/*
 * Declares the Zemko-61 panel on RegisterMapPanel. It supplies the base panel with its initial
 * reads, gather reads, CSV header, report handling and gather-control switching. It adds slots for
 * refreshing values, setting AO outputs, toggling channel enables and applying per-channel or
 * batch settings. Zemko61Thread is RegisterMapThread under another name.
 */
#pragma once

#include "panels/registermap/registermappanel.h"
#include "panels/registermap/registermapthread.h"
#include "panels/zemko61_62/zemko61model.h"

class QCheckBox;
class QLineEdit;
class QTimer;
class QToolButton;

namespace Ui {
class Zemko61;
}

using Zemko61Thread = RegisterMapThread;

// The panel of a Zemko-61 module: four analog inputs and four analog
// outputs, each with its current or voltage range, reached as a Modbus TCP
// or UDP client.
class Zemko61 : public RegisterMapPanel
{
    Q_OBJECT
public:
    Zemko61(QString address, int port, QString boardName, QString slaveText, QWidget* parent, int netType);
    ~Zemko61() override;

public slots:
    void slotRefreshValue();
    void pushButtonAOsetClick();
    void checkBoxEnableClick();
    void on_comboBox_channel_num_currentIndexChanged(QString arg1);
    void on_pushButton_channel_set_clicked();
    void on_toolButton_batch_set_clicked();

protected:
    QStringList initialReads() const override;
    QVector<GatherRead> gatherReads() const override;
    QStringList csvHeader() const override;
    void handleReport(const QString& key) override;
    void setGatherControlsEnabled(bool enabled) override;

private:
    void initPanel();
    void buildChannelTable();
    void fillCombos();
    void enableRates();

    Ui::Zemko61* ui;
    QTimer* refreshTimer = nullptr;
    // One slot per channel, zemko61::channelCount of them, each zero until it is filled; each AI
    // value sits beside its display text in aiTexts.
    float aiValues[zemko61::channelCount] = {};
    QString aiTexts[zemko61::channelCount];
    float aoValues[zemko61::channelCount] = {};
    // Channel enable flags, one per channel, all zero at construction.
    quint16 channelEnable[zemko61::channelCount] = {};
    QList<QLineEdit*> aiRangeEdits, aiValueEdits, aoRangeEdits, aoValueEdits;
    QList<QToolButton*> aoSetButtons;
    QCheckBox* enableHeaderBox = nullptr;
    QList<QCheckBox*> channelBoxes;
};
