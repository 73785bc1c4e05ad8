/*
 * Saves a picture of a chart. The user picks a path, and the suffix is changed to one the image
 * writer knows. The chart is then rendered at its on-screen size, encoded in memory and written
 * through saveFileContents. captureFileName supplies the default name, and withImageSuffix fixes
 * the path before the format is taken from its suffix.
 */
#include "charts/chartcapture.h"

#include "app/filesave.h"
#include "app/globals.h"
#include "app/uihelper.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageWriter>
#include <qcustomplot.h>

QString captureFileName(const QDateTime& time)
{
    return time.toString("yyyyMMddhhmmss") + ".png";
}

QString withImageSuffix(const QString& path)
{
    const QByteArray suffix = QFileInfo(path).suffix().toLower().toUtf8();
    // The suffix is lowered before it is looked up, so "shot.JPG" is kept as it is, while "shot"
    // becomes "shot.png" and "shot.txt" becomes "shot.txt.png".
    if (!suffix.isEmpty() && QImageWriter::supportedImageFormats().contains(suffix))
        return path;
    return path + ".png";
}

void saveChartCapture(QCustomPlot* plot)
{
    const QString chosen = UiHelper::chooseSaveFile("PNG Files (*.png)", g_settings.picturePath,
                                                    captureFileName(QDateTime::currentDateTime()),
                                                    false, 700, 450);
    if (chosen.isEmpty())
        return;
    const QString path = withImageSuffix(chosen);
    const QPixmap picture = plot->toPixmap(plot->width(), plot->height(), 1.0);
    QByteArray encoded;
    QBuffer buffer(&encoded);
    QString error;
    // The image is encoded into a memory buffer first, so the file is written in a single call.
    // The format name is the path's suffix in upper case, which withImageSuffix has already made
    // one the writer knows.
    if (!picture.save(&buffer, QFileInfo(path).suffix().toUpper().toLatin1().constData())
        || !saveFileContents(path, encoded, &error))
        UiHelper::tellInfo("截图保存失败：" + path);
}
