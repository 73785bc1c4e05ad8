/*
 * Loads a CSV file on a separate reader thread and replays it on the chart one row per timer tick.
 * Opening a file starts a CSVReaderWorker that reports progress to a shared dialog. dataReady
 * stores the columns, builds one graph per channel and sets readerDelivered. The finished handler
 * retires the thread and decides whether the load counted. Start and stop toggle the 20 ms
 * playTimer, and each tick appends row playPos to every graph and slides the x window.
 */
#include "panels/zemko52/zemko52.h"

#include "app/uihelper.h"
#include "charts/chartstyle.h"
#include "charts/csvreaderworker.h"
#include "comm/workerretirement.h"
#include "panels/zemko52/playbackaxis.h"
#include "ui_zemko52.h"

#include <QProgressDialog>
#include <QThread>

namespace {

// Graph i takes colour i % 8, so a ninth channel reuses red.
const QColor GraphColours[] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255}, {255, 255, 0},
                               {0, 255, 255}, {255, 0, 255}, {128, 0, 0}, {0, 128, 0}};

} // namespace

QThread* Zemko52::csvReaderThread() const
{
    return readerThread;
}

QTimer* Zemko52::playbackTimer()
{
    return &playTimer;
}

void Zemko52::on_pBtn_OpenFile_clicked()
{
    const QString path = UiHelper::chooseOpenFile("CSV Files (*.csv);;All Files (*)", QString(), QString(), false,
                                                  700, 450, "选择 CSV 文件");
    if (path.isEmpty())
        return;
    ui->lEdit_OpenFile->setText(path);

    auto* thread = new QThread;
    thread->setObjectName("csvplayback");
    // A fresh cancel flag per load; the worker shares it through the shared_ptr, so it stays alive
    // as long as either side needs it.
    readerCancel = std::make_shared<std::atomic<bool>>(false);
    auto* worker = new CSVReaderWorker(path, readerCancel);
    worker->moveToThread(thread);
    readerThread = thread;
    // Cleared before the thread starts, so the finished handler can tell whether this load
    // delivered data.
    readerDelivered = false;

    QProgressDialog* dialog = loadProgress();
    // A file with a header row ends its progress at 99 %; start from nothing.
    dialog->reset();
    dialog->show();

    connect(thread, &QThread::started, worker, &CSVReaderWorker::process);
    connect(worker, &CSVReaderWorker::progressUpdated, dialog, &QProgressDialog::setValue);
    connect(worker, &CSVReaderWorker::dataReady, this, &Zemko52::onDataReady);
    connect(worker, &CSVReaderWorker::finished, worker, &QObject::deleteLater);
    connect(worker, &CSVReaderWorker::finished, dialog, &QWidget::close);
    // The thread goes one way only, retired: here once the reader is done, or
    // by the panel's destructor while it still reads.
    connect(worker, &CSVReaderWorker::finished, this, [this, thread, path] {
        thread->quit();
        retireThread(thread);
        // A newer load may already have replaced readerThread; only the pointer that still names
        // this thread is cleared.
        if (readerThread == thread)
            readerThread = nullptr;
        onReaderFinished(path);
    });
    thread->start(QThread::InheritPriority);

    ui->pBtn_StartPlayBack->setText("开始回放");
    // A new file ends any pause, so the start button reads "start" again and stop stays off until
    // playback runs.
    ui->pBtn_StopPlayBack->setEnabled(false);
}

// One dialog serves every load: built at the first, then shown again.
QProgressDialog* Zemko52::loadProgress()
{
    if (loadDialog)
        return loadDialog;
    loadDialog = new QProgressDialog(this);
    loadDialog->setLabelText("Open CSV file...");
    loadDialog->setCancelButton(nullptr);
    loadDialog->setRange(0, 100);
    loadDialog->setFixedSize(200, 100);
    loadDialog->setWindowModality(Qt::WindowModal);
    loadDialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    return loadDialog;
}

// finished() without dataReady: the file did not open.
void Zemko52::onReaderFinished(const QString& path)
{
    if (readerDelivered) {
        loadedPath = path;
        return;
    }
    // On failure the line edit goes back to the last file that loaded, or to empty if none has.
    ui->lEdit_OpenFile->setText(loadedPath);
    UiHelper::tellInfo("文件打开失败：" + path);
}

void Zemko52::onDataReady(QStringList strNameList, int xData, CsvTextColumn times,
                          QVector<QVector<double> > channelsData)
{
    readerDelivered = true;
    // Replacing the data and setting playPos to 0 restarts playback from the first row of the new
    // file.
    timeData = std::move(times);
    channelData = std::move(channelsData);
    playPos = 0;
    ui->pBtn_StartPlayBack->setEnabled(true);

    QCustomPlot* plot = ui->widget_OpenCSV;
    QSharedPointer<QCPAxisTickerFixed> ticker(new QCPAxisTickerFixed);
    ticker->setTickStep(1);
    ticker->setScaleStrategy(QCPAxisTickerFixed::ssMultiples);
    // The tick limit derived from xData is kept, so later fitting can lower the tick count but
    // never raise it above this.
    playTickLimit = PlaybackAxis::tickCount(xData);
    ticker->setTickCount(playTickLimit);
    plot->xAxis->setTicker(ticker);
    plot->xAxis->setTicks(true);
    plot->xAxis->setTickLabels(true);
    plot->xAxis->setSubTicks(false);
    plot->clearGraphs();
    plot->replot();
    plot->legend->setVisible(true);
    plot->legend->setFont(QFont("Helvetica", 9));
    for (int i = 0; i < channelData.size(); ++i) {
        QCPGraph* graph = plot->addGraph();
        // Name i + 1 is used because the first name in the list is skipped; if a name is missing,
        // the graph falls back to "Channel n".
        graph->setName(i + 1 < strNameList.size() ? strNameList.at(i + 1) : QString("Channel %1").arg(i + 1));
        graph->setPen(QPen(GraphColours[i % 8], 2));
    }
    plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom | QCP::iSelectPlottables | QCP::iSelectAxes
                          | QCP::iSelectLegend);
    plot->legend->setSelectableParts(QCPLegend::spItems);
    plot->axisRect()->setRangeDrag(Qt::Horizontal | Qt::Vertical);
    plot->axisRect()->setRangeZoom(Qt::Horizontal | Qt::Vertical);
    plot->rescaleAxes();
}

void Zemko52::on_pBtn_StartPlayBack_clicked()
{
    // A running playback ignores the click; a paused one resumes from playPos, since nothing here
    // resets it.
    if (playing && !paused)
        return;
    ui->widget_OpenCSV->yAxis->setRange(0, 10);
    ui->widget_OpenCSV->xAxis->setRange(0, PlaybackAxis::WindowRows);
    playTimer.start(20);
    playing = true;
    paused = false;
    ui->pBtn_StopPlayBack->setEnabled(true);
    // Opening another file during playback would swap the data under the timer, so the open button
    // is off until playback stops.
    ui->pBtn_OpenFile->setEnabled(false);
}

void Zemko52::on_pBtn_StopPlayBack_clicked()
{
    playTimer.stop();
    paused = true;
    playing = false;
    ui->pBtn_StartPlayBack->setText("继续回放");
    ui->pBtn_OpenFile->setEnabled(true);
}

void Zemko52::playbackTick()
{
    // Past the last row the timer stops; playing stays true.
    if (playPos >= timeData.size()) {
        playTimer.stop();
        return;
    }
    QCustomPlot* plot = ui->widget_OpenCSV;
    for (int i = 0; i < channelData.size() && i < plot->graphCount(); ++i)
        plot->graph(i)->addData(playPos, channelData.at(i).value(playPos));
    plot->xAxis->setRange(PlaybackAxis::windowLower(playPos), PlaybackAxis::windowUpper(playPos));
    ++playPos;
    plot->replot();
}

// Zoomed out, a label per row would run together: no more ticks than the
// axis' width holds.
void Zemko52::fitPlaybackTicks()
{
    if (!readerDelivered)
        return;
    QCPAxis* axis = ui->widget_OpenCSV->xAxis;
    // Takes the smaller of the file's limit and the number of widest labels that fit the axis
    // width.
    axis->ticker()->setTickCount(qMin(playTickLimit, fittingTickCount(axis, widestNumberLabel(axis))));
}

void Zemko52::selectionChanged()
{
    syncChartSelection(ui->widget_OpenCSV);
}
