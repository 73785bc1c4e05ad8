/*
 * Declares the playback page. The reader's rows reach private slots that buffer them in columnData
 * and timeKeys under dataMutex, and refreshTimer drains that buffer into the graphs. columnModel
 * holds the editable table from which columnMap is built, and sigColumnSet carries that map to the
 * reader.
 */
#pragma once

#include <QMap>
#include <QMutex>
#include <QTimer>
#include <QVariant>
#include <QVector>
#include <QWidget>
#include <qcustomplot.h>

class QCSVFileData;
class QMenu;
class QStandardItemModel;
class QTableView;
class QTextEdit;

namespace Ui {
class DataQueryForm;
}

// The "数据回放" page: replays a CSV data file as a chart, with column
// aliases, read and refresh rates, alarm limits and two text logs.
class DataQueryForm : public QWidget
{
    Q_OBJECT
public:
    explicit DataQueryForm(QWidget* parent = nullptr);
    ~DataQueryForm() override;

signals:
    // Carries the channel count and the column map, a QMap<int, QString> wrapped in a QVariant, to
    // the reader.
    void sigColumnSet(int, QVariant);

private slots:
    void slotOnDataCome(double time, QVariant data);
    void slotStop(bool start);
    void slotOpenFailed(QString path);
    void realtimeDataSlot();
    void selectionChanged();
    void contextMenuRequest(QPoint pos);
    void showLegend();
    void unshowLegned();
    void showGragh();
    void unShowGragh();
    void on_toolButton_scan_clicked();
    void on_pushButton_start_clicked();
    void on_pushButton_clear_clicked();
    void on_comboBox_read_rate_currentIndexChanged(QString text);
    void on_comboBox_fresh_rate_currentIndexChanged(QString text);
    void on_pushButton_alarm_high_clicked();
    void on_pushButton_alarm_low_clicked();
    void on_toolButton_ok_count_clicked();
    void on_toolButton_add_clicked();
    void on_toolButton_delete_clicked();
    void on_toolButton_ok_clicked();
    void on_toolButton_alarm_clear_clicked();
    void on_toolButton_alarm_save_clicked();
    void on_toolButton_log_clear_clicked();
    void on_toolButton_log_save_clicked();
    void on_toolButton_resize_clicked();
    void on_toolButton_unfold_clicked();
    void on_toolButton_capture_clicked();

private:
    void appendLog(QString& message);
    void rebuildGraphs();
    void setChannelRows(int count);
    void removeSelectedRows(QTableView* view);
    void styleChart();
    void setRowNumber(int row, int number);
    void drawBufferedRows();
    void setPlaying(bool on);
    void emptyGraphs();
    void setFirstSelectedGraphVisible(bool visible);
    void saveText(QTextEdit* edit, const QString& proposedName);

    // Guards columnData and timeKeys, which slotOnDataCome fills and drawBufferedRows and
    // emptyGraphs empty.
    QMutex dataMutex;
    // Buffered values keyed by column index; each is as long as timeKeys, with NaN where a row had
    // no value.
    QMap<int, QVector<double>> columnData;
    // Row times in seconds since the epoch, used as the graphs' x keys.
    QVector<double> timeKeys;
    Ui::DataQueryForm* ui;
    QTimer refreshTimer{this}; // runs during a replay
    bool playing = false;
    QCSVFileData* reader;
    QStandardItemModel* columnModel;
    // The column number that the add button gives its next row.
    int nextRow = 0;
    int channelCount = 8;
    // Maps column number to alias; its key order fixes the order of the graphs.
    QMap<int, QString> columnMap;
    int refreshInterval = 20;
    double alarmHigh = 0.0;
    double alarmLow = 0.0;
    // One context menu per graph, parented to the form and deleted whenever the graphs are
    // rebuilt.
    QMap<QCPGraph*, QMenu*> graphMenus;
    // X range of the last draw, restored by the resize button.
    QCPRange lastXRange{0, 0};
    bool replayEnded = false; // the next start replays onto empty graphs
};
