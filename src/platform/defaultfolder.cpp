/*
 * Returns the desktop path when Qt reports one that exists, otherwise the home folder.
 */
#include "platform/defaultfolder.h"

#include <QDir>
#include <QStandardPaths>

QString platformDefaultFolder()
{
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (!desktop.isEmpty() && QDir(desktop).exists())
        return desktop;
    return QDir::homePath();
}
