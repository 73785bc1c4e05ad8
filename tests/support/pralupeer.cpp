#include "pralupeer.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

QJsonObject merged(QJsonObject base, const QJsonObject& changes)
{
    for (auto it = changes.begin(); it != changes.end(); ++it)
        base[it.key()] = it.value();
    return base;
}

} // namespace

QJsonObject praluUnit(int unit, const QJsonObject& overrides)
{
    QFile file(QString(TEST_PEERS_DIR) + "/maps/pralu21.json");
    file.open(QIODevice::ReadOnly);
    QJsonObject image = QJsonDocument::fromJson(file.readAll()).object();
    QJsonObject holding = image["holding"].toObject();
    QJsonArray info = holding["128"].toArray();
    info[4] = unit;
    holding["128"] = info;
    image["holding"] = holding;
    for (auto area = overrides.begin(); area != overrides.end(); ++area)
        image[area.key()] = merged(image[area.key()].toObject(), area.value().toObject());
    return image;
}
