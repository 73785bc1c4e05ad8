// Live chart: one refresh (60 channels x 1000 points) plus its replot, against
// a bare QCustomPlot replotting the same data. Goal: at most 1.2 x.
#include "benchoffscreen.h"
#include "benchrounds.h"
#include "charts/qcustomplotform.h"
#include "charts/vqcustomplot.h"

#include <QApplication>
#include <QElapsedTimer>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// Times one live-chart refresh of the form against a bare QCustomPlot holding the same 60 channels
// of 1000 points. The form is first fed 1000 samples through sigOnDataCome, and the bare plot is
// given the same values as graphs. Each interleaved round then feeds the form one new sample and
// times its update plus replot against a bare replot alone. Events are processed only after each
// clock stops, so queued work from one side stays out of the other's figure.
constexpr int channels = 60;
constexpr int points = 1000;
constexpr int rounds = 30;

// A sine wave per channel, phase-shifted by the channel number: channel 0, point 0 gives 30000,
// and every value stays within 10000..50000, inside the bare plot's 0..65535 range.
double value(int channel, int point)
{
    return 30000 + 20000 * std::sin(point * 0.01 + channel);
}

} // namespace

int main(int argc, char** argv)
{
    useOffscreenUnlessChosen();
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
    // Sized from the form's inner plot so that both draw the same area.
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

    printLoadAverage("before");
    int round = 0;
    const std::vector<BenchSamples> ms = interleavedRounds(rounds, {[&] {
        // A new sample each round: a chart with nothing new does not redraw.
        QVector<double> sample;
        for (int c = 0; c < channels; ++c)
            sample << value(c, points + round);
        ++round;
        emit form.sigOnDataCome(QVariant::fromValue(sample));
        QElapsedTimer t;
        t.start();
        QMetaObject::invokeMethod(&form, "update");
        formPlot->replot(); // the queued replot the refresh asked for, done now
        const double elapsed = t.nsecsElapsed() / 1e6;
        app.processEvents();
        return elapsed;
    }, [&] {
        QElapsedTimer t;
        t.start();
        bare.replot();
        const double elapsed = t.nsecsElapsed() / 1e6;
        app.processEvents();
        return elapsed;
    }});
    std::printf("chart refresh 60 x 1000, %d interleaved rounds:\n", rounds);
    printPair("form update + replot", ms[0], "bare replot", ms[1], "ms", "(goal <= 1.2)");
    printLoadAverage("after");
    return 0;
}
