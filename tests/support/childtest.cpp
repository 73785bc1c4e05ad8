#include "childtest.h"

#include <QCoreApplication>
#include <QProcessEnvironment>

void startTestInChild(QProcess& child, const char* variable, const QString& function)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(variable, "1");
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {function});
}
