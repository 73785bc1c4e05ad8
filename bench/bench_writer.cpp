// CSV writer: sustained rows per second for 73-field rows queued by a panel,
// against writing the same rows with plain buffered stdio. Goal: >= 0.5 x.
#include "app/globals.h"
#include "charts/csvtimestamp.h"
#include "charts/qcsvfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>

namespace {

constexpr int rowCount = 300000;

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

    QElapsedTimer t;
    t.start();
    {
        QCSVFile writer;
        writer.setInfo(tmp.filePath("writer"), "127.0.0.1", "502", "Bench");
        writer.start();
        for (const QStringList& row : rows)
            writer.appendRow(row);
        writer.stop(); // everything queued is on disk when this returns
    }
    const double writerS = t.nsecsElapsed() / 1e9;

    t.restart();
    {
        FILE* out = std::fopen(QFile::encodeName(tmp.filePath("plain.csv")).constData(), "wb");
        for (const QStringList& row : rows) {
            for (const QString& field : row) {
                const QByteArray bytes = field.toUtf8();
                std::fwrite(bytes.constData(), 1, size_t(bytes.size()), out);
                std::fputc(',', out);
            }
            std::fputc('\n', out);
        }
        std::fclose(out);
    }
    const double plainS = t.nsecsElapsed() / 1e9;

    const QString written = QDir(tmp.filePath("writer")).entryInfoList(QDir::Files).value(0).filePath();
    const qint64 size = QFileInfo(written).size();
    std::printf("writer 73-field rows: QCSVFile %.0f rows/s | plain stdio %.0f rows/s | ratio %.2f (goal >= 0.5) | "
                "%lld bytes, same as plain: %s\n",
                rowCount / writerS, rowCount / plainS, plainS / writerS, size,
                size == QFileInfo(tmp.filePath("plain.csv")).size() ? "yes" : "no");
    return 0;
}
