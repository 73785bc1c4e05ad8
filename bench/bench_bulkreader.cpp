// Bulk CSV reader on a 1 000 000-row file of 9 columns (time + 8 values),
// the load of the logger panel's playback: readCsvBulk against DuckDB's
// read_csv with one thread (a table made from the same file), in one run.
// Goal: at most 0.6x DuckDB.
// DuckDB comes from the npm package @duckdb/node-api, which ships its own
// binary; it is installed into a temporary folder of this run (needs npm,
// node and the npm registry).
#include "benchcsvfile.h"
#include "benchrounds.h"
#include "charts/csvbulkread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <ctime>

namespace {

constexpr int rowCount = 1000000;
constexpr int rounds = 7;
const char duckDbPackage[] = "@duckdb/node-api@1.5.6-r.1";

// Answers every line on stdin with the milliseconds, rows and processor
// milliseconds of one load.
const char duckDbScript[] = R"(
const { DuckDBInstance } = require('@duckdb/node-api');
const readline = require('readline');
(async () => {
  const instance = await DuckDBInstance.create(':memory:', { threads: '1' });
  const connection = await instance.connect();
  const path = process.argv[2].replace(/'/g, "''");
  console.log('ready');
  for await (const line of readline.createInterface({ input: process.stdin })) {
    await connection.run('DROP TABLE IF EXISTS bulk');
    const cpu = process.cpuUsage();
    const start = process.hrtime.bigint();
    await connection.run(`CREATE TABLE bulk AS SELECT * FROM read_csv('${path}')`);
    const ms = Number(process.hrtime.bigint() - start) / 1e6;
    const used = process.cpuUsage(cpu);
    const rows = (await connection.runAndReadAll('SELECT count(*) FROM bulk')).getRows()[0][0];
    console.log(`${ms} ${rows} ${(used.user + used.system) / 1e3}`);
  }
})();
)";

class DuckDb
{
public:
    bool start(const QString& folder, const QString& csvPath)
    {
        QProcess npm;
        npm.start("npm", {"install", "--no-save", "--no-audit", "--no-fund", "--silent", "--prefix", folder,
                          duckDbPackage});
        if (!npm.waitForFinished(300000) || npm.exitCode() != 0) {
            std::fprintf(stderr, "npm install %s failed: %s\n", duckDbPackage,
                         npm.readAllStandardError().constData());
            return false;
        }
        QFile script(folder + "/load.js");
        if (!script.open(QIODevice::WriteOnly) || script.write(duckDbScript) < 0)
            return false;
        script.close();
        node.setWorkingDirectory(folder);
        node.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        node.start("node", {script.fileName(), csvPath});
        return readLine() == "ready";
    }
    ~DuckDb()
    {
        node.closeWriteChannel();
        if (!node.waitForFinished(10000))
            node.kill();
    }

    // Milliseconds of one load, -1 when it failed or gave another row count;
    // its processor milliseconds go to cpuMs.
    double loadMs(BenchSamples& cpuMs)
    {
        node.write("\n");
        const QList<QByteArray> figures = readLine().split(' ');
        if (figures.value(1).toInt() != rowCount)
            return -1;
        cpuMs.values.push_back(figures.value(2).toDouble());
        return figures.value(0).toDouble();
    }

private:
    QByteArray readLine()
    {
        while (!node.canReadLine())
            if (!node.waitForReadyRead(120000))
                return QByteArray();
        return node.readLine().trimmed();
    }

    QProcess node;
};

double processorMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double ourLoadMs(const QString& path, BenchSamples& cpuMs)
{
    const double cpuStart = processorMs();
    QElapsedTimer clock;
    clock.start();
    const CsvBulkData data = readCsvBulk(path, [](int) {});
    const double ms = clock.nsecsElapsed() / 1e6;
    cpuMs.values.push_back(processorMs() - cpuStart);
    return data.rowCount == rowCount ? ms : -1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    const QString path = tmp.filePath("bulk.csv");
    writeBenchCsv(path, rowCount);
    DuckDb duckDb;
    if (!duckDb.start(tmp.filePath("duckdb"), path))
        return 1;

    printLoadAverage("before");
    BenchSamples ourCpu, duckDbCpu;
    const std::vector<BenchSamples> ms = interleavedRounds(
        rounds, {[&] { return ourLoadMs(path, ourCpu); }, [&] { return duckDb.loadMs(duckDbCpu); }});
    // The warm-up round's processor times are not figures.
    ourCpu.values.erase(ourCpu.values.begin());
    duckDbCpu.values.erase(duckDbCpu.values.begin());
    std::printf("bulk load of %d rows x 9 columns, %d interleaved rounds after one untimed each:\n", rowCount,
                rounds);
    std::printf(" wall:\n");
    printPair("readCsvBulk", ms[0], "DuckDB read_csv, one thread", ms[1], "ms", "(goal <= 0.6)");
    std::printf(" processor:\n");
    printPair("readCsvBulk", ourCpu, "DuckDB read_csv, one thread", duckDbCpu, "ms", "");
    printLoadAverage("after");
    return 0;
}
