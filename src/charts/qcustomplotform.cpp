/*
 * Shows a live multi-channel chart. Each incoming sample vector is appended per channel to
 * `dataQueue`, and a 50 ms timer, running only while the widget is shown, copies the last
 * `pointCount` values of each channel into its graph and replots, but only when `stale` says
 * something changed. Slots that alter data, visibility, colour, range, legend or selection set
 * `stale` instead of drawing themselves. The constructor builds the plot with one graph per
 * channel and the palette copy first, then the strip of check boxes and swatches, which reads
 * `colors`. The owner's signals are connected to slots of this same object.
 */
#include "charts/qcustomplotform.h"

#include "app/uihelper.h"

#include "charts/chartcapture.h"
#include "charts/chartstyle.h"
#include "charts/graphpalette.h"
#include "charts/vqcustomplot.h"

#include "ui_qcustomplotform.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

// `enable` may be null; only `slotEnableChannel` reads it, and it then returns at once.
QCustomPlotForm::QCustomPlotForm(int count, quint16* enable, const QString& prefix, int reservedArg,
                                 QWidget* parent)
    : QWidget(parent),
      ui(new Ui::QCustomPlotForm),
      channelCount(count),
      channelEnable(enable),
      name(prefix),
      reserved(reservedArg)
{
    ui->setupUi(this);
    plot = new VqCustomPlot(ui->widget_2);
    buildPlot();
    // The keys 0 to 999 are shared by every graph; `update` takes a prefix of them as long as each
    // channel's data.
    for (int i = 0; i < pointCount; ++i)
        xKeys.append(i);

    refreshTimer.setObjectName("refreshTimer");
    // This allows at most 20 redraws a second; `showEvent` and `hideEvent` start and stop the
    // timer, not the constructor.
    refreshTimer.setInterval(50);
    connect(&refreshTimer, &QTimer::timeout, this, &QCustomPlotForm::update);
    connect(this, &QCustomPlotForm::sigOnDataCome, this, &QCustomPlotForm::slotOnDataCome);
    buildChannelStrip();
    connect(this, &QCustomPlotForm::sigSetYRange, this, &QCustomPlotForm::slotSetYRange);
    connect(this, &QCustomPlotForm::sigEnableChannel, this, &QCustomPlotForm::slotEnableChannel);
    connect(this, &QCustomPlotForm::sigSetAutoAdjustY, this, &QCustomPlotForm::slotSetAutoAdjustY);
    // A double click resets the view; the mouse event passed along is not used.
    connect(plot, &QCustomPlot::mouseDoubleClick, this, &QCustomPlotForm::slotRecoverSize);

    styleChartAxis(plot->xAxis, true);
    styleChartAxis(plot->yAxis, false);
    styleChartGrid(plot->xAxis);
    styleChartGrid(plot->yAxis);
}

QCustomPlotForm::~QCustomPlotForm()
{
    delete ui;
}

void QCustomPlotForm::buildPlot()
{
    applyChartBackground(plot);
    // The new row 0 above the axis rect holds the title.
    plot->plotLayout()->insertRow(0);
    auto* title = new QCPTextElement(plot, "实时波形图", QFont("微软雅黑", 12, QFont::Bold));
    plot->plotLayout()->addElement(0, 0, title);

    QFont legendFont = font();
    legendFont.setPointSize(6);
    plot->legend->setVisible(true);
    plot->legend->setFont(legendFont);
    plot->legend->setRowSpacing(-2);
    plot->legend->setBrush(QBrush(QColor(153, 153, 153, 125)));
    plot->axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignTop | Qt::AlignRight);
    plot->legend->setSelectableParts(QCPLegend::spItems);

    // The top and right axes follow the bottom and left ones.
    connect(plot->xAxis, SIGNAL(rangeChanged(QCPRange)), plot->xAxis2, SLOT(setRange(QCPRange)));
    connect(plot->yAxis, SIGNAL(rangeChanged(QCPRange)), plot->yAxis2, SLOT(setRange(QCPRange)));
    // A zoom, drag or reset: with automatic ranging on, the next refresh
    // fits the value axis to the data again.
    for (QCPAxis* axis : {plot->xAxis, plot->yAxis})
        connect(axis, QOverload<const QCPRange&>::of(&QCPAxis::rangeChanged), this, [this] { stale = true; });
    plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom | QCP::iSelectAxes | QCP::iSelectLegend
                          | QCP::iSelectPlottables);
    connect(plot, &QCustomPlot::selectionChangedByUser, this, &QCustomPlotForm::selectionChanged);
    plot->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(plot, &QWidget::customContextMenuRequested, this, &QCustomPlotForm::contextMenuRequest);

    // Filled before the channel strip is built, because the strip indexes it modulo its size.
    for (int i = 0; i < graphPaletteSize; ++i)
        colors.append(g_graphPalette[i]);
    for (int i = 0; i < channelCount; ++i) {
        QCPGraph* graph = plot->addGraph(plot->xAxis, plot->yAxis);
        // Graphs are named by channel index, and the legend shows these names.
        graph->setName(QString::number(i));
        graph->setPen(QPen(paletteColor(i), 1));
        graphs.append(graph);
    }

    plot->xAxis->setLabel("点数");
    plot->yAxis->setLabel("幅值");
    plot->xAxis->setRange(0, pointCount);
    plot->yAxis->setRange(yLower, yUpper);
    plot->replot();
    auto* layout = new QVBoxLayout(ui->widget_2);
    layout->addWidget(plot);
}

void QCustomPlotForm::buildChannelStrip()
{
    QGridLayout* grid = UiHelper::topLeftGrid(ui->widget);

    // Eight channels per grid row, each a check box and its swatch side by side: channel 10 goes
    // to row 1, columns 4 and 5.
    for (int n = 0; n < channelCount; ++n) {
        auto* box = new QCheckBox(name + QString::number(n), ui->widget);
        // The index in the object name is what `checkBoxClick` and `buttonClick` split back out of
        // `sender()`.
        box->setObjectName("checkBox_" + QString::number(n));
        box->setLayoutDirection(Qt::RightToLeft);
        box->setChecked(true);
        connect(box, &QCheckBox::clicked, this, &QCustomPlotForm::checkBoxClick);
        auto* swatch = new QToolButton(ui->widget);
        swatch->setObjectName("buttonColor_" + QString::number(n));
        swatch->setStyleSheet(QString("QToolButton { background-color: %1; border-radius: 5px;width: 20px;height: 5px;}")
                                  .arg(colors.at(n % colors.size()).name()));
        connect(swatch, &QToolButton::clicked, this, &QCustomPlotForm::buttonClick);
        grid->addWidget(box, n / 8, 2 * (n % 8));
        grid->addWidget(swatch, n / 8, 2 * (n % 8) + 1);
        checkBoxes.append(box);
        colorButtons.append(swatch);
    }
    // Channel rows rounded up: 17 channels give 3, so the function buttons go in row 4, one row
    // below the last row of channels.
    const int rows = (channelCount + 7) / 8;
    const QList<QPair<QString, QString>> functions{{"buttonFunction_capture", "截图"},
                                                   {"buttonFunction_recover", "复位"}};
    for (int column = 0; column < functions.size(); ++column) {
        auto* button = new QToolButton(ui->widget);
        button->setObjectName(functions.at(column).first);
        button->setText(functions.at(column).second);
        connect(button, &QToolButton::clicked, this, &QCustomPlotForm::buttonClick);
        grid->addWidget(button, rows + 1, column);
    }
}

// Drawing is most of what a gathering program costs: a chart redraws only
// when it can be seen and its samples or its view changed; a hidden one
// catches up when it is shown again.
void QCustomPlotForm::update()
{
    if (!stale || !isVisible() || window()->isMinimized())
        return;
    // Each graph gets at most the last `pointCount` samples of its channel; a channel with no
    // queue yet gets empty data, since `value` returns an empty vector.
    for (int i = 0; i < graphs.size(); ++i) {
        const QVector<double> queue = dataQueue.value(i);
        const QVector<double> values = queue.mid(qMax(0, queue.size() - pointCount));
        graphs.at(i)->setData(xKeys.mid(0, values.size()), values, true);
    }
    // `rescale` changes the range through `rangeChanged`, which sets `stale` again, so `stale` may
    // only be cleared after this call.
    if (autoAdjustY)
        plot->yAxis->rescale(false);
    stale = false;
    // A queued replot lets several changes in one event-loop pass share one redraw.
    plot->replot(QCustomPlot::rpQueuedReplot);
}

void QCustomPlotForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refreshTimer.start();
    // Draws at once on showing, so samples that came in while hidden appear without waiting for a
    // tick.
    update();
}

// A hidden chart draws nothing, so its tick need not wake the program: six
// panels gathering have one chart on screen at most.
void QCustomPlotForm::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    refreshTimer.stop();
}

void QCustomPlotForm::slotOnDataCome(QVariant data)
{
    const QVector<double> values = data.value<QVector<double>>();
    // Channel i takes element i of the vector; a shorter vector leaves the higher channels
    // unchanged.
    for (int i = 0; i < values.size(); ++i) {
        QVector<double>& queue = dataQueue[i];
        queue.append(values.at(i));
        // The window is the last pointCount samples; older ones go a window
        // at a time, so a sample costs no move of the whole window.
        if (queue.size() >= 2 * pointCount)
            queue.remove(0, queue.size() - pointCount);
    }
    // An empty vector leaves `stale` as it was.
    stale = stale || !values.isEmpty();
}

void QCustomPlotForm::slotOnShow(int num, bool flag)
{
    // An index out of range is ignored, but a redraw is still marked.
    if (num >= 0 && num < graphs.size())
        graphs.at(num)->setVisible(flag);
    stale = true;
}

void QCustomPlotForm::buttonClick()
{
    // A name like "buttonFunction_capture" splits into its kind and its action or index.
    const QStringList parts = sender()->objectName().split('_');
    if (parts.value(0) == "buttonColor") {
        if (sender()->objectName() == "buttonColor_0")
            slotSetColor(0, 255, 0, 0);
    } else if (parts.value(0) == "buttonFunction") {
        if (parts.value(1) == "capture")
            saveChartCapture(plot);
        else if (parts.value(1) == "recover")
            slotRecoverSize();
    }
}

void QCustomPlotForm::checkBoxClick()
{
    // A sender whose name does not start with "checkBox" is ignored.
    const QStringList parts = sender()->objectName().split('_');
    if (parts.value(0) != "checkBox")
        return;
    const int n = parts.value(1).toInt();
    if (n >= 0 && n < checkBoxes.size())
        slotOnShow(n, checkBoxes.at(n)->isChecked());
}

void QCustomPlotForm::slotSetColor(int index, int R, int G, int B)
{
    if (index < 0 || index >= graphs.size())
        return;
    graphs.at(index)->setPen(QPen(QColor(R, G, B), 1));
    // As in the strip, `colors` is indexed modulo its size, so channels beyond the palette share
    // an entry with an earlier one.
    colors[index % colors.size()] = QColor(R, G, B);
    stale = true;
}

// A new range also clears the collected samples, so the chart starts empty under the new scale;
// the bounds kept here are what `slotRecoverSize` returns to.
void QCustomPlotForm::slotSetYRange(double lower, double upper, QString yname)
{
    plot->yAxis->setLabel(yname);
    plot->xAxis->setRange(0, pointCount);
    plot->yAxis->setRange(lower, upper);
    yLower = lower;
    yUpper = upper;
    dataQueue.clear();
    stale = true;
    plot->replot();
}

void QCustomPlotForm::slotRecoverSize(QMouseEvent*)
{
    // Each `setRange` marks the chart stale through `rangeChanged`, and `replot` then draws at
    // once without waiting for the timer.
    plot->xAxis->setRange(0, pointCount);
    plot->yAxis->setRange(yLower, yUpper);
    plot->replot();
}

void QCustomPlotForm::slotEnableChannel()
{
    if (!channelEnable)
        return;
    // Entries 0 to `channelCount` - 1 of `channelEnable` are read; values other than 0 and 1 leave
    // that channel as it is.
    for (int n = 0; n < channelCount; ++n) {
        if (channelEnable[n] == 1) {
            checkBoxes.at(n)->setEnabled(true);
            checkBoxes.at(n)->setChecked(true);
            graphs.at(n)->setVisible(true);
        } else if (channelEnable[n] == 0) {
            checkBoxes.at(n)->setChecked(false);
            graphs.at(n)->setVisible(false);
            checkBoxes.at(n)->setEnabled(false);
        }
    }
    stale = true;
}

void QCustomPlotForm::slotSetAutoAdjustY(bool flag)
{
    autoAdjustY = flag;
    stale = true;
}

void QCustomPlotForm::selectionChanged()
{
    syncChartSelection(plot);
    stale = true;
}

void QCustomPlotForm::contextMenuRequest(QPoint pos)
{
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // A click on a legend item offers entries for the selected graph: the first calls
    // `unShowGragh`, which makes it visible, and the second calls `showGragh`, which hides it.
    // Elsewhere the entries show or hide the legend. The menu deletes itself when closed.
    if (plot->legend->selectTest(pos, false) >= 0) {
        menu->addAction("显示", this, &QCustomPlotForm::unShowGragh);
        menu->addAction("隐藏", this, &QCustomPlotForm::showGragh);
    } else {
        menu->addAction("显示图例", this, &QCustomPlotForm::showLegend);
        menu->addAction("隐藏图例", this, &QCustomPlotForm::unshowLegned);
    }
    menu->popup(plot->mapToGlobal(pos));
}

void QCustomPlotForm::setFirstSelectedGraphVisible(bool visible)
{
    // Only the first selected graph changes; with nothing selected, only a redraw is marked.
    const QList<QCPGraph*> selected = plot->selectedGraphs();
    if (!selected.isEmpty())
        selected.first()->setVisible(visible);
    stale = true;
}

void QCustomPlotForm::showGragh()
{
    setFirstSelectedGraphVisible(false);
}

void QCustomPlotForm::unShowGragh()
{
    setFirstSelectedGraphVisible(true);
}

void QCustomPlotForm::showLegend()
{
    plot->legend->setVisible(true);
    stale = true;
}

void QCustomPlotForm::unshowLegned()
{
    plot->legend->setVisible(false);
    stale = true;
}
