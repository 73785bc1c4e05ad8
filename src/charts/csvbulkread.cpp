/*
 * Loads a whole CSV data file into columns for charting. readCsvBulk first runs forEachLine over
 * the file only to count lines, then rewinds and reserves room from that count. A second pass
 * parses each line in place. Headers are skipped, except one on the first line, which names the
 * columns. Field 0 is kept as raw text, and up to eight value fields become doubles, with progress
 * measured against the line count.
 */
#include "charts/csvbulkread.h"

#include "charts/csvrow.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Files are read 1 MiB at a time. The byte reservation for time texts is capped at 1 GiB whatever
// the file size.
constexpr qint64 chunkSize = 1 << 20;
constexpr qint64 maxReservedTimeBytes = 1 << 30;

bool isCancelled(const std::atomic<bool>* cancel)
{
    return cancel && cancel->load();
}

// Calls onLine for every line of the file, line end (LF or CR LF) removed;
// false when cancelled on the way.
template <typename OnLine>
bool forEachLine(QFile& file, OnLine onLine, const std::atomic<bool>* cancel)
{
    // carry holds the start of a line that a chunk boundary split. It is completed by the next
    // chunk, or emitted after the last read when the file has no final line feed.
    QByteArray carry;
    QByteArray chunk(int(chunkSize), Qt::Uninitialized);
    for (;;) {
        if (isCancelled(cancel))
            return false;
        const qint64 got = file.read(chunk.data(), chunkSize);
        // A read error (-1) ends the loop the same way as end of file, and the lines seen so far
        // still count.
        if (got <= 0)
            break;
        const char* pos = chunk.constData();
        const char* end = pos + got;
        while (pos < end) {
            const char* lineEnd = static_cast<const char*>(std::memchr(pos, '\n', size_t(end - pos)));
            if (!lineEnd) {
                carry.append(pos, int(end - pos));
                break;
            }
            if (carry.isEmpty()) {
                // A line wholly inside the chunk is passed as pointers into the chunk, with no
                // copy; a CR is dropped only when it sits right before the LF.
                onLine(pos, lineEnd > pos && lineEnd[-1] == '\r' ? lineEnd - 1 : lineEnd);
            } else {
                carry.append(pos, int(lineEnd - pos));
                // The CR may have ended the previous chunk, so it is checked on the joined line.
                if (carry.endsWith('\r'))
                    carry.chop(1);
                onLine(carry.constData(), carry.constData() + carry.size());
                carry.clear();
            }
            pos = lineEnd + 1;
        }
    }
    if (!carry.isEmpty()) {
        if (carry.endsWith('\r'))
            carry.chop(1);
        onLine(carry.constData(), carry.constData() + carry.size());
    }
    return true;
}

qint64 countLines(QFile& file, const std::atomic<bool>* cancel)
{
    qint64 lines = 0;
    if (!forEachLine(file, [&](const char*, const char*) { ++lines; }, cancel))
        return -1;
    return lines;
}

QStringList headerNames(const char* begin, const char* end)
{
    return withoutTrailingEmptyField(QString::fromUtf8(begin, int(end - begin)).split(','));
}

} // namespace

int bulkReadPercent(qint64 rowsRead, qint64 lineCount)
{
    if (lineCount <= 0)
        return -1;
    return int(qMin<qint64>(100, rowsRead * 100 / lineCount));
}

CsvBulkData readCsvBulk(const QString& path, const std::function<void(int)>& progress,
                        const std::atomic<bool>* cancel)
{
    CsvBulkData data;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return data;
    data.opened = true;

    const qint64 lineCount = countLines(file, cancel);
    // A cancel during counting returns a default result, so opened is false as well.
    if (lineCount < 0)
        return {};
    // The counting pass left the file at its end.
    file.seek(0);
    // The time texts never outgrow the file; the room not written to costs
    // address space, not memory.
    data.times.reserve(int(lineCount), int(qMin<qint64>(file.size(), maxReservedTimeBytes)));
    for (QVector<double>& channel : data.channels)
        channel.reserve(int(lineCount));

    const double missing = std::numeric_limits<double>::quiet_NaN();
    QVector<double>* channels = data.channels.data();
    bool firstLine = true;
    int lastPercent = -1;
    const char* fieldEnds[CsvBulkData::channelCount + 2];
    forEachLine(file, [&](const char* begin, const char* end) {
        const bool header = isCsvHeaderLine(begin, end);
        // Only a header on the very first line sets the names; a later header is skipped and
        // leaves them as they are.
        if (firstLine && header)
            data.names = headerNames(begin, end);
        firstLine = false;
        // Every start of logging writes a header, so one may stand mid-file.
        if (header)
            return;
        // Field k runs from after the comma ending field k - 1 to fieldEnds[k].
        int fields = 0;
        const char* pos = begin;
        // At most channelCount + 1 fields are split off; any text after the ninth comma is
        // ignored.
        while (fields < CsvBulkData::channelCount + 1) {
            const char* comma = std::find(pos, end, ',');
            fieldEnds[fields++] = comma;
            if (comma == end)
                break;
            pos = comma + 1;
        }
        // The empty text after the writer's last comma is no value.
        if (fields > 1 && fieldEnds[fields - 1] == end && fieldEnds[fields - 2] + 1 == end)
            --fields;
        // A blank line, or a line holding only a time, gives no row.
        if (fields < 2)
            return;
        // Without a header, the names follow the first data row's field count: three fields give
        // Time, CH0 and CH1.
        if (data.names.isEmpty()) {
            data.names << "Time";
            for (int k = 1; k < fields; ++k)
                data.names << "CH" + QString::number(k - 1);
        }
        data.times.append(begin, fieldEnds[0]);
        for (int k = 0; k < CsvBulkData::channelCount; ++k) {
            // Value k lies between the comma that ends field k and the end of field k + 1. Columns
            // the row lacks get NaN, so every channel keeps rowCount entries.
            channels[k].append(k + 1 < fields ? csvValue(fieldEnds[k] + 1, fieldEnds[k + 1])
                                              : missing);
        }
        ++data.rowCount;
        const int percent = bulkReadPercent(data.rowCount, lineCount);
        // progress is called only when the whole percentage changes, so it gets at most 101 calls
        // whatever the row count.
        if (percent >= 0 && percent != lastPercent && progress) {
            lastPercent = percent;
            progress(percent);
        }
    }, cancel);
    // A cancel during the second pass throws away the partial columns.
    if (isCancelled(cancel))
        return {};
    if (data.names.isEmpty())
        data.names << QString(); // a file without lines still has its (empty) time column
    return data;
}
