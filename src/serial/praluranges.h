#pragma once

#include <QString>
#include <QVector>

// One row of the Pralu-21 range table: raw codes 0 to 65535 span low to
// low + span, printed with `decimals` places.
struct PraluRange
{
    QString text;
    quint16 code;
    float low;
    float span;
    int decimals;
};

// The twelve ranges in the order the range combos list them.
const QVector<PraluRange>& praluRangeTable();
// The row of a range code, or null for a code the module defines no range for.
const PraluRange* findPraluRange(quint16 code);
