#pragma once

#include "charts/csvrowclock.h"
#include "panels/registermap/fieldbinding.h"
#include "panels/registermap/registermap.h"

#include <QHash>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QCSVFile;
class QCustomPlotForm;
class QLineEdit;
class QPushButton;
class RegisterMapThread;

// What every register-map panel (Zemko-61, -62, -63) does alike: its
// register map and worker on the direct or the remote road, the request
// words, the acquisition switch with the CSV header, the folder and interval
// buttons, the chart feed and an orderly close. A model adds its form, its
// map and its hooks.
class RegisterMapPanel : public QWidget
{
    Q_OBJECT
public:
    ~RegisterMapPanel() override;

    // Response and byte time-outs a model sets on the shared context, and
    // whether libmodbus re-opens the link after a failure.
    struct NetTimeouts
    {
        int responseMs;
        int byteMs;
        bool linkRecovery;
    };

    // Acquisition read: key, kept (read every pass) or once.
    struct GatherRead
    {
        QString key;
        int keep;
    };

    static constexpr int minInterval = 10; // ms
    static constexpr int maxInterval = 3600000;

    bool isGathering() const { return gathering; }

public slots:
    void slotOnUpdateBoard(QString com_name, int slaveid, int update_type, int data_type = 0);
    void on_pushButton_start_gather_clicked();
    void on_pushButton_csv_scan_clicked();
    void on_pushButton_interval_set_clicked();

protected:
    // The form's widgets that the frame drives.
    struct FrameWidgets
    {
        QLineEdit* interval = nullptr;
        QPushButton* startGather = nullptr;
        QCheckBox* saveCsv = nullptr;
        QPushButton* csvScan = nullptr;
        QLineEdit* csvPath = nullptr;
    };

    RegisterMapPanel(const QVector<RegisterBlock>& blocks, const QString& boardName, QWidget* parent);

    // Construction steps of the models' constructors, in this order:
    // beginInit, the model's initPanel, createNetThread or createRemoteThread,
    // endInit.
    void beginInit(const QString& logAddress);
    void endInit();
    // Frame part of initPanel: widgets, interval and folder texts, chart.
    // csvFolder gives the folder shown at opening and the start folder of
    // the folder dialog, asked afresh at each click.
    void initFrame(const FrameWidgets& widgets, const std::function<QString()>& csvFolder, QWidget* chartHost,
                   int channelCount, quint16* channelEnable);
    int createNetThread(const QString& address, int port, const QString& slaveText, int netType,
                        const NetTimeouts& timeouts);
    int createRemoteThread(const QString& serverAddress, int serverPort, const QString& remoteAddress,
                           int remotePort, const QString& slaveText);
    // Stops the worker, then writes and closes the CSV file; models call it
    // first in their destructor, before anything the worker reports into goes.
    void shutDown();

    void querySetup(int linkMode, int queryType);
    void setReadRequest(const QString& key, int request, int keep);
    void setWriteRequest(const QString& key, int request, int keep);
    void pushChartData(const float* values, int count);
    // Queues a data row while acquiring with the CSV option on; only then
    // is the row made, by makeRow(time field of now).
    template<typename MakeRow>
    void queueCsvRow(const MakeRow& makeRow)
    {
        if (savingCsv())
            toWriter(makeRow(csvClock.bracketedNow()));
    }
    RegisterItem& item(const QString& key) const;

    // Channel-table and form helpers the models share.
    static QLineEdit* addTableEdit(QGridLayout* grid, const QString& name, int row, int column, bool readOnly);
    // Two rows of blank labels under the table, columns 0 to columns - 1.
    static void addSpacingRows(QGridLayout* grid, int firstRow, int columns);
    // The entry as the page shows it (the module's value with the user's
    // staged changes); nothing while neither read nor wholly staged.
    std::optional<quint16> knownValue(const QString& key, int index) const;
    // The model's settings fields, bound once the form is built. Each shows
    // its entries (nothing while unknown) at once and whenever its item, or
    // one its text depends on, is reported, unless the user changed it.
    void bindFields(const QVector<SettingsField>& declarations);
    // The page turned to `channel`: the fields that follow it show that
    // channel; what the user typed for the other one is dropped.
    void showChannel(int channel);
    // Stages what the user changed in `fields`, in their order: a field the
    // user left alone goes back as the module holds it. When a text is
    // refused, or `check` refuses the result (given the entries as they
    // would be), the user is told and nothing is staged.
    bool stageFields(const QList<QWidget*>& fields, const std::function<bool(const EntryLookup&)>& check = {});
    // The channel of the table button or box that sent the click: the number
    // after the first "_" of its name, when the name starts with `prefix`;
    // -1 otherwise.
    int senderChannel(const QString& prefix) const;
    // True when entry 0 of every item is known (read or staged); otherwise
    // tells the user a copy of channel 0 has to wait.
    bool channelZeroKnown(const QStringList& keys) const;
    // Enable word to the per-channel flags and the check boxes (no clicks),
    // then the chart shows and hides its curves.
    void showEnables(quint16 word, quint16* channelEnable, const QList<QCheckBox*>& boxes);

    // Model hooks.
    virtual QStringList initialReads() const = 0;
    virtual QVector<GatherRead> gatherReads() const = 0;
    virtual QStringList csvHeader() const = 0;
    virtual void handleReport(const QString& key) = 0;
    virtual void setGatherControlsEnabled(bool enabled) = 0;

    std::shared_ptr<RegisterMap> registerMap;
    std::unique_ptr<RegisterMapThread> worker;
    std::unique_ptr<QCSVFile> csvWriter;
    QCustomPlotForm* chart = nullptr;
    FrameWidgets frame;
    std::function<QString()> csvStartFolder;
    int linkMode = 1;
    int netType = 0;
    bool gathering = false;
    int pollInterval = 500;
    QString address;
    int port = 0;
    QString serverAddress;
    int serverPort = 0;
    QString comName;
    QString slaveText;
    QString boardName;
    // Tells this module's CSV files apart from another's of the same name
    // parts; empty where the parts name the module.
    QString csvModule;

private:
    void startWorker();
    bool savingCsv() const;
    void toWriter(const QStringList& row);

    FieldContext fieldContext(int channel, const EntryLookup& entry) const;
    void showField(FieldBinding& field, bool leaving);

    QString logAddress;
    CsvRowClock csvClock;
    std::vector<std::unique_ptr<FieldBinding>> fields;
    // The fields to show anew by reported item: a pass reports far more
    // often than the page is built.
    QHash<QString, QVector<FieldBinding*>> fieldsByItem;
    int pageChannel = 0;
};
