#include "charts/chartstyle.h"

#include <qcustomplot.h>

void applyChartBackground(QCustomPlot* plot)
{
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
        if ((item && item->selected()) || graph->selected()) {
            if (item)
                item->setSelected(true);
            graph->setSelection(QCPDataSelection(graph->data()->dataRange()));
        }
    }
}
