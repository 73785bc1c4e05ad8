#include "charts/csvtimestamp.h"

namespace {

// 'd' stands for one ASCII digit, every other character for itself.
const char* const bracketedLayout = "[dddd-dd-dd dd:dd:dd.ddd]";
const char* const praluLayout = "dddd/dd/dd-dd:dd:dd.ddd";

bool matchesAt(const QString& text, int pos, const char* layout, int length)
{
    if (pos + length > text.size())
        return false;
    for (int i = 0; i < length; ++i) {
        const ushort c = text.at(pos + i).unicode();
        if (layout[i] == 'd' ? (c < '0' || c > '9') : c != ushort(layout[i]))
            return false;
    }
    return true;
}

int digitsAt(const QString& text, int pos, int count)
{
    int value = 0;
    for (int i = 0; i < count; ++i)
        value = value * 10 + (text.at(pos + i).unicode() - '0');
    return value;
}

// Both layouts keep the same field widths; only the offset of the year differs.
CsvTimeStamp readDigits(const QString& text, int pos)
{
    CsvTimeStamp stamp;
    stamp.year = digitsAt(text, pos, 4);
    stamp.month = digitsAt(text, pos + 5, 2);
    stamp.day = digitsAt(text, pos + 8, 2);
    stamp.hour = digitsAt(text, pos + 11, 2);
    stamp.minute = digitsAt(text, pos + 14, 2);
    stamp.second = digitsAt(text, pos + 17, 2);
    stamp.msec = digitsAt(text, pos + 20, 3);
    stamp.found = true;
    return stamp;
}

} // namespace

bool CsvTimeStamp::toMSecsSinceEpoch(qint64* msecs) const
{
    // A local conversion makes the C library read the zone file again; the
    // rows of one minute share their offset from UTC, so it is found once.
    thread_local qint64 cachedMinute = -1;
    thread_local int cachedOffset = 0;
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, msec);
    if (!found || !date.isValid() || !time.isValid())
        return false;
    const qint64 minuteKey = date.toJulianDay() * 1440 + hour * 60 + minute;
    if (minuteKey != cachedMinute) {
        const QDateTime local(date, QTime(hour, minute), Qt::LocalTime);
        if (!local.isValid())
            return false;
        cachedOffset = local.offsetFromUtc();
        cachedMinute = minuteKey;
    }
    *msecs = QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch() - qint64(cachedOffset) * 1000;
    return true;
}

QString bracketedTimeField(const QDateTime& time)
{
    return "[" + time.toString("yyyy-MM-dd HH:mm:ss.zzz") + "] ";
}

QString praluTimeField(const QDateTime& time)
{
    return time.toString("yyyy/MM/dd-hh:mm:ss.zzz");
}

CsvTimeStamp findCsvTimeStamp(const QString& text)
{
    static const int bracketedLength = int(qstrlen(bracketedLayout));
    static const int praluLength = int(qstrlen(praluLayout));
    for (int pos = 0; pos < text.size(); ++pos) {
        if (matchesAt(text, pos, bracketedLayout, bracketedLength))
            return readDigits(text, pos + 1);
        if (matchesAt(text, pos, praluLayout, praluLength))
            return readDigits(text, pos);
    }
    return {};
}
