/*
 * Plays back a CSV data file on its own thread. `run` opens the chosen file when needed, reads it
 * a line at a time, parses each line against `columns`, emits every valid row as a sample and then
 * waits the set interval. Slots start, pace, rename and rewind it, sharing the file and column
 * state under `mutex`, while start and stop go through `pauseMutex` and `wake`. Each sample counts
 * in `inFlight` until its delivery slot runs, which caps the backlog and lets a rewind mark
 * samples already sent as stale.
 */
#include "charts/qcsvfiledata.h"

#include "platform/logcategories.h"

#include "charts/csvplaybackrow.h"

#include <QDebug>
#include <QDeadlineTimer>
#include <QFile>
#include <QMap>

namespace {

// Once this many samples wait for delivery, the reader polls every millisecond instead of reading
// on.
constexpr int maxInFlight = 256;
constexpr int lineBufferSize = 2048; // a longer line is read as several

} // namespace

QCSVFileData::QCSVFileData() : mutex(new QMutex)
{
    connect(this, SIGNAL(sigStart(bool)), this, SLOT(slotStart(bool)));
    connect(this, SIGNAL(sigInterVal(int)), this, SLOT(slotInterVal(int)));
    connect(this, SIGNAL(sigClose()), this, SLOT(slotClose()));
    // Made before any receiver connects, so it runs before theirs for each sample.
    connect(this, &QCSVFileData::sigOnDataCome, this, &QCSVFileData::slotRowDelivered);
}

QCSVFileData::~QCSVFileData()
{
    // The thread is ended first, so `run` no longer touches `file` when it is closed and `mutex`
    // is deleted.
    stop();
    closeFileLocked();
    delete mutex;
}

int QCSVFileData::setFileName(const QString& name)
{
    QMutexLocker lock(mutex);
    // A new file chosen while paused is the one the next start plays.
    if (name != fileName)
        rewindLocked();
    fileName = name;
    return 0;
}

void QCSVFileData::stop()
{
    {
        QMutexLocker lock(&pauseMutex);
        quitting = true;
        wake.wakeAll();
    }
    wait();
}

void QCSVFileData::slotStart(bool start)
{
    QMutexLocker lock(&pauseMutex);
    started = start;
    wake.wakeAll();
}

void QCSVFileData::slotInterVal(int ms)
{
    intervalMs = ms;
}

void QCSVFileData::slotColumnSet(int m_CloumnMap, QVariant data)
{
    const QMap<int, QString> map = data.value<QMap<int, QString>>();
    QMutexLocker lock(mutex);
    columnCount = m_CloumnMap;
    columnMap = data;
    columns = map.keys();
}

void QCSVFileData::slotClose()
{
    QMutexLocker lock(mutex);
    rewindLocked();
}

// If 3 samples were in flight at a rewind, `staleRows` is 3, so the next three deliveries report
// stale and the fourth does not.
void QCSVFileData::slotRowDelivered()
{
    --inFlight;
    lastRowStale = staleRows > 0;
    if (lastRowStale)
        --staleRows;
}

void QCSVFileData::rewindLocked()
{
    // Rows still on their way must not be drawn after a rewind, also those
    // sent before the file ended and was closed.
    staleRows = inFlight;
    closeFileLocked();
}

void QCSVFileData::closeFileLocked()
{
    if (!file)
        return;
    file->close();
    delete file;
    file = nullptr;
}

// Only a stop ends the wait early; a start also wakes the condition, but the loop waits again
// until the deadline.
void QCSVFileData::pause(int ms)
{
    QMutexLocker lock(&pauseMutex);
    const QDeadlineTimer deadline(ms);
    while (!quitting && !deadline.hasExpired())
        wake.wait(&pauseMutex, deadline);
}

void QCSVFileData::waitUntilStarted()
{
    QMutexLocker lock(&pauseMutex);
    while (!started && !quitting)
        wake.wait(&pauseMutex);
}

void QCSVFileData::run()
{
    char line[lineBufferSize];
    while (!quitting) {
        if (!started) {
            waitUntilStarted();
            continue;
        }
        if (inFlight >= maxInFlight) {
            msleep(1);
            continue;
        }
        QMutexLocker lock(mutex);
        // Because the file is opened here on demand, the read after a rewind or a new name starts
        // at its first line.
        if (!file) {
            file = new QFile(fileName);
            // A failed open clears `started`, so the loop goes back to sleeping instead of
            // retrying; the name is copied so it can be emitted after the lock is dropped.
            if (!file->open(QIODevice::ReadOnly)) {
                qCDebug(lcCharts) << "QCSVFileData::run" << "无法打开文件" << fileName;
                delete file;
                file = nullptr;
                started = false;
                const QString failed = fileName;
                lock.unlock();
                emit sigOpenFailed(failed);
                emit sigStop(false);
                continue;
            }
        }
        const qint64 length = file->readLine(line, lineBufferSize);
        // Zero or less means end of file or a read error, and both end playback the same way.
        if (length <= 0) {
            qCDebug(lcCharts) << "QCSVFileData readline error" << -1;
            closeFileLocked();
            started = false;
            lock.unlock();
            emit sigStop(false);
            continue;
        }
        if (line[0] == '\0')
            continue;
        const PlaybackRow row = parsePlaybackRow(QByteArray(line, int(length)), columns);
        if (!row.valid)
            continue;
        // Counted before the emit, so the delivery slot's decrement can never come first.
        ++inFlight;
        // Unlocked before the emit and the pause, so the GUI thread can rename or rewind in the
        // meantime.
        lock.unlock();
        emit sigOnDataCome(row.time, QVariant::fromValue(row.values));
        pause(intervalMs);
    }
}
