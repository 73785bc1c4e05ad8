#pragma once

#include <QJsonObject>
#include <QStringList>

class ModbusPeer;

// A simulated Pralu-21 module at unit id `unit`: the image of
// peers/maps/pralu21.json with register 132 holding the unit id and the
// module's behaviour, the given areas laid over it ({"holding": {"4000": [..]}}).
QJsonObject praluUnit(int unit, const QJsonObject& overrides = {});

// The requests unit saw so far, each as "function address values…".
QStringList requestLines(ModbusPeer& peer, int unit);
