#pragma once

#include <QByteArray>
#include <QString>

// Replaces the file at path with data, or leaves the old file as it was:
// the bytes go unbuffered into a temporary file, so a full disk or a size
// limit shows as a failed write (with the system's reason in error) instead
// of a short file that a later commit would put in place.
bool saveFileContents(const QString& path, const QByteArray& data, QString *error);
