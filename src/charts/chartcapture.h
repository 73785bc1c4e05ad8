#pragma once

#include <QDateTime>
#include <QString>

class QCustomPlot;

// "yyyyMMddhhmmss.png" of the given local time.
QString captureFileName(const QDateTime& time);
// A name without a suffix the image writer knows gets ".png".
QString withImageSuffix(const QString& path);

// Asks for a file in the pictures folder and saves the chart there as it is
// shown; a failed save is reported to the user.
void saveChartCapture(QCustomPlot* plot);
