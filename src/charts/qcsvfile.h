#pragma once

#include "platform/fileidentity.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QVector>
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
        // `dir` with its links followed, filled in by the writer thread: one
        // folder however it is written, also while it is out.
        QString folder;
        bool operator==(const NameParts& other) const; // folder, parts and module
    };
    // New name parts and how many queued rows came before them: those rows
    // still belong to the name they were given under.
    struct NameChange
    {
        NameParts parts;
        int rowsBefore = 0;
    };
    // Rows not on disk yet (file not opened or write failed), in order, with
    // what is theirs: the name they were logged under and the header the
    // first of them stands under.
    struct HeldRun
    {
        NameParts name;
        QStringList header;
        QList<QStringList> rows;
    };

    NameParts runningName() const;
    void adoptName(const NameParts& parts);
    void takeOverName(QList<QStringList>& before, NameParts parts);
    bool claimName();
    void endLog(QList<QStringList>& rest);
    void writeBatch(QList<QStringList>& batch);
    void writeRuns(QList<HeldRun>& runs);
    bool openFile(const QString& path, const QString& folderPath);
    void closeFile();
    int writeSegment(const QList<QStringList>& rows, const QVector<QStringList>& standsUnder, int first,
                     int end, const QString& folderPath);
    static int takeFirstRows(QList<HeldRun>& runs, int count);
    void holdRuns(QList<HeldRun>& runs, int written, const QString& failure);
    int movedRows(const QList<HeldRun>& runs, int first, int end) const;
    void reportWritten(int moved, const QString& path);
    void reportDropped();

    QFile* file = nullptr;
    QString dir;
    // On the thread's own monotonic clock, so that a change of the system
    // time neither holds nor hurries a batch.
    QElapsedTimer clock;
    qint64 lastFlushMs = 0;
    QString namePart1, namePart2, namePart3, module;
    QString folder; // `dir` as NameParts::folder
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
    QList<HeldRun> held;           // oldest first; neighbours have different names
    bool failureReported = false;
    int droppedRows = 0;           // held data rows dropped since rows last went in
    QStringList lastHeader;        // the header the rows last written stand under
    QString lastWrittenPath;       // file of the previous rows of this log, by its folder's `folder` path
    FileIdentity lastWritten;      // ... the file that path named then, as it was after them
    qint64 openedSize = 0;         // the open file's size when the batch came
    bool lineEndOwed = false;      // ... it ended in the middle of a line
    QByteArray buffer;
};
