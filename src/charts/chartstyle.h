#pragma once

class QCPAxis;
class QCustomPlot;
class QString;

// The dark look shared by the live chart and the playback window.
void applyChartBackground(QCustomPlot* plot);
// White axis line, ticks and labels; long ticks reach 3 px in and 5 px out.
void styleChartAxis(QCPAxis* axis, bool longTicks);
// Dotted grid and sub-grid, black zero line.
void styleChartGrid(QCPAxis* axis);

// How many ticks an axis of axisWidth pixels holds with labels labelWidth
// wide and a gap of half a label between them; at least 1.
int tickCountForWidth(int axisWidth, int labelWidth);
// tickCountForWidth for the axis' width and a label as wide as widestLabel.
int fittingTickCount(const QCPAxis* axis, const QString& widestLabel);
// Keeps a date-time axis' labels apart at any width: before every replot the
// tick count follows the axis' width and its longest label.
void fitDateTimeTicks(QCustomPlot* plot, QCPAxis* axis, const QString& format);
// The longer of the whole numbers at the ends of a number axis' range: its
// labels are no wider.
QString widestNumberLabel(const QCPAxis* axis);

// Axis line and tick labels are selected together on the opposite axes too,
// and a graph is selected together with its legend item, over all its data.
void syncChartSelection(QCustomPlot* plot);
