/*
 * Helpers that write, read and split CSV files for the reader and writer tests; rows are stamped
 * by bracketedTimeField, the function the program's writer uses.
 */
#include "csvtestfiles.h"

#include "charts/csvtimestamp.h"

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

QByteArray readTestFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString writeTestFile(const QTemporaryDir& dir, const QByteArray& bytes)
{
    // The counter runs across every folder and call, so names never repeat in one run:
    // written1.csv, written2.csv, and so on.
    static int n = 0;
    const QString path = dir.filePath(QString("written%1.csv").arg(++n));
    QFile file(path);
    // A short write stops the test program rather than leave a partial file behind.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

QByteArray numberedCsvRows(int count)
{
    const QDateTime start(QDate(2024, 1, 15), QTime(13, 45, 30, 123));
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += bracketedTimeField(start.addMSecs(i)).toUtf8() + "," + QByteArray::number(i) + ",\n";
    return bytes;
}

QStringList csvLinesUnder(const QString& folder)
{
    QStringList lines;
    QDirIterator files(folder, {"*.csv"}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext())
        lines += QString::fromUtf8(readTestFile(files.next())).split('\n', Qt::SkipEmptyParts);
    return lines;
}

QStringList csvFields(const QString& line)
{
    QStringList fields = line.split(',');
    // Only the one empty field left by the trailing comma is dropped: "a,b," gives a and b.
    if (!fields.isEmpty() && fields.last().isEmpty())
        fields.removeLast();
    return fields;
}
