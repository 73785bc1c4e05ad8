#pragma once

#include "comm/serialportconfig.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTimer;
class QToolButton;

// What tells the two port pages apart.
struct ComPortPageKind
{
    QMap<QString, SerialPortConfig>* registry;
    const char* className; // starts the page's debug lines
    int queryCode; // 1 reads a board's identity, 5 its name
    bool typedStart; // the sweep starts at the typed address and stops at 255
    bool storesPause; // "设置" stores the pause after each transaction
};

// The widgets of a port page's form that the page drives; the Pralu page
// alone has flow control and time-out.
struct ComPortPageWidgets
{
    QLineEdit* portName = nullptr;
    QComboBox* baudRate = nullptr;
    QComboBox* dataBits = nullptr;
    QComboBox* stopBits = nullptr;
    QComboBox* parity = nullptr;
    QComboBox* flowControl = nullptr;
    QLineEdit* timeout = nullptr;
    QLabel* timeoutUnit = nullptr;
    QPushButton* ok = nullptr;
    QPushButton* cancel = nullptr;
    QPushButton* search = nullptr;
    QPushButton* setting = nullptr;
    QLineEdit* start = nullptr;
    QLineEdit* current = nullptr;
    QLineEdit* pause = nullptr;
    QProgressBar* progress = nullptr;
    QRadioButton* showPackets = nullptr;
    QRadioButton* hidePackets = nullptr;
    QList<QPair<QToolButton*, QString>> legend; // button, image file
};

// A serial port page: shows and stores one port's settings, switches the
// packet log and sweeps the port's slave addresses for boards, one address
// per tick, through the port's search thread.
class ComPortPage : public QWidget
{
    Q_OBJECT
public:
    ~ComPortPage() override;

    QString loadedPort() const { return portName; }
    bool isSearching() const { return searching; }
    void setSweepInterval(int ms);

signals:
    void sigConfigChanged(QString strcom, bool enable);
    void sigSearchThreadCreated(QString strcom);

protected:
    ComPortPage(const ComPortPageKind& kind, QWidget* parent);
    void setUpPage(const ComPortPageWidgets& widgets);

private slots:
    void slotOnConfigChanged(QString strcom, bool enable);
    void on_pushButton_ok_clicked();
    void on_pushButton_cancel_clicked();
    void on_pushButton_search_clicked();
    void slot_on_timer();
    void on_radioButton_show_packet_clicked();
    void on_radioButton_unshow_packet_clicked();
    void on_Btn_Setting_clicked();

private:
    SerialPortConfig* record() const;
    void showRecordSettings(const SerialPortConfig& port);
    void setSettingsEnabled(bool enable);
    bool applySettings();
    bool startSweep();
    // The line of port `line` is open (its master in the record), or it
    // would not open.
    void lineOpened(const QString& line, bool opened);
    void stopSweep();
    void unload();

    const ComPortPageKind m_kind;
    ComPortPageWidgets w;
    QString portName;
    QTimer* sweepTimer = nullptr;
    int startAddress = 1;
    int currentAddress = 1;
    bool searching = false;
    bool lastAsked = false; // the query for the last address went out
};
