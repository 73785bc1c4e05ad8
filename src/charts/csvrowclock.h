#pragma once

#include <QString>

#include <limits>

// The bracketed time field of rows logged as they come, many a second: the
// local date and time up to the second are formatted once a second, only the
// milliseconds for every row. The text is that of bracketedTimeField.
class CsvRowClock
{
public:
    QString bracketedNow();
    QString bracketedAt(qint64 msecsSinceEpoch);

private:
    qint64 second = std::numeric_limits<qint64>::min();
    QString secondText; // "[yyyy-MM-dd HH:mm:ss."
};
