#pragma once

#include <QHash>
#include <QMutex>
#include <QString>
#include <QVector>

#include <utility>

// Which copy of a CSV file name each writer writes, so that a file holds the
// rows of one module. A name belongs to the first module that logs under it
// in this run of the program, and one writer at a time writes a file: a
// further module, or a second writer of the same module while the first is in
// use, takes the next copy of the name. A module keeps its copy for the rest
// of the run, so its later logging appends to it.
class CsvFileClaims
{
public:
    // The claims of every writer of the program.
    static CsvFileClaims& shared();

    // The copy of `stem` (the name, period aside) that `writer` is to write
    // for `module` (a text telling modules apart whose rows get the same
    // name; the same text is the same module): 1 for the name itself, n for
    // its copy n. It is the lowest copy of the module that no other writer
    // is using, else a new one. The writer's earlier claim goes out of use.
    int claim(const QString& stem, const QString& module, quint64 writer);
    // The writer writes no more; what it wrote stays its module's.
    void release(quint64 writer);

private:
    struct Copy
    {
        QString module;
        quint64 writer = 0; // 0: none uses it
    };

    void releaseLocked(quint64 writer);

    QMutex mutex;
    QHash<QString, QVector<Copy>> copies; // by stem, copy 1 first
    QHash<quint64, std::pair<QString, int>> inUse; // by writer: stem and index of its copy
};
