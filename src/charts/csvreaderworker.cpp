#include "charts/csvreaderworker.h"

#include "charts/csvbulkread.h"

CSVReaderWorker::CSVReaderWorker(const QString& path) : filePath(path)
{
    qRegisterMetaType<QVector<QString>>("QVector<QString>");
    qRegisterMetaType<QVector<QVector<double>>>("QVector<QVector<double> >");
}

void CSVReaderWorker::process()
{
    const CsvBulkData data = readCsvBulk(filePath, [this](int percent) { emit progressUpdated(percent); });
    if (data.opened)
        emit dataReady(data.names, data.rowCount, data.times, data.channels);
    emit finished();
}
