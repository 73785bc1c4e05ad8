/*
 * Locates access.ini beside the configuration file and reads the calibration access code from it,
 * with a built-in code when the entry is absent or empty.
 */
#include "netconfig/accesscode.h"

#include "app/globals.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>

QString accessCodeFilePath()
{
    const QString config = g_config.filePath();
    // With no configuration file path, the application's own folder is used instead.
    const QString folder = config.isEmpty() ? QCoreApplication::applicationDirPath()
                                            : QFileInfo(config).absolutePath();
    return folder + "/access.ini";
}

QString calibrationAccessCode()
{
    const QSettings settings(accessCodeFilePath(), QSettings::IniFormat);
    const QString code = settings.value("calibration/access_code").toString();
    return code.isEmpty() ? QString("8592") : code;
}
