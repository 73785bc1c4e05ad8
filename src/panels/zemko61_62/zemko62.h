#pragma once

#include "panels/registermap/registermappanel.h"
#include "panels/registermap/registermapthread.h"
#include "panels/zemko61_62/zemko62model.h"

#include <QMap>
#include <QSet>

class AutoUpLoadTcpServer;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QTimer;
class QToolButton;

namespace Ui {
class Zemko62;
}

using Zemko62Thread = RegisterMapThread;

// The panel of a Zemko-62 module: 16 thermocouple inputs with break states,
// two alarm outputs, module and auto-upload settings, and the receiver of the
// frames the module pushes by itself.
class Zemko62 : public RegisterMapPanel
{
    Q_OBJECT
public:
    // A Modbus TCP (netType 0) or UDP (1) client board.
    Zemko62(QString address, int port, QString boardName, QString slaveText, QWidget* parent, int netType);
    // A module that dialled in to one of the program's TCP servers (netType 2).
    Zemko62(QString serverAddress, int serverPort, QString remoteAddress, int remotePort, QString boardName,
            QString slaveText, QWidget* parent, int netType);
    ~Zemko62() override;

    // The address the auto-upload receiver listens on; all IPv4 interfaces
    // unless a test gives its own loopback address.
    void setUploadListenAddress(const QString& listenAddress);

public slots:
    void slotRefreshValue();
    void checkBoxEnableClick();
    void pushButtonDOsetClick();
    void on_comboBox_channel_num_currentIndexChanged(QString arg1);
    void on_pushButton_channel_set_clicked();
    void on_toolButton_batch_set_clicked();
    void on_pushButton_ok_clicked();
    void on_pushButton_fresh_clicked();
    void on_pushButton_register_ok_clicked();
    void on_pushButton_auto_start_clicked();
    void slot_on_frame(int firstChannel, QVector<quint16> values, QString peerAddress);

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
    void convertValues();
    void applyUploadLayout();
    QString convertedText(int channel, quint16 raw) const;

    Ui::Zemko62* ui;
    AutoUpLoadTcpServer* autoUploadServer = nullptr;
    QTimer* refreshTimer = nullptr;
    float aiValues[zemko62::channelCount] = {};
    QString aiTexts[zemko62::channelCount];
    quint16 channelEnable[zemko62::channelCount] = {};
    QList<QLineEdit*> aiRangeEdits, aiValueEdits, breakStateEdits, doValueEdits;
    QList<QToolButton*> doSetButtons;
    QCheckBox* enableHeaderBox = nullptr;
    QList<QCheckBox*> channelBoxes;
    QMap<int, QLineEdit*> uploadEdits;
    bool autoUploadRunning = false;
    QString uploadListenAddress = "0.0.0.0";
    QSet<QString> notedUploadPeers;
    bool layoutNoted = false;
};
