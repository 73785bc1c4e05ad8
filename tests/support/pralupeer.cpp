/*
 * Builds the JSON image a ModbusPeer simulates for one Pralu-21 unit, and turns the requests a
 * peer logged for one unit into text lines that tests can compare.
 */
#include "pralupeer.h"

#include "modbuspeer.h"

#include <QJsonArray>

QJsonObject praluUnit(int unit, const QJsonObject& overrides)
{
    QJsonObject image = overrides;
    QJsonObject holding = image["holding"].toObject();
    // Set after the overrides are copied, so a "132" given in overrides is always replaced by the
    // unit id.
    holding["132"] = QJsonArray{unit};
    image["holding"] = holding;
    image["map"] = "pralu21.json";
    image["behaviour"] = "pralu21";
    return image;
}

QStringList requestLines(ModbusPeer& peer, int unit)
{
    QStringList out;
    for (const QJsonObject& r : peer.requests()) {
        if (r["unit"].toInt() != unit)
            continue;
        // For example, function 16 at address 4000 with values 1 and 2 becomes "16 4000 1 2"; a
        // request without values gives just "function address".
        QString line = QString("%1 %2").arg(r["function"].toInt()).arg(r["address"].toInt());
        for (const QJsonValue& v : r["values"].toArray())
            line += " " + QString::number(v.toInt());
        out << line;
    }
    return out;
}
