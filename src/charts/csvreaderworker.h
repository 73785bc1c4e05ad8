#pragma once

#include "charts/csvtextcolumn.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <memory>

// Reads a whole CSV data file in the thread it is moved to and hands over the
// result in one piece; the logger panel charts it.
class CSVReaderWorker : public QObject
{
    Q_OBJECT
public:
    explicit CSVReaderWorker(const QString& filePath);
    // cancelled, set from any thread, ends the read early without dataReady.
    CSVReaderWorker(const QString& filePath, std::shared_ptr<const std::atomic<bool>> cancelled);

signals:
    void dataReady(QStringList strNameList, int xData, CsvTextColumn timeData,
                   QVector<QVector<double> > channelsData);
    void progressUpdated(int progress);
    void finished();

public slots:
    void process();

private:
    QString filePath;
    std::shared_ptr<const std::atomic<bool>> cancelled;
};
