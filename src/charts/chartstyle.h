#pragma once

class QCPAxis;
class QCustomPlot;

// The dark look shared by the live chart and the playback window.
void applyChartBackground(QCustomPlot* plot);
// White axis line, ticks and labels; long ticks reach 3 px in and 5 px out.
void styleChartAxis(QCPAxis* axis, bool longTicks);
// Dotted grid and sub-grid, black zero line.
void styleChartGrid(QCPAxis* axis);

// Axis line and tick labels are selected together on the opposite axes too,
// and a graph is selected together with its legend item, over all its data.
void syncChartSelection(QCustomPlot* plot);
