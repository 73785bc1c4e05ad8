#pragma once

// The real program run as a child process of a benchmark, which reads its
// CPU time and resident memory from /proc: the program's side (its charts'
// history filled, running until its standard input closes) and the
// benchmark's (waiting for its lines, reading its usage).

#include "benchevents.h"
#include "charts/qcustomplotform.h"
#include "charts/vqcustomplot.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>

#include <cmath>
#include <unistd.h>

// Fills each chart's sample history, so that memory is measured once it no
// longer grows by design. Called once gathering has set the charts' ranges.
inline void fillChartHistory(const QList<QCustomPlotForm*>& charts)
{
    for (QCustomPlotForm* chart : charts) {
        const int channels = chart->findChild<QCustomPlot*>()->graphCount();
        for (int s = 0; s < 2000; ++s) {
            QVector<double> sample;
            for (int c = 0; c < channels; ++c)
                sample << std::sin(s * 0.01 + c);
            emit chart->sigOnDataCome(QVariant::fromValue(sample));
        }
    }
}

// Runs the program's event loop until its standard input closes.
inline void runUntilInputCloses()
{
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&input] {
        char byte;
        if (read(STDIN_FILENO, &byte, 1) <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });
    QApplication::exec();
}

// Waits up to timeoutMs for the child's next line, which must be `line`.
inline bool waitForChildLine(QProcess& child, const QByteArray& line, int timeoutMs = 120000)
{
    QElapsedTimer clock;
    clock.start();
    while (!child.canReadLine() && clock.elapsed() < timeoutMs && child.state() != QProcess::NotRunning)
        runEvents(100);
    return child.canReadLine() && child.readLine().trimmed() == line;
}

// CPU seconds (user and system, all threads) and resident kB of a process.
struct ProcessUsage
{
    double cpuSeconds = 0;
    qint64 rssKb = 0;
};

inline ProcessUsage processUsage(qint64 pid)
{
    ProcessUsage usage;
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        // Fields after the command name, which may hold blanks.
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        usage.cpuSeconds = (fields.value(11).toDouble() + fields.value(12).toDouble()) / sysconf(_SC_CLK_TCK);
    }
    QFile status(QString("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                usage.rssKb = line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return usage;
}

// The 1, 5 and 15 minute load averages as /proc shows them.
inline QString loadAverageText()
{
    QFile file("/proc/loadavg");
    file.open(QIODevice::ReadOnly);
    return QString::fromLatin1(file.readAll()).section(' ', 0, 2);
}
