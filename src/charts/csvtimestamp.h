#pragma once

#include <QDateTime>
#include <QString>

// Time stamps in field 0 of a CSV data row. The register-map and controller
// panels write "[yyyy-MM-dd HH:mm:ss.zzz] ", the Pralu-21 panel
// "yyyy/MM/dd-hh:mm:ss.zzz"; both carry local time.
struct CsvTimeStamp
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
    bool found = false;

    // The local instant as milliseconds since the epoch; false when the
    // digits name none (such as month 13).
    bool toMSecsSinceEpoch(qint64* msecs) const;
};

QString bracketedTimeField(const QDateTime& time);
QString praluTimeField(const QDateTime& time);

// The first place in the text where either form stands (not anchored).
CsvTimeStamp findCsvTimeStamp(const QString& text);
