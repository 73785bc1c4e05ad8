#pragma once

#include "charts/csvtimestamp.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>

// A CSV data file as a register-map panel logs it: header, then rows of a
// time stamp and eight values, 20 ms apart. Big files live in a temp folder.
inline void writeBenchCsv(const QString& path, int rows)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    QByteArray out = "Time,CH0,CH1,CH2,CH3,CH4,CH5,CH6,CH7,\n";
    const QDateTime start(QDate(2024, 1, 15), QTime(0, 0));
    for (int r = 0; r < rows; ++r) {
        out += bracketedTimeField(start.addMSecs(qint64(r) * 20)).toUtf8();
        for (int c = 0; c < 8; ++c)
            out += ',' + QByteArray::number((r * 8 + c) % 10000 / 100.0, 'f', 2);
        out += ",\n";
        if (out.size() > (1 << 20)) {
            file.write(out);
            out.clear();
        }
    }
    file.write(out);
}
