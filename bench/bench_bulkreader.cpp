// Bulk CSV reader on a 1 000 000-row file of 9 columns (time + 8 values):
// load time and peak memory against pandas.read_csv on the same file.
// The pandas side needs Debian's python3-pandas, run with /usr/bin/python3.
#include "charts/csvbulkread.h"
#include "benchcsvfile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int rowCount = 1000000;

long maxRssKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// CPU seconds, which a machine busy with other work disturbs less than wall time.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    const QString path = tmp.filePath("bulk.csv");
    writeBenchCsv(path, rowCount);

    // Measured in a child so that the file generation does not count.
    int pipeFd[2];
    if (pipe(pipeFd) != 0)
        return 1;
    const pid_t child = fork();
    if (child == 0) {
        const long before = maxRssKb();
        const double cpuBefore = cpuSeconds();
        QElapsedTimer t;
        t.start();
        const CsvBulkData data = readCsvBulk(path, [](int) {});
        double result[4] = {t.nsecsElapsed() / 1e9, double(maxRssKb() - before), double(data.rowCount),
                            cpuSeconds() - cpuBefore};
        if (write(pipeFd[1], result, sizeof result) != sizeof result)
            _exit(1);
        _exit(0);
    }
    double ours[4] = {};
    if (read(pipeFd[0], ours, sizeof ours) != sizeof ours)
        return 1;
    waitpid(child, nullptr, 0);

    QProcess pandas;
    pandas.start("/usr/bin/python3", {"-c",
        "import resource, sys, time\n"
        "import pandas\n"
        "before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss\n"
        "cpu = time.process_time()\n"
        "t = time.perf_counter()\n"
        "frame = pandas.read_csv(sys.argv[1])\n"
        "elapsed = time.perf_counter() - t\n"
        "print(elapsed, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before, len(frame), time.process_time() - cpu)\n",
        path});
    pandas.waitForFinished(600000);
    const QList<QByteArray> theirs = pandas.readAllStandardOutput().trimmed().split(' ');

    std::printf("bulk reader 1e6 x 9: ours %.2f s (%.2f s CPU), +%.0f MB peak, %.0f rows | pandas.read_csv %.2f s "
                "(%.2f s CPU), +%.0f MB peak, %s rows | time ratio %.2f, CPU ratio %.2f (goal < 1)\n",
                ours[0], ours[3], ours[1] / 1024, ours[2], theirs.value(0).toDouble(), theirs.value(3).toDouble(),
                theirs.value(1).toDouble() / 1024, theirs.value(2).constData(), ours[0] / theirs.value(0).toDouble(),
                ours[3] / theirs.value(3).toDouble());
    return 0;
}
