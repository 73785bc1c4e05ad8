#pragma once

#include <qcustomplot.h>

// The live chart's plot widget; it behaves as the library's plot does.
class VqCustomPlot : public QCustomPlot
{
public:
    using QCustomPlot::QCustomPlot;
};
