/*
 * Writes through QSaveFile, so the file at path is replaced only on commit and otherwise stays
 * untouched.
 */
#include "app/filesave.h"

#include <QSaveFile>

bool saveFileContents(const QString& path, const QByteArray& data, QString *error)
{
    QSaveFile file(path);
    bool ok = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    // A short write counts as a failure, like a failed open.
    ok = ok && file.write(data) == data.size();
    if (!ok) {
        *error = file.errorString();
        // Discards the temporary file; the old file remains.
        file.cancelWriting();
        return false;
    }
    // Commit moves the new file into place and can still fail.
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}
