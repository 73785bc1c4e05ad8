#pragma once

#include <QJsonObject>

// A simulated Pralu-21 module at unit id `unit`: the register image of
// peers/maps/pralu21.json with register 132 holding the unit id, plus the
// given overrides ({"holding": {"4000": [..]}}).
QJsonObject praluUnit(int unit, const QJsonObject& overrides = {});
