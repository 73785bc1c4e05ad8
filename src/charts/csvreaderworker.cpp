/*
 * Runs readCsvBulk inside a QObject so that it can work on another thread. process forwards
 * progress as signals, emits dataReady only when the file opened, and always ends with finished.
 */
#include "charts/csvreaderworker.h"

#include "charts/csvbulkread.h"

CSVReaderWorker::CSVReaderWorker(const QString& path) : CSVReaderWorker(path, nullptr)
{
}

CSVReaderWorker::CSVReaderWorker(const QString& path, std::shared_ptr<const std::atomic<bool>> cancel)
    : filePath(path), cancelled(std::move(cancel))
{
    // These types are registered so that the data can travel through queued signal connections
    // between threads.
    qRegisterMetaType<CsvTextColumn>("CsvTextColumn");
    qRegisterMetaType<QVector<QVector<double>>>("QVector<QVector<double> >");
}

void CSVReaderWorker::process()
{
    const CsvBulkData data =
        readCsvBulk(filePath, [this](int percent) { emit progressUpdated(percent); }, cancelled.get());
    if (data.opened)
        emit dataReady(data.names, data.rowCount, data.times, data.channels);
    emit finished();
}
