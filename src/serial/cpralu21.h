#pragma once

#include "serial/praluconfigfile.h"
#include "serial/praluconversion.h"
#include "serial/selfrange.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QVector>
#include <QWidget>

class CPralu21Thread;
class DataShowTypeConfig;
class QCheckBox;
class QComboBox;
class QCSVFile;
class QCustomPlotForm;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
struct SerialBoardInfo;

namespace Ui {
class CPralu21;
}

// The page of one Pralu-21 module, the 24-channel analog input module on a
// serial port: channel table, live chart, CSV logging, the module's
// safe-communication time, and the channel settings file.
class CPralu21 : public QWidget
{
    Q_OBJECT
public:
    static constexpr int Channels = PraluChannels;

    CPralu21(const QString& portName, const QString& slaveText, const QString& boardType,
             QWidget* parent = nullptr);
    ~CPralu21() override;

    void exportConfig();
    void importConfig();

    // The worker, for benchmarks that set its timing; null when the panel
    // could not reach the module at all.
    CPralu21Thread* thread() const { return worker; }

public slots:
    void slotOnUpdateBoard(QString com_name, int slaveid, int update_type, QVector<quint16> data);
    void slotRefreshValue();
    void slotOnUpdateChannelEnableState();
    void checkBoxEnableClick();
    void checkBoxValueClick();
    void pushButtonMaxResetClick();
    void pushButtonMinResetClick();
    void comboBox_currentIndexChanged(QString str);
    void pushButtonBatchClick();
    void pushButtonConfigClick();
    void slotOnShowTypeChanged();

private slots:
    void on_pushButton_start_gather_clicked();
    void on_pushButton_interval_set_clicked();
    void on_pushButton_csv_scan_clicked();
    void on_pushButton_safetime_setup_clicked();

private:
    void initForm();
    void initBoard(const QString& port, const QString& slaveText, const QString& type);
    // The board's record, or none once the board was deleted.
    SerialBoardInfo* listedRecord();
    void buildChannelTable();
    void sendCode(int code);
    void formatValues(int count, const quint16* raw, double* out, QString* texts);
    void pushChartData(const quint16* raw, const double* converted, int count);
    void applyChartRange();
    void refreshRangesAndUnits();
    void showRangeOf(int channel);
    void valueUpdate(const QVector<quint16>& raw);
    void historyUpdate(const QVector<quint16>& raw, QString* texts, const QList<QLineEdit*>& edits);
    void setChannelEditsEnabled(bool enabled);
    bool tableKnown(bool known, int readCode);
    int channelOfSender() const;
    // Marks the sender's reset coil, or all 24 from channel 0 with the batch box.
    void markResets(int code, const QCheckBox* batchBox);
    void storeMask(const QVector<quint16>& mask);
    QVector<PraluChannelConfig> channelConfigs() const;
    void tellFailure(const QString& text);

    QString portName;
    int slaveId = 0;
    QString boardType;
    Ui::CPralu21* ui;
    QCustomPlotForm* plotForm = nullptr;
    CPralu21Thread* worker = nullptr;
    DataShowTypeConfig* showTypeDialog = nullptr;
    int chartMode = ChartRaw;
    QTimer* refreshTimer = nullptr;
    bool gathering = false;
    QCSVFile* csvFile = nullptr;

    QList<QLineEdit*> valueEdits, maxEdits, minEdits;
    QList<QCheckBox*> enableBoxes;
    QList<QComboBox*> rangeCombos;
    QList<QLabel*> unitLabels;
    QList<QPushButton*> maxResetButtons, minResetButtons;

    quint16 safeTime = 0;
    SelfRange selfRanges[Channels];
    quint16 showTypes[Channels] = {};
    quint16 ranges[Channels] = {};
    double values[Channels] = {};
    quint16 rawValues[Channels] = {};
    quint16 enables[Channels] = {}; // the chart reads these
    quint16 enableMask[2] = {};
    QString valueTexts[Channels];
    quint16 hisMax[Channels] = {};
    quint16 hisMin[Channels] = {};
    QString maxTexts[Channels];
    QString minTexts[Channels];
    QMap<QString, quint16> rangeCodes;
    QMap<quint16, QString> rangeTexts;

    QCheckBox* enableBatchBox = nullptr;
    QCheckBox* valueBox = nullptr;
    QCheckBox* maxBox = nullptr;
    QCheckBox* maxBatchBox = nullptr;
    QCheckBox* minBox = nullptr;
    QCheckBox* minBatchBox = nullptr;
    QPushButton* batchButton = nullptr;

    // Whether the range and enable tables came from the module (read, or a
    // write it took); until then nothing is written from them.
    bool rangesKnown = false;
    bool enablesKnown = false;
    // Set while the panel itself moves combos to show the module's codes.
    bool showingModule = false;
    QList<int> shownRangeIndex; // each combo's index as last shown or accepted
    QList<int> runChannels;     // the enabled channels of the gathering run's header
};
