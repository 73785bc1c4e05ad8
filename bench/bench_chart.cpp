// Live chart: one refresh (60 channels x 1000 points) plus its replot, against
// a bare QCustomPlot replotting the same data. Goal: at most 1.2 x.
#include "charts/qcustomplotform.h"
#include "charts/vqcustomplot.h"

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int channels = 60;
constexpr int points = 1000;
constexpr int rounds = 30;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double value(int channel, int point)
{
    return 30000 + 20000 * std::sin(point * 0.01 + channel);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);

    std::vector<quint16> enable(channels, 1);
    QCustomPlotForm form(channels, enable.data(), "AI", 1);
    form.resize(1100, 700);
    form.show();
    for (int p = 0; p < points; ++p) {
        QVector<double> sample;
        for (int c = 0; c < channels; ++c)
            sample << value(c, p);
        emit form.sigOnDataCome(QVariant::fromValue(sample));
    }
    VqCustomPlot* formPlot = form.findChild<VqCustomPlot*>();

    QCustomPlot bare;
    bare.resize(formPlot->size());
    bare.show();
    QVector<double> keys;
    for (int p = 0; p < points; ++p)
        keys << p;
    for (int c = 0; c < channels; ++c) {
        QVector<double> values;
        for (int p = 0; p < points; ++p)
            values << value(c, p);
        bare.addGraph()->setData(keys, values, true);
    }
    bare.xAxis->setRange(0, points);
    bare.yAxis->setRange(0, 65535);

    std::vector<double> formMs, bareMs;
    for (int r = 0; r < rounds; ++r) {
        // A new sample each round: a chart with nothing new does not redraw.
        QVector<double> sample;
        for (int c = 0; c < channels; ++c)
            sample << value(c, points + r);
        emit form.sigOnDataCome(QVariant::fromValue(sample));
        QElapsedTimer t;
        t.start();
        QMetaObject::invokeMethod(&form, "update");
        formPlot->replot(); // the queued replot the refresh asked for, done now
        formMs.push_back(t.nsecsElapsed() / 1e6);
        app.processEvents();

        t.restart();
        bare.replot();
        bareMs.push_back(t.nsecsElapsed() / 1e6);
        app.processEvents();
    }
    const double f = median(formMs), b = median(bareMs);
    std::printf("chart refresh 60 x 1000: form update+replot %.2f ms | bare replot %.2f ms | ratio %.2f (goal <= 1.2)\n",
                f, b, f / b);
    return 0;
}
