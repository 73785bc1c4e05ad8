#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

// Starts this test program again as `child`, running only `function`, with
// the environment variable `variable` set so that the function knows it runs
// there. Standard output and error come merged.
void startTestInChild(QProcess& child, const char* variable, const QString& function);

// Reads the child's output into `output` until a whole line holding `text`
// has come or the child ended; what follows `text` on that line (trimmed), or
// a null string.
QString waitForChildLine(QProcess& child, QByteArray& output, const QByteArray& text);
