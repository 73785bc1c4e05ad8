/*
 * Reads a unit image from a map file, sets values in it and spreads an area out to one value per
 * address. Each area is an object whose keys are start addresses and whose values are arrays of
 * consecutive values.
 */
#include "modulemaps.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QVector>

QJsonObject moduleMap(const QString& file)
{
    QFile source(QStringLiteral(TEST_PEERS_DIR "/maps/") + file);
    // An unreadable file gives an empty image.
    if (!source.open(QIODevice::ReadOnly))
        return {};
    QJsonObject unit = QJsonDocument::fromJson(source.readAll()).object();
    unit.remove("note");
    return unit;
}

void setMapValues(QJsonObject& unit, const QString& area, int address, const QJsonArray& values)
{
    // The area is copied out, changed and put back, replacing any block that starts at the same
    // address.
    QJsonObject block = unit.value(area).toObject();
    block.insert(QString::number(address), values);
    unit.insert(area, block);
}

QVector<int> mapArea(const QJsonObject& unit, const QString& area, int size)
{
    QVector<int> values(size);
    const QJsonObject block = unit.value(area).toObject();
    for (auto entry = block.begin(); entry != block.end(); ++entry) {
        const QJsonArray items = entry.value().toArray();
        for (int i = 0; i < items.size(); ++i) {
            const int address = entry.key().toInt() + i;
            // Example: {"128": [1, 2]} sets values[128] = 1 and values[129] = 2; addresses at or
            // past size are left out.
            if (address < size)
                values[address] = items.at(i).toInt();
        }
    }
    return values;
}
