/*
 * Runs a second copy of the test program on one function and reads its merged output into one
 * growing buffer. The constructor launches the child at once, and waitForLine and passed both
 * append to that buffer, so output already read by waitForLine still counts when passed looks for
 * the PASS line.
 */
#include "childtest.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QRegularExpression>

ChildTest::ChildTest(const char* variable, const QString& function) : function(function)
{
    QProcessEnvironment environment = child.processEnvironment();
    environment.insert(variable, "1");
    // TMPDIR sends the child's temporary files into this object's folder, which goes when the
    // object does.
    environment.insert("TMPDIR", folder.path());
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {function});
}

QString ChildTest::waitForLine(const QByteArray& wanted)
{
    for (;;) {
        const int at = text.indexOf(wanted);
        // Example: text "PORT: 4711\n" with wanted "PORT:" gives at 0 and end 10, and the slice
        // from 5 of length 5 trims to "4711"; a match whose newline has not come yet waits for
        // more output.
        const int end = at < 0 ? -1 : text.indexOf('\n', at);
        if (end >= 0)
            return QString::fromLatin1(text.mid(at + wanted.size(), end - at - wanted.size())).trimmed();
        // The child has ended and nothing is left to read, so no later output can finish the line.
        if (child.state() == QProcess::NotRunning && child.bytesAvailable() == 0)
            return QString();
        child.waitForReadyRead(1000);
        text += child.readAll();
    }
}

bool ChildTest::passed(int timeoutMs)
{
    const bool ended = child.waitForFinished(timeoutMs);
    text += child.readAll();
    const QRegularExpression pass("^PASS   : \\w+::" + QRegularExpression::escape(function) + "\\(\\)$",
                                  QRegularExpression::MultilineOption);
    // A normal exit with code 0 and the PASS line are both required; a crash after passing fails.
    return ended && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0
           && pass.match(QString::fromLocal8Bit(text)).hasMatch();
}

const char* descriptorShortageSkip(const char* variable)
{
    if (qEnvironmentVariableIsSet(variable))
        return "runs in the parent only";
#ifdef __SANITIZE_ADDRESS__
    return "the sanitizers' own checks need descriptors, which this test runs out of";
#else
    return nullptr;
#endif
}
