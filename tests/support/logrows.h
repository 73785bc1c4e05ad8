#pragma once

#include "app/logqueue.h"

#include <QStringList>

// Message rows as tests compare them: the cells after the time joined by
// blanks ("name address text"), led by the level when `withLevel`.
QStringList logRowTexts(const QVector<LogEntry>& rows, bool withLevel = true);
