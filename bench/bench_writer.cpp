// CSV writer: sustained rows per second for 73-field rows queued by a panel,
// against writing the same rows with plain buffered stdio. Goal: >= 0.5 x.
#include "app/globals.h"
#include "benchrounds.h"
#include "charts/csvtimestamp.h"
#include "charts/qcsvfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

namespace {

constexpr int rowCount = 300000;
constexpr int rounds = 5;

QList<QStringList> makeRows()
{
    QList<QStringList> rows;
    const QDateTime start = QDateTime::currentDateTime();
    for (int r = 0; r < rowCount; ++r) {
        QStringList row{bracketedTimeField(start.addMSecs(r))};
        for (int f = 1; f < 73; ++f)
            row << QString::number((r * 73 + f) % 100000 / 10.0, 'f', 1);
        rows << row;
    }
    return rows;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    const QList<QStringList> rows = makeRows();

    // Each round writes over the last one's file, so the run needs room for two.
    const QString written = tmp.filePath("writer");
    const QString plain = tmp.filePath("plain.csv");
    const auto writerRate = [&] {
        QDir(written).removeRecursively();
        QElapsedTimer t;
        t.start();
        QCSVFile writer;
        writer.setInfo(written, "127.0.0.1", "502", "Bench");
        writer.start();
        for (const QStringList& row : rows)
            writer.appendRow(row);
        writer.stop(); // everything queued is on disk when this returns
        return rowCount / (t.nsecsElapsed() / 1e9);
    };
    const auto plainRate = [&] {
        QElapsedTimer t;
        t.start();
        FILE* out = std::fopen(QFile::encodeName(plain).constData(), "wb");
        for (const QStringList& row : rows) {
            for (const QString& field : row) {
                const QByteArray bytes = field.toUtf8();
                std::fwrite(bytes.constData(), 1, size_t(bytes.size()), out);
                std::fputc(',', out);
            }
            std::fputc('\n', out);
        }
        std::fclose(out);
        return rowCount / (t.nsecsElapsed() / 1e9);
    };
    printLoadAverage("before");
    const std::vector<BenchSamples> rates = interleavedRounds(rounds, {writerRate, plainRate});
    const qint64 size = QDir(written).entryInfoList(QDir::Files).value(0).size();
    std::printf("73-field rows, %d a round, %d interleaved rounds:\n", rowCount, rounds);
    printPair("QCSVFile", rates[0], "plain stdio", rates[1], "rows/s", "(goal >= 0.5)");
    std::printf("  %lld bytes, same as plain: %s\n", size, size == QFileInfo(plain).size() ? "yes" : "no");
    printLoadAverage("after");
    return 0;
}
