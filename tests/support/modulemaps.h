#pragma once

#include <QJsonObject>
#include <QString>

// One unit's image from tests/peers/maps/<file> (explanations dropped), in
// the shape the simulator takes for a unit.
QJsonObject moduleMap(const QString& file);
// Sets `values` from wire address `address` on in the area of a unit image.
void setMapValues(QJsonObject& unit, const QString& area, int address, const QJsonArray& values);
// A map's area as one value per wire address (0 where the map has none).
QVector<int> mapArea(const QJsonObject& unit, const QString& area, int size = 2048);
