#pragma once

#include <QList>
#include <QMutex>
#include <QString>
#include <QThread>
#include <QVariant>
#include <QWaitCondition>

#include <atomic>

class QFile;

// Reads a CSV data file line by line for the playback window, at the pace the
// window sets, and sends each time-stamped row as one sample.
class QCSVFileData : public QThread
{
    Q_OBJECT
public:
    QCSVFileData();
    ~QCSVFileData() override;

    int setFileName(const QString& name);
    // Ends the reading thread and waits for it.
    void stop();
    // True while the sample being delivered was read from a file that has
    // been closed (cleared or replaced) since; receivers drop such samples.
    bool rowIsStale() const { return lastRowStale; }

signals:
    void sigOnDataCome(double time, QVariant data);
    void sigStop(bool start);
    void sigOpenFailed(QString path);
    void sigStart(bool start);
    void sigInterVal(int ms);
    void sigClose();

public slots:
    void slotStart(bool start);
    void slotInterVal(int ms);
    void slotColumnSet(int m_CloumnMap, QVariant data);
    void slotClose();

private slots:
    void slotRowDelivered();

protected:
    void run() override;

private:
    void rewindLocked(); // GUI thread
    void closeFileLocked();
    void pause(int ms);
    void waitUntilStarted();

    QMutex* mutex;
    QFile* file = nullptr;
    QString fileName;
    std::atomic<bool> started{false};
    std::atomic<int> intervalMs{1000};
    QVariant columnMap;
    int columnCount = 0;
    QList<int> columns; // the keys of columnMap, ascending

    std::atomic<bool> quitting{false};
    // An idle reader sleeps until it is started or stopped; a start and a
    // stop wake it under `pauseMutex`.
    QMutex pauseMutex;
    QWaitCondition wake;
    // Samples sent but not yet delivered; bounds the GUI thread's queue when
    // the pace is 0 ms.
    std::atomic<int> inFlight{0};
    int staleRows = 0;       // GUI thread: in-flight samples of a closed file
    bool lastRowStale = false;
};
