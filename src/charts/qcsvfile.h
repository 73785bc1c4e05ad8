#pragma once

#include "platform/fileidentity.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QWaitCondition>

class QFile;

// The CSV writer of one panel: the panel queues rows under `mutex`, this
// thread writes them in batches to one file per module and period, so the
// panel never waits for the disk.
class QCSVFile : public QThread
{
public:
    // The batching rules; tests shorten the times.
    struct Timing
    {
        int batchRows = 100;  // a batch is written at once when this many wait
        int flushMs = 5000;   // ... or when this long has passed since the last one
        int closeMs = 5000;   // the file is closed after this long without rows
        int maxHeldRows = 200000; // rows kept while they cannot go in, the log's header besides
    };

    QCSVFile();
    ~QCSVFile() override;

    void setTiming(const Timing& timing); // before start
    // `module` tells apart modules whose rows would get the same name parts
    // (see CsvFileClaims); empty where the parts name the module. The writer
    // claims the name before it writes a row of the new parts; rows queued
    // before the call still go to the file of the previous parts, and those
    // that cannot go in there are kept for the new name's file.
    int setInfo(const QString& dir, const QString& part1, const QString& part2,
                const QString& part3, const QString& module = QString());
    void appendRow(const QStringList& row);
    // Writes what is queued, closes the file and ends the thread. Owners call
    // it when logging stops for good (panel closed, program ending).
    void stop();

    QMutex* mutex;
    QList<QStringList> rows;

protected:
    void run() override;

private:
    struct NameParts
    {
        QString dir, part1, part2, part3, module;
    };
    // New name parts and how many queued rows came before them: those rows
    // still belong to the name they were given under.
    struct NameChange
    {
        NameParts parts;
        int rowsBefore = 0;
    };

    void takeOverName(QList<QStringList>& before, const NameParts& parts);
    bool claimName();
    void endLog(QList<QStringList>& rest);
    void writeBatch(QList<QStringList>& batch);
    bool openFile(const QString& path);
    void closeFile();
    bool writeSegment(const QList<QStringList>& batch, int first, int end, QString *reason);
    void holdRows(QList<QStringList>& batch, const QString& failure);
    void reportWritten(const QList<QStringList>& batch, int first, int end, const QString& path);
    void reportDropped();

    QFile* file = nullptr;
    QString dir;
    // On the thread's own monotonic clock, so that a change of the system
    // time neither holds nor hurries a batch.
    QElapsedTimer clock;
    qint64 lastFlushMs = 0;
    QString namePart1, namePart2, namePart3, module;
    bool nameClaimed = false;
    int nameCopy = 1;
    const quint64 id; // this writer's, in CsvFileClaims

    // Hand-over from setInfo and stop, under `mutex`; setInfo, appendRow and
    // stop wake the thread when it has something to do before its next deadline.
    QWaitCondition wake;
    QList<NameChange> nameChanges; // not taken over yet, oldest first
    bool named = false;            // setInfo came: rows queued from now on have a name
    bool stopRequested = false;
    Timing timing;

    // Owned by the writer thread.
    QList<QStringList> heldRows;   // rows not on disk yet (file not opened or write failed)
    bool failureReported = false;
    int droppedRows = 0;           // held data rows dropped since rows last went in
    int movedRows = 0;             // the first held data rows, logged under an earlier name
    QStringList currentHeader;     // the header of the running log
    QString lastWrittenPath;       // file of the previous rows of this log
    FileIdentity lastWritten;      // ... the file that path named then, and its size after them
    bool fileEmpty = false;        // the open file held nothing when the batch came
    bool lineEndOwed = false;      // ... or ended in the middle of a line
    QByteArray buffer;
};
