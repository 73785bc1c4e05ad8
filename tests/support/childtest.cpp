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

QString waitForChildLine(QProcess& child, QByteArray& output, const QByteArray& text)
{
    for (;;) {
        const int at = output.indexOf(text);
        const int end = at < 0 ? -1 : output.indexOf('\n', at);
        if (end >= 0)
            return QString::fromLatin1(output.mid(at + text.size(), end - at - text.size())).trimmed();
        if (child.state() != QProcess::Running)
            return QString();
        child.waitForReadyRead(1000);
        output += child.readAll();
    }
}
