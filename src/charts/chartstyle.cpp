/*
 * Gives charts their dark look and keeps their interaction consistent: background, axis and grid
 * styling, linked selection of paired axes and of graphs with their legend items, and tick counts
 * that stop labels from overlapping. fitDateTimeTicks installs a date-time ticker and, before
 * every replot, resets its tick count through fittingTickCount. That function measures a sample
 * label and the width the axis will have, and tickCountForWidth does the division.
 */
#include "charts/chartstyle.h"

#include <qcustomplot.h>

void applyChartBackground(QCustomPlot* plot)
{
    // The gradient runs down from y 0 to y 400; below that the dark end colour is padded out.
    QLinearGradient gradient(0, 0, 0, 400);
    gradient.setColorAt(0, QColor(80, 80, 80));
    gradient.setColorAt(1, QColor(30, 30, 30));
    plot->setBackground(QBrush(gradient));
}

void styleChartAxis(QCPAxis* axis, bool longTicks)
{
    const QPen white(Qt::white, 1);
    axis->setBasePen(white);
    axis->setTickPen(white);
    axis->setSubTickPen(white);
    axis->setTickLabelColor(Qt::white);
    axis->setLabelColor(Qt::white);
    if (longTicks) {
        axis->setTickLengthIn(3);
        axis->setTickLengthOut(5);
    }
}

void styleChartGrid(QCPAxis* axis)
{
    axis->grid()->setPen(QPen(QColor(140, 140, 140), 1, Qt::DotLine));
    axis->grid()->setSubGridPen(QPen(QColor(80, 80, 80), 1, Qt::DotLine));
    axis->grid()->setSubGridVisible(true);
    axis->grid()->setZeroLinePen(QPen(Qt::black, 1, Qt::SolidLine));
}

namespace {

void syncAxisPair(QCPAxis* a, QCPAxis* b)
{
    const QCPAxis::SelectableParts both = QCPAxis::spAxis | QCPAxis::spTickLabels;
    // If either axis of the pair has its line or tick labels selected, both axes get both parts
    // selected. Otherwise neither axis is touched, so a deselection stands.
    if (a->selectedParts().testFlag(QCPAxis::spAxis) || a->selectedParts().testFlag(QCPAxis::spTickLabels)
        || b->selectedParts().testFlag(QCPAxis::spAxis) || b->selectedParts().testFlag(QCPAxis::spTickLabels)) {
        a->setSelectedParts(both);
        b->setSelectedParts(both);
    }
}

} // namespace

void syncChartSelection(QCustomPlot* plot)
{
    syncAxisPair(plot->xAxis, plot->xAxis2);
    syncAxisPair(plot->yAxis, plot->yAxis2);
    for (int i = 0; i < plot->graphCount(); ++i) {
        QCPGraph* graph = plot->graph(i);
        QCPPlottableLegendItem* item = plot->legend->itemWithPlottable(graph);
        // A click on either the graph or its legend item selects both. The graph's selection is
        // widened to its whole data range, so a partial data selection becomes a full one.
        if ((item && item->selected()) || graph->selected()) {
            if (item)
                item->setSelected(true);
            graph->setSelection(QCPDataSelection(graph->data()->dataRange()));
        }
    }
}

int tickCountForWidth(int axisWidth, int labelWidth)
{
    if (labelWidth <= 0)
        return 1;
    // Each label takes its own width plus half a width of gap. For example, a 600 px axis with 40
    // px labels gives 600 / 60 = 10 ticks.
    return qMax(1, axisWidth / (labelWidth + labelWidth / 2));
}

// The ticker may place a tick or two more than asked; the gap covers that.
// Before a replot the axis rect still has the size of the last layout, so a
// resized chart's width comes from its viewport less the margins laid last.
int fittingTickCount(const QCPAxis* axis, const QString& widestLabel)
{
    const QCPAxisRect* rect = axis->axisRect();
    const int margins = rect->outerRect().width() - rect->width();
    const int width = axis->parentPlot()->viewport().width() - margins;
    const int labelWidth = QFontMetrics(axis->tickLabelFont()).horizontalAdvance(widestLabel);
    return tickCountForWidth(width, labelWidth);
}

void fitDateTimeTicks(QCustomPlot* plot, QCPAxis* axis, const QString& format)
{
    QSharedPointer<QCPAxisTickerDateTime> ticker(new QCPAxisTickerDateTime);
    ticker->setDateTimeFormat(format);
    axis->setTicker(ticker);
    QObject::connect(plot, &QCustomPlot::beforeReplot, axis, [axis, ticker, format] {
        // A fixed time whose fields all take two digits (three for milliseconds) is formatted to
        // measure the label width. The lambda holds the ticker shared, so the ticker lives as long
        // as the connection.
        const QString sample = QDateTime(QDate(2000, 10, 28), QTime(20, 58, 58, 888)).toString(format);
        ticker->setTickCount(fittingTickCount(axis, sample));
    });
}

QString widestNumberLabel(const QCPAxis* axis)
{
    const QString low = QString::number(qFloor(axis->range().lower));
    const QString high = QString::number(qCeil(axis->range().upper));
    // Only the character counts are compared, and a tie returns the upper end: for a range of
    // -5..12, "-5" and "12" are both two characters, so "12" is returned.
    return low.size() > high.size() ? low : high;
}
