/*
 * Starts from the absolute, cleaned path and walks up to the deepest part that exists or is a
 * link, keeping the missing tail. An existing head is canonicalized and the tail reattached. A
 * dangling link is replaced by its target plus the tail, and the walk repeats.
 */
#include "platform/resolvedpath.h"

#include <QDir>
#include <QFileInfo>

QString resolvedPath(const QString& path)
{
    QString current = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // Bounded as the system bounds the links of one lookup, for a loop of links.
    for (int links = 0; links < 40; ++links) {
        QString missing;
        QFileInfo head(current);
        while (!head.exists() && !head.isSymLink() && !head.isRoot()) {
            missing.prepend('/' + head.fileName());
            head = QFileInfo(head.path());
        }
        if (head.exists()) {
            const QString real = head.canonicalFilePath();
            return QDir::cleanPath((real.isEmpty() ? head.absoluteFilePath() : real) + missing);
        }
        if (!head.isSymLink())
            break;
        current = QDir::cleanPath(head.symLinkTarget() + missing);
    }
    return current;
}
