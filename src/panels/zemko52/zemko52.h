#pragma once

#include "charts/csvtextcolumn.h"
#include "panels/zemko52/zemko52exchange.h"
#include "platform/modbuscontext.h"

#include <QHash>
#include <QMap>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QVector>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLineEdit;
class QMutex;
class QProgressDialog;
class QThread;
struct FormatPoll;

namespace Ui {
class Zemko52;
}

// The page of the Zemko-52 data logger: its settings, read and written by
// exchanges in threads of their own, one at a time and in order, their
// results shown in the GUI thread; the TF-card format with a status poll in
// the thread pool; and a chart that replays CSV files.
class Zemko52 : public QWidget
{
    Q_OBJECT
public:
    Zemko52(QString portName, QString slaveText, QString boardName, QWidget* parent = nullptr);
    ~Zemko52() override;

    // The format poll's pace (5000 ms, 12 reads); tests shorten it.
    void setFormatPoll(int periodMs, int tries);
    // The reader thread of a file being loaded, null when none is.
    QThread* csvReaderThread() const;
    // The playback timer, for tests that tick it themselves.
    QTimer* playbackTimer();
    // An exchange with the logger runs or waits; the buttons that start one
    // are off meanwhile.
    bool exchanging() const;

public slots:
    void slotComboBoxIndexChanged(int index);
    void slotReviewModeIndexChanged(int index);
    void on_pBtn_ReadAll_clicked();
    void on_pBtn_WriteAll_clicked();
    void onDataReady(QStringList strNameList, int xData, CsvTextColumn timeData,
                     QVector<QVector<double> > channelsData);
    void selectionChanged();

private slots:
    void on_pBtn_TFFormatting_clicked();
    void on_pBtn_SetWrite_clicked();
    void on_pBtn_FollowChannel0_clicked();
    void on_pBtn_Modify_clicked();
    void on_pBtn_OpenFile_clicked();
    void on_pBtn_StartPlayBack_clicked();
    void on_pBtn_StopPlayBack_clicked();

private:
    // What the last successful read or write of a field exchanged, and what
    // the widget showed then: a write sends these words while the widget
    // still shows the same, so untouched settings go back bit for bit.
    struct FieldRecord
    {
        QVector<quint16> words;
        QString shown;
        bool known = false;
        bool edited = false; // changed by the user since the panel opened
    };
    // One write of a settings page; fields: the widgets whose words it
    // carries, in order, with their word counts.
    struct WriteStep
    {
        int address;
        QVector<quint16> words;
        QString failureRow;
        QList<QPair<QWidget*, int>> fields;
    };
    using Converter = std::function<std::optional<QVector<quint16>>()>;
    using Replies = QVector<Zemko52Reply>;
    using ReplyHandler = std::function<void(const Replies&)>;
    struct PendingExchange
    {
        QVector<Zemko52Request> requests;
        ReplyHandler apply;
    };

    void collectWidgets();
    void initBoard(const QString& portName, const QString& slaveText, const QString& boardName);
    void connectCombos();
    void trackEdits();
    void readAll(int slaveId);

    // False, with a row saying so, when the panel has no line to the logger.
    bool lineOpen();
    // Runs the requests after any exchange before them; apply gets the
    // replies in the GUI thread, unless the panel has gone.
    void exchange(QVector<Zemko52Request> requests, ReplyHandler apply);
    void startNextExchange();
    void onExchangeDone();
    void enableExchangeButtons();
    // The reply at *next of a read series: false, with rows saying why, when
    // the read failed, and silently when the series ended before it.
    bool takeRead(const Replies& replies, int* next, int address, int count, quint16* dest);
    void showReadAll(const Replies& replies);
    void log(int level, const QString& text);

    static QString shownState(QWidget* field);
    void remember(QWidget* field, const QVector<quint16>& words);
    void remember(QWidget* field, const QVector<quint16>& words, const QString& shown);
    bool fieldWords(QWidget* field, const QString& caption, const Converter& convert, QVector<quint16>* words,
                    QString* refusal);
    // The words of a text the user gives: refused as "输入无效" when it does not convert.
    bool typedWords(const QString& caption, const Converter& convert, QVector<quint16>* words, QString* refusal);
    // Logs doneRow when every step was written.
    void runWrites(const QList<WriteStep>& steps, const QString& doneRow);
    bool conversionStep(int k, WriteStep* step, QString* refusal);

    void onFormatStatus(quint16 status, QPointer<QProgressDialog> dialog);
    void onFormatTimeout(QPointer<QProgressDialog> dialog);
    void watchFormat();
    void readCapacities();
    void showCapacities(const Replies& replies, int* next, bool updateBar);
    QProgressDialog* loadProgress();
    void onReaderFinished(const QString& path);
    void playbackTick();
    void fitPlaybackTicks();

    Ui::Zemko52* ui;
    ModbusContextPtr ctx;
    QMutex* lineLock = nullptr;
    QPointer<Zemko52Exchange> runningExchange;
    ReplyHandler runningApply;
    QList<PendingExchange> pendingExchanges;
    QList<QLineEdit*> nameEdits;
    QList<QLineEdit*> upperLimitEdits;
    QList<QLineEdit*> lowerLimitEdits;
    QList<QLineEdit*> kValueEdits;
    QList<QLineEdit*> bValueEdits;
    QList<QComboBox*> rangeCombos;
    QList<QComboBox*> convCombos;
    QString boardName;
    QString portName;
    int playPos = 0;
    CsvTextColumn timeData;
    QVector<QVector<double> > channelData;
    bool playing = false;
    bool paused = false;
    QTimer playTimer;
    int slaveId = 0;

    QHash<QWidget*, FieldRecord> records;
    int formatPeriodMs = 5000;
    int formatTries = 12;
    QList<std::weak_ptr<FormatPoll>> formatPolls;
    QPointer<QThread> readerThread;
    std::shared_ptr<std::atomic<bool>> readerCancel;
    QProgressDialog* loadDialog = nullptr;
    bool readerDelivered = false;
    int playTickLimit = 1;
    QString loadedPath;
};
