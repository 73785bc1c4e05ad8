/*
 * Holds the fixed range table, built once on first use as a function-local static. Lookups scan it
 * in order and return the first row whose code matches.
 */
#include "serial/praluranges.h"

const QVector<PraluRange>& praluRangeTable()
{
    static const QVector<PraluRange> table = {
        {QString::fromUtf8("-10 ～ 10 V"), 9, -10, 20, 3},
        {QString::fromUtf8("-5 ～ 5 V"), 8, -5, 10, 4},
        {QString::fromUtf8("-1 ～ 1 V"), 6, -1, 2, 4},
        {QString::fromUtf8("-500 ～ 500 mV"), 5, -500, 1000, 2},
        {QString::fromUtf8("-150 ～ 150 mV"), 4, -150, 300, 2},
        {QString::fromUtf8("0 ～ 10 V"), 14, 0, 10, 3},
        {QString::fromUtf8("0 ～ 5 V"), 13, 0, 5, 4},
        {QString::fromUtf8("1 ～ 5 V"), 130, 1, 4, 4},
        {QString::fromUtf8("-20 ～ 20 mA"), 10, -20, 40, 3},
        {QString::fromUtf8("0 ～ 20 mA"), 11, 0, 20, 3},
        {QString::fromUtf8("4 ～ 20 mA"), 12, 4, 16, 3},
        {QString::fromUtf8("0 ～ 22 mA"), 128, 0, 22, 3},
    };
    return table;
}

const PraluRange* findPraluRange(quint16 code)
{
    for (const PraluRange& range : praluRangeTable()) {
        if (range.code == code)
            return &range;
    }
    return nullptr;
}
