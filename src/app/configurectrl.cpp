/*
 * readConfig parses config.json into g_settings group by group ("theme", "path", "ip_item");
 * writeConfig rebuilds the same groups from g_settings with buildGroups and saves them through
 * saveFileContents. The keys written match the keys read, so a written file reads back to the same
 * settings. The path is given to the constructor or to setPath before either call.
 */
#include "app/configurectrl.h"

#include "app/applog.h"
#include "app/filesave.h"
#include "app/globals.h"
#include "platform/logcategories.h"

#include <QDebug>
#include <QFile>
#include <QJsonDocument>

#include <cmath>
#include <limits>

namespace {

// A missing or mistyped member empties the field rather than keeping the
// default; later readers treat an empty folder as unset.
QString textOf(const QJsonObject& object, const char* key)
{
    const QString value = object.value(key).toString();
    qCDebug(lcApp) << "configurectrl::readConfig" << key << value;
    return value;
}

int integerOf(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(key);
    const double number = value.toDouble();
    // Range first: converting an out-of-range double to int is undefined.
    const bool whole = value.isDouble() && number >= std::numeric_limits<int>::min()
                       && number <= std::numeric_limits<int>::max() && number == std::trunc(number);
    // Example: 2 gives 2, while 2.5, the string "2" or 3e10 each give 0.
    const int result = whole ? static_cast<int>(number) : 0;
    qCDebug(lcApp) << "configurectrl::readConfig" << key << result;
    return result;
}

} // namespace

configurectrl::configurectrl(const QString& path, QObject* parent)
    : QObject(parent), path(path)
{
}

void configurectrl::setPath(const QString& newPath)
{
    path = newPath;
}

bool configurectrl::readConfig()
{
    QFile file(path);
    // A file that cannot be opened, or text that is not a JSON object (a parse error or a
    // top-level array), returns false and leaves g_settings as it was.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    file.close();

    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject())
        return false;
    const QJsonObject top = document.object();
    // A missing group becomes an empty object, so every field read from it ends empty or 0 and
    // still replaces the default.
    const QJsonObject theme = top.value("theme").toObject();
    const QJsonObject paths = top.value("path").toObject();
    const QJsonObject ipItem = top.value("ip_item").toObject();

    // From here on every field is overwritten; the ConfigSettings defaults remain only when the
    // read fails earlier.
    g_settings.themeColor = textOf(theme, "color");
    g_settings.dataPath = textOf(paths, "data_path");
    g_settings.logPath = textOf(paths, "log_path");
    g_settings.picturePath = textOf(paths, "picture_path");
    g_settings.packetPath = textOf(paths, "packet_path");
    g_settings.dataPlaybackPath = textOf(paths, "data_playback_path");
    g_settings.saveDataType = integerOf(paths, "save_data_type");
    g_settings.searchIp = textOf(ipItem, "search_ip");
    g_settings.tcpClient = textOf(ipItem, "tcp_client");
    g_settings.tcpServer = textOf(ipItem, "tcp_server");
    g_settings.udpClientRemote = textOf(ipItem, "udp_client_remote");
    g_settings.udpClientLocal = textOf(ipItem, "udp_client_local");
    g_settings.adjustIp = textOf(ipItem, "adjust_ip");
    return true;
}

// Written through a save file: the old settings stay intact until the new
// ones are completely on disk, and a failed write is reported.
bool configurectrl::writeConfig()
{
    QJsonObject top;
    top.insert("theme", QJsonObject{{"color", g_settings.themeColor}});
    top.insert("path", buildGroups("path"));
    top.insert("ip_item", buildGroups("ip_item"));
    // Indented, so the file stays readable and editable by hand.
    const QByteArray text = QJsonDocument(top).toJson(QJsonDocument::Indented);

    QString error;
    // error is filled only when the save fails.
    const bool ok = saveFileContents(path, text, &error);
    if (!ok) {
        qCWarning(lcApp) << "configurectrl::writeConfig" << path << error;
        // Besides the debug warning, the reason is queued as a level-2 log row.
        addLog(2, "configurectrl", path, "配置文件保存失败：" + error);
    }
    return ok;
}

QJsonObject configurectrl::buildGroups(const QString& group) const
{
    if (group == "path") {
        return {{"data_path", g_settings.dataPath},
                {"data_playback_path", g_settings.dataPlaybackPath},
                {"log_path", g_settings.logPath},
                {"packet_path", g_settings.packetPath},
                {"picture_path", g_settings.picturePath},
                {"save_data_type", g_settings.saveDataType}};
    }
    if (group == "ip_item") {
        return {{"adjust_ip", g_settings.adjustIp},
                {"search_ip", g_settings.searchIp},
                {"tcp_client", g_settings.tcpClient},
                {"tcp_server", g_settings.tcpServer},
                {"udp_client_local", g_settings.udpClientLocal},
                {"udp_client_remote", g_settings.udpClientRemote}};
    }
    // Any other group name gives an empty object.
    return {};
}
