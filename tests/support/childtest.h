#pragma once

#include <QProcess>
#include <QString>

// Starts this test program again as `child`, running only `function`, with
// the environment variable `variable` set so that the function knows it runs
// there. Standard output and error come merged.
void startTestInChild(QProcess& child, const char* variable, const QString& function);
