#pragma once

#include <QSet>
#include <QString>

// The failures a worker has told and not yet seen end: a request that keeps
// failing pass after pass gives one row when it starts failing and one when it
// works again, never one row per try. Used by the worker thread only.
class FailureStreaks
{
public:
    // True when `item` was not failing before: the failure is to be told.
    bool failed(const QString& item);
    // True when `item` was failing: its recovery is to be told.
    bool succeeded(const QString& item);
    // False while nothing fails, so a worker need not name an item that
    // succeeded: that costs more than a fast transfer.
    bool anyFailing() const { return !failing.isEmpty(); }

private:
    QSet<QString> failing;
};
