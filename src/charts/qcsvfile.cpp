#include "charts/qcsvfile.h"

#include "app/applog.h"
#include "app/globals.h"
#include "platform/logcategories.h"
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

#include <atomic>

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

int dataRowCount(const QList<QStringList>& rows)
{
    return dataRowCount(rows, 0, rows.size());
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
    nameChanges.append({{newDir, part1, part2, part3, module}, named ? rows.size() : 0});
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
        const bool waiting = !rows.isEmpty() || !heldRows.isEmpty();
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

// Writes what is left when logging stops for good and closes the file; rows
// that cannot go in are told lost, on standard error too, since a quit
// closes the message table.
void QCSVFile::endLog(QList<QStringList>& rest)
{
    writeBatch(rest);
    closeFile();
    const int held = dataRowCount(heldRows);
    const int unsaved = held + droppedRows;
    if (unsaved > 0)
        qCWarning(lcCharts).noquote()
            << QString("CSV file %1: %2 rows could not be saved")
                   .arg(csvFilePath(dir, namePart1, namePart2, namePart3,
                                    csvPeriodText(QDateTime::currentDateTime(), g_settings.saveDataType), nameCopy),
                        QString::number(unsaved));
    reportDropped();
    if (held > 0)
        addLog(2, namePart3, namePart1, QString("CSV文件无法写入，%1 行数据未能保存").arg(held));
    heldRows.clear();
    movedRows = 0;
    failureReported = false;
}

// Logging starts again. The rows of the previous name are tried in its file
// first; what cannot go in (folder out, disk full) is kept ahead of the new
// run's rows and goes into the new name's file once it can take rows, under
// the header of its own log.
void QCSVFile::takeOverName(QList<QStringList>& before, const NameParts& parts)
{
    writeBatch(before);
    closeFile();
    if (heldRows.isEmpty()) {
        lastWrittenPath.clear();
        lastWritten = {};
        currentHeader.clear();
        failureReported = false;
    } else if (QDir::cleanPath(parts.dir) != QDir::cleanPath(dir) || parts.part1 != namePart1
               || parts.part2 != namePart2 || parts.part3 != namePart3 || parts.module != module) {
        // Under another name the user is told where they went, and a
        // failure of the new folder is news.
        movedRows = dataRowCount(heldRows);
        failureReported = false;
    }
    dir = parts.dir;
    namePart1 = parts.part1;
    namePart2 = parts.part2;
    namePart3 = parts.part3;
    module = parts.module;
    CsvFileClaims::shared().release(id);
    nameClaimed = false;
    claimName();
}

bool QCSVFile::claimName()
{
    // Claimed by the folder's canonical path, so that one folder reached by
    // two paths (a link to it or to a parent) is one claim. A folder that
    // cannot be made yet (a link to a share not mounted) is claimed once it
    // can, before the first row goes into it.
    QDir().mkpath(dir);
    const QFileInfo folder(dir);
    if (!folder.isDir())
        return false;
    nameCopy = CsvFileClaims::shared().claim(
        csvFileStem(folder.canonicalFilePath(), namePart1, namePart2, namePart3), module, id);
    nameClaimed = true;
    if (nameCopy > 1)
        addLog(0, namePart3, namePart1, QString("CSV文件名以“_%1.csv”结尾：同名文件已被占用").arg(nameCopy));
    return true;
}

void QCSVFile::writeBatch(QList<QStringList>& batch)
{
    if (!heldRows.isEmpty()) {
        batch = heldRows + batch;
        heldRows.clear();
    }
    if (batch.isEmpty())
        return;
    if (dir.isEmpty()) {
        holdRows(batch, "CSV保存目录未设置");
        return;
    }
    if (!nameClaimed && !claimName()) {
        holdRows(batch, "无法创建CSV保存目录：" + dir);
        return;
    }
    const QVector<QString> periods = rowPeriods(batch, g_settings.saveDataType);
    int first = 0;
    bool rewritten = false;
    while (first < batch.size()) {
        int end = first + 1;
        while (end < batch.size() && periods.at(end) == periods.at(first))
            ++end;
        const QString path = csvFilePath(dir, namePart1, namePart2, namePart3, periods.at(first), nameCopy);
        QString failure;
        QString reason;
        if (!openFile(path)) {
            failure = "无法打开文件：" + path;
        } else if (!writeSegment(batch, first, end, &reason)) {
            failure = "CSV文件写入失败：" + path + "，" + reason;
            closeFile();
        }
        if (!failure.isEmpty()) {
            batch.erase(batch.begin(), batch.begin() + first);
            holdRows(batch, failure);
            return;
        }
        const FileIdentity written = FileIdentity::ofDescriptor(file->handle());
        lastWrittenPath = path;
        lastWritten = written;
        // Removed while the rows went in: they went with it, so they are
        // written again into the file started at the path (once, should
        // something keep removing it).
        if (written.names == 0 && !rewritten) {
            rewritten = true;
            continue;
        }
        rewritten = false;
        reportWritten(batch, first, end, path);
        first = end;
    }
}

bool QCSVFile::openFile(const QString& path)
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
        // Unbuffered, so a failed write shows at once and can be cut back.
        if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
            qCDebug(lcCharts) << "QCSVFile::openFile" << "无法打开文件" << path;
            delete file;
            file = nullptr;
            return false;
        }
        opened = FileIdentity::ofDescriptor(file->handle());
    }
    fileEmpty = opened.size == 0;
    // A file that is not just as this log left it may end in the middle of a
    // line (cut off, saved without its last line end, another program's
    // partial row): it gets a line end first, so the next row is not glued on.
    const bool asLeft = path == lastWrittenPath && opened.isSameFile(lastWritten) && opened.size == lastWritten.size;
    lineEndOwed = !asLeft && !fileEmpty && !lastByteIsLineEnd(path);
    // Rows this log wrote are gone when the file at the path holds less than
    // it did after them, whichever file that is: removed, moved, emptied, or
    // made again (perhaps with the old inode, which only the size shows). A
    // file holding at least as much, such as an editor's save, is appended
    // to; one short of only its last line end lost no row.
    if (path == lastWrittenPath && opened.size + (lineEndOwed ? 1 : 0) < lastWritten.size) {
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

bool QCSVFile::writeSegment(const QList<QStringList>& batch, int first, int end, QString *reason)
{
    // The reserved buffer keeps its memory from batch to batch.
    buffer.reserve(1 << 20);
    buffer.resize(0);
    if (lineEndOwed)
        buffer += '\n';
    // The running log's header goes first into a file that is empty (new,
    // made again, emptied) and into one a period change takes the log to, so
    // every file can be read alone. A failed write leaves it owed.
    const bool periodChanged = !lastWrittenPath.isEmpty() && file->fileName() != lastWrittenPath;
    if ((fileEmpty || periodChanged) && !currentHeader.isEmpty() && !isCsvHeaderRow(batch.at(first)))
        appendCsvRow(buffer, currentHeader);
    for (int i = first; i < end; ++i) {
        if (isCsvHeaderRow(batch.at(i)))
            currentHeader = batch.at(i);
        appendCsvRow(buffer, batch.at(i));
    }
    // A batch that does not fit (full disk) is cut back off, so the retry
    // leaves no half row in the file.
    const qint64 before = file->size();
    if (file->write(buffer) == buffer.size())
        return true;
    *reason = file->errorString();
    file->resize(before);
    return false;
}

void QCSVFile::holdRows(QList<QStringList>& batch, const QString& failure)
{
    if (!failureReported) {
        addLog(2, namePart3, namePart1, failure);
        failureReported = true;
    }
    const int excess = batch.size() - timing.maxHeldRows;
    if (excess > 0) {
        // The oldest go, but the log's header is kept aside: the file made
        // once rows can go in again still starts with its column names.
        QStringList header;
        int dropped = 0;
        for (int i = 0; i < excess; ++i) {
            if (isCsvHeaderRow(batch.at(i)))
                header = batch.at(i);
            else
                ++dropped;
        }
        batch.erase(batch.begin(), batch.begin() + excess);
        if (!header.isEmpty() && (batch.isEmpty() || !isCsvHeaderRow(batch.first())))
            batch.prepend(header);
        movedRows -= qMin(movedRows, dropped);
        if (droppedRows == 0 && dropped > 0)
            addLog(2, namePart3, namePart1,
                   QString("CSV缓存已满（%1 行），最早的数据开始被丢弃").arg(timing.maxHeldRows));
        droppedRows += dropped;
    }
    heldRows.swap(batch);
}

// Rows went into `path`: the user is told where rows of an earlier name went,
// that writes work again, and what was dropped meanwhile.
void QCSVFile::reportWritten(const QList<QStringList>& batch, int first, int end, const QString& path)
{
    const int moved = movedRows > 0 ? qMin(movedRows, dataRowCount(batch, first, end)) : 0;
    if (moved > 0) {
        addLog(1, namePart3, namePart1,
               QString("CSV文件无法写入，%1 行数据改存入：").arg(moved) + QFileInfo(path).fileName());
        movedRows -= moved;
    }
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
