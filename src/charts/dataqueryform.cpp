/*
 * Plays a CSV file back into a chart. A reader object is given the file name, the column map and
 * the read interval, and it hands each row over as a time and a vector of values. Rows are
 * buffered per column under a mutex and checked against the alarm limits as they arrive. A timer
 * that runs only while playing moves the buffer into the graphs and redraws them. The table of
 * column numbers and aliases decides which graphs exist, and each change to it rebuilds them and
 * sends the map to the reader.
 */
#include "charts/dataqueryform.h"

#include "app/filesave.h"
#include "app/globals.h"
#include "platform/logcategories.h"
#include "app/uihelper.h"
#include "charts/chartcapture.h"
#include "charts/chartstyle.h"
#include "charts/graphpalette.h"
#include "charts/qcsvfiledata.h"

#include "ui_dataqueryform.h"

#include <QDebug>
#include <QMenu>
#include <QStandardItemModel>

#include <limits>

DataQueryForm::DataQueryForm(QWidget* parent) : QWidget(parent), ui(new Ui::DataQueryForm)
{
    ui->setupUi(this);

    // The reader has no parent: the destructor stops and deletes it, and it deletes the column
    // model the same way.
    reader = new QCSVFileData;
    reader->start();

    ui->lineEdit_path->setReadOnly(true);
    ui->lineEdit_alarm_high->setClearButtonEnabled(true);
    ui->lineEdit_alarm_low->setClearButtonEnabled(true);

    qRegisterMetaType<QVariant>("QVariant");
    connect(reader, &QCSVFileData::sigOnDataCome, this, &DataQueryForm::slotOnDataCome);
    connect(reader, &QCSVFileData::sigStop, this, &DataQueryForm::slotStop);
    connect(reader, &QCSVFileData::sigOpenFailed, this, &DataQueryForm::slotOpenFailed);

    styleChart();

    ui->checkBox_scroll->setChecked(true);
    connect(&refreshTimer, &QTimer::timeout, this, &DataQueryForm::realtimeDataSlot);
    refreshTimer.setObjectName("refreshTimer");
    // refreshInterval starts at 20 ms and keeps that value until
    // on_comboBox_fresh_rate_currentIndexChanged replaces it with a selected rate.
    refreshTimer.setInterval(refreshInterval);

    // Column 0 holds the CSV column number as text and column 1 the alias that becomes the graph's
    // name.
    columnModel = new QStandardItemModel(0, 2);
    columnModel->setHorizontalHeaderLabels({"第几列", "列别名"});
    ui->tableView->setModel(columnModel);
    ui->tableView->setColumnWidth(0, 70);
    ui->tableView->horizontalHeader()->setStretchLastSection(true);
    ui->tableView->verticalHeader()->hide();
    ui->tableView->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    ui->tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    ui->tableView->setSelectionMode(QAbstractItemView::SingleSelection);

    // The number before the space in each entry is the interval in ms that the rate slots parse;
    // with 0 ms the refresh timer fires whenever the event loop is idle.
    const QStringList rates{"0 ms", "1 ms", "5 ms", "10 ms", "50 ms", "100 ms", "200 ms", "500 ms", "1000 ms"};
    ui->comboBox_read_rate->addItems(rates);
    ui->comboBox_fresh_rate->addItems(rates);
    ui->comboBox_read_rate->setCurrentText("500 ms");
    ui->comboBox_fresh_rate->setCurrentText("500 ms");

    ui->lineEdit_channelCount->setText("8");
    // This must be connected before setChannelRows, which emits sigColumnSet through
    // on_toolButton_ok_clicked, so that the reader receives the initial eight-column map.
    connect(this, &DataQueryForm::sigColumnSet, reader, &QCSVFileData::slotColumnSet);
    setChannelRows(8);
    ui->lineEdit_path->setText(g_settings.dataPlaybackPath);
}

DataQueryForm::~DataQueryForm()
{
    reader->stop();
    delete reader;
    delete columnModel;
    delete ui;
}

void DataQueryForm::styleChart()
{
    QCustomPlot* plot = ui->customPlot;
    applyChartBackground(plot);
    QFont legendFont = font();
    legendFont.setPointSize(6);
    plot->legend->setVisible(true);
    plot->legend->setFont(legendFont);
    plot->legend->setBrush(QBrush(QColor(153, 153, 153, 125)));
    styleChartAxis(plot->xAxis, true);
    styleChartAxis(plot->yAxis, false);
    styleChartAxis(plot->yAxis2, false);
    styleChartGrid(plot->xAxis);
    styleChartGrid(plot->yAxis);

    plot->yAxis2->setVisible(true);
    // The right axis follows every range change of the left one, so both show the same scale.
    connect(plot->yAxis, SIGNAL(rangeChanged(QCPRange)), plot->yAxis2, SLOT(setRange(QCPRange)));
    plot->yAxis->setRange(0, 100);
    plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom | QCP::iSelectPlottables | QCP::iSelectAxes
                          | QCP::iSelectLegend);
    plot->legend->setSelectableParts(QCPLegend::spItems);
    connect(plot, &QCustomPlot::selectionChangedByUser, this, &DataQueryForm::selectionChanged);
    plot->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(plot, &QWidget::customContextMenuRequested, this, &DataQueryForm::contextMenuRequest);
    fitDateTimeTicks(plot, plot->xAxis, "yy.MM.dd HH:mm:ss.zzz");
}

// Prefixes the current local time in brackets before appending the line; the caller's string is
// changed as well, because it is passed by reference.
void DataQueryForm::appendLog(QString& message)
{
    message = "[" + QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss.zzz") + "] " + message;
    ui->textEdit_log->append(message);
}

void DataQueryForm::slotOnDataCome(double time, QVariant data)
{
    // Rows of a pass that a clear or a new file has ended are not drawn.
    if (reader->rowIsStale())
        return;
    // The values come as a QVector<double> inside the QVariant, and time is in seconds since the
    // epoch, since the alarm text multiplies it by 1000 to get milliseconds.
    const QVector<double> values = data.value<QVector<double>>();
    const double missing = std::numeric_limits<double>::quiet_NaN();
    QMutexLocker lock(&dataMutex);
    // Each alarm line gives the row's time, the column index, the kind and the value to six
    // significant digits, such as "[...] 3 high 12.5".
    const auto alarm = [&](int i, const char* kind, double value) {
        const QString timeText = QDateTime::fromMSecsSinceEpoch(qint64(time * 1000.0)).toString("yyyy-MM-dd HH:mm:ss.zzz");
        ui->textEdit_alarm->append("[" + timeText + "] " + QString::number(i) + kind + QString::number(value, 'g', 6));
    };
    // Every column keeps one entry per row (NaN for a row without that value),
    // so times and values stay paired.
    const int count = qMax(values.size(), columnData.size());
    // Worked case: the first row has 3 values and the second has 5. On the second row, columns 3
    // and 4 are created holding one NaN, because timeKeys has one entry, and then they get their
    // values, so every column and timeKeys have length 2. A later, shorter row gets NaN in the
    // columns it lacks.
    for (int i = 0; i < count; ++i) {
        auto column = columnData.find(i);
        if (column == columnData.end())
            column = columnData.insert(i, QVector<double>(timeKeys.size(), missing));
        const double value = i < values.size() ? values.at(i) : missing;
        column->append(value);
        // A NaN fails both comparisons, so missing values never raise an alarm. With no limit
        // entered both limits are 0, so a checked high box alarms on every positive value.
        if (ui->checkBox_high->isChecked() && value > alarmHigh)
            alarm(i, " high ", value);
        if (ui->checkBox_low->isChecked() && value < alarmLow)
            alarm(i, " low ", value);
    }
    timeKeys.append(time);
}

void DataQueryForm::slotStop(bool start)
{
    // The last rows of the file are drawn now, so the finished replay is whole.
    if (playing)
        drawBufferedRows();
    // The button goes back to 开始 whatever state the reader reports, and replayEnded makes the next
    // start clear the graphs first.
    setPlaying(start);
    replayEnded = true;
    ui->pushButton_start->setText("开始");
}

void DataQueryForm::slotOpenFailed(QString path)
{
    QString message = "无法打开文件：" + path;
    appendLog(message);
}

void DataQueryForm::realtimeDataSlot()
{
    if (playing)
        drawBufferedRows();
}

// Moves the buffered rows into the graphs and empties the buffer while holding the mutex, so each
// row is added once; rescaling and the replot run after the lock is released.
void DataQueryForm::drawBufferedRows()
{
    QCustomPlot* plot = ui->customPlot;
    double newest;
    {
        QMutexLocker lock(&dataMutex);
        if (timeKeys.isEmpty())
            return;
        // Graph k takes the buffered column keyed k, and columnData.value gives an empty vector
        // for a key that was not buffered. The graphs come from columnMap, so both bounds apply.
        for (int k = 0; k < columnMap.size() && k < plot->graphCount(); ++k)
            plot->graph(k)->addData(timeKeys, columnData.value(k), false);
        newest = timeKeys.last();
        columnData.clear();
        timeKeys.clear();
    }
    plot->yAxis->rescale(false);
    // Scrolling shows the last 60 seconds, ending a quarter second past the newest row: a newest
    // time of 1000.0 gives the range 940.25 to 1000.25.
    if (ui->checkBox_scroll->isChecked())
        plot->xAxis->setRange(newest + 0.25 - 60, newest + 0.25);
    // Kept for the resize button, which returns to the range of the last draw.
    lastXRange = plot->xAxis->range();
    plot->replot();
}

// Drops the buffered rows and the drawn points; the graphs themselves and their names stay.
void DataQueryForm::emptyGraphs()
{
    {
        QMutexLocker lock(&dataMutex);
        columnData.clear();
        timeKeys.clear();
    }
    for (int k = 0; k < ui->customPlot->graphCount(); ++k)
        ui->customPlot->graph(k)->data()->clear();
    ui->customPlot->replot();
}

void DataQueryForm::selectionChanged()
{
    syncChartSelection(ui->customPlot);
}

void DataQueryForm::contextMenuRequest(QPoint pos)
{
    QCustomPlot* plot = ui->customPlot;
    // A right click off the legend opens a show/hide legend menu that deletes itself on close. On
    // the legend, the first selected graph gets its own menu, which is made once and kept in
    // graphMenus until rebuildGraphs deletes it.
    if (plot->legend->selectTest(pos, false) < 0) {
        auto* menu = new QMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->addAction("显示图例", this, &DataQueryForm::showLegend);
        menu->addAction("隐藏图例", this, &DataQueryForm::unshowLegned);
        menu->popup(plot->mapToGlobal(pos));
        return;
    }
    const QList<QCPGraph*> selected = plot->selectedGraphs();
    if (selected.isEmpty())
        return;
    // The reference inserts a null entry for a graph that has no menu yet, and the next lines fill
    // it.
    QMenu*& menu = graphMenus[selected.first()];
    if (!menu) {
        menu = new QMenu(this);
        QAction* show = menu->addAction("显示");
        show->setCheckable(true);
        show->setChecked(true);
        // Checking the action makes a graph visible and unchecking it hides the graph, through
        // unShowGragh and showGragh; it acts on whichever graph is first selected at the moment it
        // is toggled.
        connect(show, &QAction::toggled, this, [this](bool on) { on ? unShowGragh() : showGragh(); });
    }
    menu->popup(plot->mapToGlobal(pos));
}

void DataQueryForm::showLegend()
{
    ui->customPlot->legend->setVisible(true);
    ui->customPlot->replot();
}

void DataQueryForm::unshowLegned()
{
    ui->customPlot->legend->setVisible(false);
    ui->customPlot->replot();
}

// Acts on the first selected graph only; with nothing selected it still replots.
void DataQueryForm::setFirstSelectedGraphVisible(bool visible)
{
    const QList<QCPGraph*> selected = ui->customPlot->selectedGraphs();
    if (!selected.isEmpty())
        selected.first()->setVisible(visible);
    ui->customPlot->replot();
}

void DataQueryForm::showGragh()
{
    setFirstSelectedGraphVisible(false);
}

void DataQueryForm::unShowGragh()
{
    setFirstSelectedGraphVisible(true);
}

void DataQueryForm::on_toolButton_scan_clicked()
{
    const QString path = UiHelper::chooseOpenFile("text Files (*.csv)", platformDefaultFolder(), QString(),
                                                  false, 700, 450);
    // A null path means the dialog returned none. A chosen path is stored in the settings and
    // written to the configuration, and the constructor shows it again on the next run.
    if (path.isNull())
        return;
    qCDebug(lcCharts) << "DataQueryForm::on_toolButton_scan_clicked" << path;
    ui->lineEdit_path->setText(path);
    g_settings.dataPlaybackPath = path;
    g_config.writeConfig();
}

void DataQueryForm::on_pushButton_start_clicked()
{
    // The reader is given the file name on every press, including a stop. A start after a finished
    // replay empties the graphs first, and the reader then receives the new playing state: true to
    // start and false to stop.
    const QString path = ui->lineEdit_path->text();
    if (path.isEmpty())
        return;
    reader->setFileName(path);
    QString message;
    if (playing) {
        setPlaying(false);
        ui->pushButton_start->setText("开始");
        message = "停止回放！";
    } else {
        if (replayEnded)
            emptyGraphs();
        replayEnded = false;
        setPlaying(true);
        ui->pushButton_start->setText("停止");
        message = "开始回放！";
    }
    appendLog(message);
    emit reader->sigStart(playing);
}

void DataQueryForm::on_pushButton_clear_clicked()
{
    // Playing state and button text stay as they are; only the reader's file and the chart data
    // are cleared.
    emit reader->sigClose();
    emptyGraphs();
}

void DataQueryForm::on_comboBox_read_rate_currentIndexChanged(QString text)
{
    // Takes the number before the space: "500 ms" gives 500, and text without a number gives 0.
    emit reader->sigInterVal(text.split(' ').value(0).toInt());
}

void DataQueryForm::on_comboBox_fresh_rate_currentIndexChanged(QString text)
{
    refreshInterval = text.split(' ').value(0).toInt();
    qCDebug(lcCharts) << "DataQueryForm::on_comboBox_fresh_rate_currentIndexChanged" << refreshInterval;
    refreshTimer.setInterval(refreshInterval);
}

// The drawing tick runs only during a replay: the page is part of the
// window for the whole program and has nothing to draw otherwise.
void DataQueryForm::setPlaying(bool on)
{
    playing = on;
    if (on)
        refreshTimer.start();
    else
        refreshTimer.stop();
}

void DataQueryForm::on_pushButton_alarm_high_clicked()
{
    // Read only when the button is pressed; text that is not a number sets the limit to 0.
    alarmHigh = ui->lineEdit_alarm_high->text().toDouble();
}

void DataQueryForm::on_pushButton_alarm_low_clicked()
{
    alarmLow = ui->lineEdit_alarm_low->text().toDouble();
}

void DataQueryForm::setRowNumber(int row, int number)
{
    // The row gets the column number and the default alias "CH" followed by it, such as 3 and CH3.
    auto* numberItem = new QStandardItem(QString::number(number));
    numberItem->setTextAlignment(Qt::AlignCenter);
    columnModel->setItem(row, 0, numberItem);
    columnModel->setItem(row, 1, new QStandardItem("CH" + QString::number(number)));
}

void DataQueryForm::setChannelRows(int count)
{
    // Replaces every row with columns 0 to count−1, and a count outside 1 to 32 gives 8 rows.
    // nextRow then holds the column number that the add button appends next.
    columnModel->removeRows(0, columnModel->rowCount());
    nextRow = 0;
    const int rows = count >= 1 && count <= 32 ? count : 8;
    for (int r = 0; r < rows; ++r)
        setRowNumber(r, r);
    nextRow = rows;
    on_toolButton_ok_clicked();
}

void DataQueryForm::on_toolButton_ok_count_clicked()
{
    // Unlike setChannelRows, this leaves the table unchanged for a count outside 1 to 32.
    const int count = ui->lineEdit_channelCount->text().toInt();
    if (count >= 1 && count <= 32)
        setChannelRows(count);
}

void DataQueryForm::on_toolButton_add_clicked()
{
    // Appends a row for column nextRow and applies the table at once.
    setRowNumber(nextRow, nextRow);
    ++nextRow;
    on_toolButton_ok_clicked();
}

void DataQueryForm::removeSelectedRows(QTableView* view)
{
    const QModelIndexList rows = view->selectionModel()->selectedRows();
    // Removes rows from the last selected one upward so that earlier indexes stay valid. With
    // single selection at most one row goes, and nextRow falls by one.
    for (int i = rows.size() - 1; i >= 0; --i) {
        qCDebug(lcCharts) << "DataQueryForm::removeSelectedRows" << rows.at(i).row();
        columnModel->removeRow(rows.at(i).row());
    }
    if (!rows.isEmpty())
        --nextRow;
}

void DataQueryForm::on_toolButton_delete_clicked()
{
    removeSelectedRows(ui->tableView);
    on_toolButton_ok_clicked();
}

void DataQueryForm::on_toolButton_ok_clicked()
{
    // Rebuilt from the table text, with each number keying its alias: two rows with the same
    // number keep only the later alias, and text that is not a number counts as column 0. The
    // ascending key order is the order of the graphs and their colours.
    columnMap.clear();
    for (int r = 0; r < columnModel->rowCount(); ++r) {
        const QString key = columnModel->index(r, 0).data().toString();
        const QString alias = columnModel->index(r, 1).data().toString();
        qCDebug(lcCharts) << "DataQueryForm::on_toolButton_ok_clicked" << key << alias;
        columnMap.insert(key.toInt(), alias);
    }
    rebuildGraphs();
    emit sigColumnSet(channelCount, QVariant::fromValue(columnMap));
}

void DataQueryForm::rebuildGraphs()
{
    QCustomPlot* plot = ui->customPlot;
    plot->clearGraphs();
    // The cached menus belong to graphs that no longer exist.
    qDeleteAll(graphMenus);
    graphMenus.clear();
    int k = 0;
    // One graph per map entry on the left axis, coloured by position: the third entry in key order
    // takes palette colour 2.
    for (auto it = columnMap.cbegin(); it != columnMap.cend(); ++it, ++k) {
        QCPGraph* graph = plot->addGraph(plot->xAxis, plot->yAxis);
        graph->setPen(QPen(paletteColor(k), 1));
        graph->setName(it.value());
        qCDebug(lcCharts) << "DataQueryForm::rebuildGraphs" << QString("%1: %2").arg(it.key()).arg(it.value());
    }
    plot->replot();
}

void DataQueryForm::saveText(QTextEdit* edit, const QString& proposedName)
{
    const QString path = UiHelper::chooseSaveFile("Text Files (*.txt)", platformDefaultFolder(), proposedName,
                                                  false, 700, 450);
    // An empty path writes nothing; a failed save reports only the path.
    if (path.isEmpty())
        return;
    QString error;
    if (!saveFileContents(path, edit->toPlainText().toUtf8(), &error))
        UiHelper::tellInfo("文件保存失败：" + path);
}

void DataQueryForm::on_toolButton_alarm_clear_clicked()
{
    ui->textEdit_alarm->clear();
}

void DataQueryForm::on_toolButton_alarm_save_clicked()
{
    saveText(ui->textEdit_alarm, "AlarmData.txt");
}

void DataQueryForm::on_toolButton_log_clear_clicked()
{
    ui->textEdit_log->clear();
}

void DataQueryForm::on_toolButton_log_save_clicked()
{
    saveText(ui->textEdit_log, "logData.txt");
}

void DataQueryForm::on_toolButton_resize_clicked()
{
    // Returns the x axis to the range of the last draw and fits y to the data.
    ui->customPlot->xAxis->setRange(lastXRange);
    ui->customPlot->yAxis->rescale(false);
    ui->customPlot->replot();
}

void DataQueryForm::on_toolButton_unfold_clicked()
{
    // Fits both axes to the visible graphs only.
    ui->customPlot->rescaleAxes(true);
    ui->customPlot->replot();
}

void DataQueryForm::on_toolButton_capture_clicked()
{
    saveChartCapture(ui->customPlot);
}
