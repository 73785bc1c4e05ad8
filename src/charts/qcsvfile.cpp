#include "charts/qcsvfile.h"

#include "app/applog.h"
#include "app/globals.h"
#include "platform/logcategories.h"
#include "platform/resolvedpath.h"
#include "charts/csvfileclaims.h"
#include "charts/csvfilename.h"
#include "charts/csvrow.h"
#include "charts/csvtimestamp.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVector>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <utility>

namespace {

bool lastByteIsLineEnd(const QString& path)
{
    QFile existing(path);
    if (!existing.open(QIODevice::ReadOnly) || existing.size() == 0)
        return true;
    existing.seek(existing.size() - 1);
    char last = '\n';
    existing.getChar(&last);
    return last == '\n';
}

// The period of every row comes from its own time stamp, so rows sampled
// before midnight stay in that day's file. A header takes the period of the
// rows it heads; a row without a stamp that of the row before it.
QVector<QString> rowPeriods(const QList<QStringList>& batch, int saveDataType)
{
    const QString nowPeriod = csvPeriodText(QDateTime::currentDateTime(), saveDataType);
    QVector<QString> periods(batch.size());
    QString previous = nowPeriod;
    CsvTimeStamp previousStamp;
    for (int i = 0; i < batch.size(); ++i) {
        if (isCsvHeaderRow(batch.at(i)))
            continue;
        const CsvTimeStamp stamp = findCsvTimeStamp(batch.at(i).value(0));
        // Rows of one hour share the text, so it is built once.
        if (stamp.found && !(stamp.hour == previousStamp.hour && stamp.day == previousStamp.day
                             && stamp.month == previousStamp.month && stamp.year == previousStamp.year)) {
            previous = csvPeriodText(stamp, saveDataType);
            previousStamp = stamp;
        }
        periods[i] = previous;
    }
    QString next = nowPeriod;
    for (int i = batch.size() - 1; i >= 0; --i) {
        if (isCsvHeaderRow(batch.at(i)))
            periods[i] = next;
        else
            next = periods.at(i);
    }
    return periods;
}

// The counts the user is told are of data rows; a header is no sample.
int dataRowCount(const QList<QStringList>& rows, int first, int end)
{
    int count = 0;
    for (int i = first; i < end; ++i)
        count += !isCsvHeaderRow(rows.at(i));
    return count;
}

// Writes all of `bytes`; gives 0, or the error of the write that failed.
int writeAll(int descriptor, const QByteArray& bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(descriptor, bytes.constData() + done, size_t(bytes.size() - done));
        if (written > 0)
            done += written;
        else if (written == 0)
            return EIO;
        else if (errno != EINTR)
            return errno;
    }
    return 0;
}

// A batch that partly fits a full disk fails on its rest: the reason told is
// that of the write that failed, never none.
QString writeFailureReason(int error)
{
    if (error == ENOSPC || error == EDQUOT)
        return "磁盘空间不足";
    return qt_error_string(error);
}

quint64 nextWriterId()
{
    static std::atomic<quint64> last{0};
    return ++last;
}

} // namespace

QCSVFile::QCSVFile() : mutex(new QMutex), id(nextWriterId()) {}

QCSVFile::~QCSVFile()
{
    stop();
    closeFile();
    delete mutex;
}

void QCSVFile::setTiming(const Timing& newTiming)
{
    QMutexLocker lock(mutex);
    timing = newTiming;
}

int QCSVFile::setInfo(const QString& newDir, const QString& part1, const QString& part2,
                      const QString& part3, const QString& module)
{
    // An empty folder would put the files at the root of the file system.
    if (newDir.trimmed().isEmpty()) {
        addLog(2, part3, part1, "CSV保存目录为空，请先选择目录");
        return -1;
    }
    QMutexLocker lock(mutex);
    nameChanges.append({{newDir, part1, part2, part3, module, {}}, named ? rows.size() : 0});
    named = true;
    wake.wakeAll();
    return 0;
}

void QCSVFile::appendRow(const QStringList& row)
{
    QMutexLocker lock(mutex);
    rows.append(row);
    // The first row of a quiet spell starts the wait for its batch; a full
    // batch is written at once.
    if (rows.size() == 1 || rows.size() == timing.batchRows)
        wake.wakeAll();
}

void QCSVFile::stop()
{
    if (isRunning()) {
        {
            QMutexLocker lock(mutex);
            stopRequested = true;
            wake.wakeAll();
        }
        wait();
    }
    CsvFileClaims::shared().release(id);
}

void QCSVFile::run()
{
    QMutexLocker lock(mutex);
    clock.start();
    lastFlushMs = clock.elapsed();
    for (;;) {
        // Taken over at once, so that the name of a run is claimed as its
        // logging starts and before any of its rows is written.
        if (!nameChanges.isEmpty()) {
            const NameChange change = nameChanges.takeFirst();
            QList<QStringList> before = rows.mid(0, change.rowsBefore);
            rows.erase(rows.begin(), rows.begin() + change.rowsBefore);
            for (NameChange& later : nameChanges)
                later.rowsBefore -= change.rowsBefore;
            lock.unlock();
            takeOverName(before, change.parts);
            lock.relock();
            continue;
        }
        const qint64 now = clock.elapsed();
        if (stopRequested) {
            QList<QStringList> rest;
            rest.swap(rows);
            lock.unlock();
            endLog(rest);
            lock.relock();
            if (rows.isEmpty() && nameChanges.isEmpty())
                break;
            continue;
        }
        const bool waiting = !rows.isEmpty() || !held.isEmpty();
        if (rows.size() >= timing.batchRows || (waiting && now - lastFlushMs >= timing.flushMs)) {
            QList<QStringList> batch;
            batch.swap(rows);
            lock.unlock();
            writeBatch(batch);
            lastFlushMs = now;
            lock.relock();
            continue;
        }
        if (file && now - lastFlushMs >= timing.closeMs)
            closeFile();
        // Asleep until the batch or the close is due, or until a row or stop
        // wakes it: an idle writer costs nothing.
        if (waiting)
            wake.wait(mutex, ulong(lastFlushMs + timing.flushMs - now));
        else if (file)
            wake.wait(mutex, ulong(lastFlushMs + timing.closeMs - now));
        else
            wake.wait(mutex);
    }
    stopRequested = false;
}

bool QCSVFile::NameParts::operator==(const NameParts& other) const
{
    return folder == other.folder && part1 == other.part1 && part2 == other.part2 && part3 == other.part3
           && module == other.module;
}

QCSVFile::NameParts QCSVFile::runningName() const
{
    return {dir, namePart1, namePart2, namePart3, module, folder};
}

// Writes what is left when logging stops for good and closes the file. Rows
// that the running name's file cannot take are tried in the file of the name
// they were logged under; what still cannot go in is told lost, on standard
// error too, since a quit closes the message table.
void QCSVFile::endLog(QList<QStringList>& rest)
{
    writeBatch(rest);
    const NameParts running = runningName();
    const QString runningPath = csvFilePath(dir, namePart1, namePart2, namePart3,
                                            csvPeriodText(QDateTime::currentDateTime(), g_settings.saveDataType), nameCopy);
    int lost = 0;
    for (const HeldRun& run : std::exchange(held, {})) {
        QList<HeldRun> own{run};
        if (!(run.name == running)) {
            adoptName(run.name);
            writeRuns(own);
        }
        for (const HeldRun& left : own)
            lost += dataRowCount(left.rows, 0, left.rows.size());
    }
    closeFile();
    if (!(runningName() == running))
        adoptName(running);
    if (lost + droppedRows > 0)
        qCWarning(lcCharts).noquote()
            << QString("CSV file %1: %2 rows could not be saved").arg(runningPath, QString::number(lost + droppedRows));
    reportDropped();
    if (lost > 0)
        addLog(2, namePart3, namePart1, QString("CSV文件无法写入，%1 行数据未能保存").arg(lost));
    failureReported = false;
}

// Logging starts again. The rows of the previous name are tried in its file
// first; what cannot go in (folder out, disk full) stays held ahead of the
// new run's rows, with its name and header, and goes into the new name's file
// once it can take rows. Under the same name the log goes on as if it had
// never stopped; with nothing held a new log begins.
void QCSVFile::takeOverName(QList<QStringList>& before, NameParts parts)
{
    writeBatch(before);
    closeFile();
    parts.folder = resolvedPath(parts.dir);
    if (held.isEmpty()) {
        lastWrittenPath.clear();
        lastWritten = {};
        lastHeader.clear();
        failureReported = false;
    } else if (!(parts == runningName())) {
        failureReported = false; // a failure of another folder is news
    }
    adoptName(parts);
    claimName();
}

void QCSVFile::adoptName(const NameParts& parts)
{
    dir = parts.dir;
    namePart1 = parts.part1;
    namePart2 = parts.part2;
    namePart3 = parts.part3;
    module = parts.module;
    folder = parts.folder;
    CsvFileClaims::shared().release(id);
    nameClaimed = false;
}

bool QCSVFile::claimName()
{
    // Claimed by the folder's canonical path, so that one folder reached by
    // two paths (a link to it or to a parent) is one claim. A folder that
    // cannot be made yet (a link to a share not mounted) is claimed once it
    // can, before the first row goes into it.
    QDir().mkpath(dir);
    const QFileInfo folderInfo(dir);
    if (!folderInfo.isDir())
        return false;
    nameCopy = CsvFileClaims::shared().claim(
        csvFileStem(folderInfo.canonicalFilePath(), namePart1, namePart2, namePart3), module, id);
    nameClaimed = true;
    if (nameCopy > 1)
        addLog(0, namePart3, namePart1, QString("CSV文件名以“_%1.csv”结尾：同名文件已被占用").arg(nameCopy));
    return true;
}

// New rows join the held ones under the running name, and all go in together.
void QCSVFile::writeBatch(QList<QStringList>& batch)
{
    if (!batch.isEmpty()) {
        const NameParts name = runningName();
        if (!held.isEmpty() && held.last().name == name) {
            held.last().rows += batch;
        } else {
            // They stand under the header of the rows before them until they
            // bring their own.
            QStringList header = lastHeader;
            if (!held.isEmpty()) {
                header = held.last().header;
                for (const QStringList& row : held.last().rows)
                    if (isCsvHeaderRow(row))
                        header = row;
            }
            held.append({name, header, batch});
        }
        batch.clear();
    }
    writeRuns(held);
}

// Writes the runs, oldest first, into the running name's files, one per
// period; what cannot go in stays in `runs`.
void QCSVFile::writeRuns(QList<HeldRun>& runs)
{
    if (runs.isEmpty())
        return;
    if (dir.isEmpty()) {
        holdRuns(runs, 0, "CSV保存目录未设置");
        return;
    }
    if (!nameClaimed && !claimName()) {
        holdRuns(runs, 0, "无法创建CSV保存目录：" + dir);
        return;
    }
    QList<QStringList> rows;
    QVector<QStringList> standsUnder; // the header of each row's columns
    for (const HeldRun& run : runs) {
        rows += run.rows;
        QStringList header = run.header;
        for (const QStringList& row : run.rows) {
            if (isCsvHeaderRow(row))
                header = row;
            standsUnder.append(header);
        }
    }
    const QVector<QString> periods = rowPeriods(rows, g_settings.saveDataType);
    int first = 0;
    bool rewritten = false;
    while (first < rows.size()) {
        int end = first + 1;
        while (end < rows.size() && periods.at(end) == periods.at(first))
            ++end;
        const QString path = csvFilePath(dir, namePart1, namePart2, namePart3, periods.at(first), nameCopy);
        const QString folderPath = csvFilePath(folder, namePart1, namePart2, namePart3, periods.at(first), nameCopy);
        QString failure;
        if (!openFile(path, folderPath)) {
            failure = "无法打开文件：" + path;
        } else if (const int error = writeSegment(rows, standsUnder, first, end, folderPath)) {
            failure = "CSV文件写入失败：" + path + "，" + writeFailureReason(error);
            closeFile();
        }
        if (!failure.isEmpty()) {
            holdRuns(runs, first, failure);
            return;
        }
        const FileIdentity written = FileIdentity::ofDescriptor(file->handle());
        lastWrittenPath = folderPath;
        lastWritten = written;
        // Removed while the rows went in: they went with it, so they are
        // written again into the file started at the path (once, should
        // something keep removing it).
        if (written.names == 0 && !rewritten) {
            rewritten = true;
            continue;
        }
        rewritten = false;
        reportWritten(movedRows(runs, first, end), path);
        first = end;
    }
    runs.clear();
}

// `folderPath` is the file's path in the folder's one spelling, as
// `lastWrittenPath`.
bool QCSVFile::openFile(const QString& path, const QString& folderPath)
{
    // The path must still name the open file: on Linux it can be removed,
    // moved or replaced, its folder too, and every later row would go into a
    // file that no longer has that name.
    FileIdentity opened;
    if (file) {
        opened = FileIdentity::ofDescriptor(file->handle());
        if (file->fileName() != path || !FileIdentity::ofPath(path).isSameFile(opened))
            closeFile();
    }
    if (!file) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        file = new QFile(path);
        if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
            qCDebug(lcCharts) << "QCSVFile::openFile" << "无法打开文件" << path;
            delete file;
            file = nullptr;
            return false;
        }
        opened = FileIdentity::ofDescriptor(file->handle());
    }
    openedSize = opened.size;
    // A file that is not just as this log left it may end in the middle of a
    // line (cut off, edited, another program's partial row): it gets a line
    // end first, so the next row is not glued on. Any write moves the change
    // time, so an edit of the same size shows too.
    const bool asLeft = folderPath == lastWrittenPath && opened.isSameFile(lastWritten)
                        && opened.size == lastWritten.size && opened.changeTime == lastWritten.changeTime;
    lineEndOwed = !asLeft && openedSize > 0 && !lastByteIsLineEnd(path);
    // Rows this log wrote are gone when the file at the path holds less than
    // it did after them, whichever file that is: removed, moved, emptied, or
    // made again (perhaps with the old inode, which only the size shows). A
    // file holding at least as much, such as an editor's save, is appended
    // to; one short of only its last line end lost no row.
    if (folderPath == lastWrittenPath && opened.size + (lineEndOwed ? 1 : 0) < lastWritten.size) {
        addLog(1, namePart3, namePart1,
               "CSV数据不全：文件已被删除、移走、清空或改短，新数据继续写入：" + QFileInfo(path).fileName());
        lastWritten = opened; // one change, one message, however the writes go on
    }
    return true;
}

void QCSVFile::closeFile()
{
    if (!file)
        return;
    file->close();
    delete file;
    file = nullptr;
}

// Gives 0, or the error of the write that failed.
int QCSVFile::writeSegment(const QList<QStringList>& rows, const QVector<QStringList>& standsUnder, int first,
                           int end, const QString& folderPath)
{
    // The reserved buffer keeps its memory from batch to batch.
    buffer.reserve(1 << 20);
    buffer.resize(0);
    if (lineEndOwed)
        buffer += '\n';
    // A row's header goes in before it where the file's last rows stand under
    // another one or none: in an empty file (new, made again, emptied), in
    // one a period change takes the log to, and where held rows of one log
    // are followed by another's. So every file can be read alone, and every
    // row under its own columns.
    QStringList inFile = openedSize > 0 && folderPath == lastWrittenPath ? lastHeader : QStringList();
    for (int i = first; i < end; ++i) {
        const QStringList& header = standsUnder.at(i);
        if (header != inFile && !header.isEmpty() && !isCsvHeaderRow(rows.at(i)))
            appendCsvRow(buffer, header);
        appendCsvRow(buffer, rows.at(i));
        inFile = header;
    }
    const int error = writeAll(file->handle(), buffer);
    if (error == 0) {
        lastHeader = inFile;
        return 0;
    }
    // A batch that does not fit (full disk) is cut back off, so the retry
    // leaves no half row in the file; its header stays owed.
    if (::ftruncate(file->handle(), openedSize) != 0)
        qCWarning(lcCharts).noquote() << "CSV file" << file->fileName() << "keeps part of a failed write";
    return error;
}

// The first `count` rows of the runs go; each run keeps the header its rows
// stand under. Gives how many data rows went.
int QCSVFile::takeFirstRows(QList<HeldRun>& runs, int count)
{
    int dataRows = 0;
    while (count > 0 && !runs.isEmpty()) {
        HeldRun& run = runs.first();
        const int taken = qMin(count, run.rows.size());
        for (int i = 0; i < taken; ++i) {
            if (isCsvHeaderRow(run.rows.at(i)))
                run.header = run.rows.at(i);
            else
                ++dataRows;
        }
        run.rows.erase(run.rows.begin(), run.rows.begin() + taken);
        if (run.rows.isEmpty())
            runs.removeFirst();
        count -= taken;
    }
    return dataRows;
}

// The rows from `written` on could not go in: they stay held, the oldest
// going beyond the bound (their header stays with the rest).
void QCSVFile::holdRuns(QList<HeldRun>& runs, int written, const QString& failure)
{
    if (!failureReported) {
        addLog(2, namePart3, namePart1, failure);
        failureReported = true;
    }
    takeFirstRows(runs, written);
    int total = 0;
    for (const HeldRun& run : runs)
        total += run.rows.size();
    if (total <= timing.maxHeldRows)
        return;
    const int dropped = takeFirstRows(runs, total - timing.maxHeldRows);
    if (droppedRows == 0 && dropped > 0)
        addLog(2, namePart3, namePart1, QString("CSV缓存已满（%1 行），最早的数据开始被丢弃").arg(timing.maxHeldRows));
    droppedRows += dropped;
}

// The data rows among rows first to end of the runs that were logged under
// another name than the running one.
int QCSVFile::movedRows(const QList<HeldRun>& runs, int first, int end) const
{
    const NameParts running = runningName();
    int moved = 0;
    int start = 0;
    for (const HeldRun& run : runs) {
        const int stop = start + run.rows.size();
        if (start < end && stop > first && !(run.name == running))
            moved += dataRowCount(run.rows, qMax(first, start) - start, qMin(end, stop) - start);
        start = stop;
    }
    return moved;
}

// Rows went into `path`: the user is told where rows of another name went,
// that writes work again, and what was dropped meanwhile.
void QCSVFile::reportWritten(int moved, const QString& path)
{
    if (moved > 0)
        addLog(1, namePart3, namePart1, QString("CSV数据转存：%1 行已存入 ").arg(moved) + path);
    if (failureReported) {
        addLog(0, namePart3, namePart1, "CSV文件恢复写入：" + path);
        failureReported = false;
    }
    reportDropped();
}

// The rows dropped while held, told once with their total when rows go in
// again or the log ends.
void QCSVFile::reportDropped()
{
    if (droppedRows == 0)
        return;
    addLog(2, namePart3, namePart1, QString("CSV缓存已满，丢弃 %1 行数据").arg(droppedRows));
    droppedRows = 0;
}
