#pragma once

#include "panels/zemko41x/zemko41ximages.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QWidget>

#include <memory>

class QCSVFile;
class QComboBox;
class QCustomPlotForm;
class QLineEdit;
class QTimer;
class Zemko41XThread;

namespace Ui {
class Zemko41X;
}

// The panel of a Zemko-41 12-channel PID temperature controller, over a
// serial line, as a Modbus TCP or UDP client, or dialled in to one of our TCP
// servers. It asks its worker for work with query codes and shows what the
// worker reports; the words travel through the shared images.
class Zemko41X : public QWidget
{
    Q_OBJECT
public:
    Zemko41X(QString portName, QString slaveText, QString boardText, QWidget* parent);
    Zemko41X(QString address, int port, QString boardText, QString slaveText, QWidget* parent, int netType);
    Zemko41X(QString serverAddress, int serverPort, QString remoteAddress, int remotePort, QString boardText,
             QString slaveText, QWidget* parent, int netType);
    ~Zemko41X() override;

    void querySetup(int linkMode, int queryType);
    void requestInitialReads();

    Zemko41XThread* worker = nullptr;
    int linkMode = 0; // 0 serial, 1 network and dialled-in
    int netType = 0;  // 0 TCP client, 1 UDP client, 2 dialled in
    QString address;
    int port = 0;
    QString serverAddress;
    int serverPort = 0;
    QString portName;
    QString slaveText;
    QString boardText;
    QString csvModule; // the dialled-in module's identity for its CSV files; empty otherwise
    std::shared_ptr<Zemko41XImages> images{new Zemko41XImages};
    bool gathering = false;
    QCSVFile* csvFile = nullptr;
    QCustomPlotForm* plotForm = nullptr;

public slots:
    void slotOnUpdateBoard(QString com_name, int slaveid, int update_type);
    void slotRefreshValue();

private slots:
    void on_pushButton_interval_set_clicked();
    void on_pushButton_start_gather_clicked();
    void on_toolButton_init_para_clicked();
    void on_pushButton_csv_scan_clicked();
    void on_comboBox_channel_num_currentIndexChanged(const QString& text);
    void on_toolButton_fresh_clicked();
    void on_toolButton_batch_set_clicked();
    void on_pushButton_channel_set_clicked();
    void on_pushButton_dog_set_clicked();

private:
    int initPanel();
    void buildChannelTable();
    int createSerialThread(const QString& port, const QString& slave, const QString& board);
    int createNetThread(const QString& netAddress, int netPort, const QString& board, const QString& slave);
    int createRemoteThread(const QString& server, int serverPortNumber, const QString& remote, int remotePort,
                           const QString& board, const QString& slave);
    // Connects, starts and feeds a new worker.
    void startWorker(const QString& logAddress);
    void refuseWorker();
    void showMeasuredValues();
    void showOutputs(int update_type);
    void showInputTypes();
    void showChannel(int channel);
    void pushChartData();
    void setCsvControlsEnabled(bool enabled);
    void startGathering();
    void stopGathering();
    // Marks the blocks a set stores, so no read overwrites them before they go.
    void markSetBlocksStored();

    Ui::Zemko41X* ui;
    QTimer* refreshTimer = nullptr;
    QMap<QString, quint16> inputTypeCodes;
    QMap<quint16, QString> inputTypeNames;
    quint16 chartEnable[12] = {};
    int outputEchoCount = 0;
    bool loggingRun = false; // this gathering run started the CSV log
    float channelCelsius[12] = {};
    QString valueTexts[12];
    QList<QComboBox*> rangeCombos;
    QList<QLineEdit*> valueEdits;
    QList<QLineEdit*> outputEdits;
    QList<QLineEdit*> outputStateEdits;
    QList<QLineEdit*> breakStateEdits;
    QList<QLineEdit*> alarmStateEdits;
};
