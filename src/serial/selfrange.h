#pragma once

#include <QString>

// One channel's custom display: the unit and the values that raw codes 0 and
// 65535 stand for.
struct SelfRange
{
    QString selfTitle;
    double selfLow = 0;
    double selfHigh = 0;
};
