#include "charts/csvrowclock.h"

#include <QDateTime>
#include <QStringBuilder>

QString CsvRowClock::bracketedNow()
{
    return bracketedAt(QDateTime::currentMSecsSinceEpoch());
}

QString CsvRowClock::bracketedAt(qint64 msecsSinceEpoch)
{
    // Floor division, so instants before 1970 keep positive milliseconds.
    qint64 msec = msecsSinceEpoch % 1000;
    if (msec < 0)
        msec += 1000;
    const qint64 thisSecond = (msecsSinceEpoch - msec) / 1000;
    // Local offsets change on whole seconds, so one second has one text.
    if (thisSecond != second) {
        second = thisSecond;
        secondText = "[" + QDateTime::fromMSecsSinceEpoch(thisSecond * 1000).toString("yyyy-MM-dd HH:mm:ss.");
    }
    const int ms = int(msec);
    return secondText % QChar('0' + ms / 100) % QChar('0' + ms / 10 % 10) % QChar('0' + ms % 10)
        % QLatin1String("] ");
}
