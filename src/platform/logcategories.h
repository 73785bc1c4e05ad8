#pragma once

#include <QLoggingCategory>

// Diagnostic lines, one category per subsystem. Debug lines are off unless
// switched on by the usual Qt rules (QT_LOGGING_RULES or a qtlogging.ini),
// such as "orvane.*.debug=true"; warnings and errors always pass. qCDebug
// builds a line only when its category is on.
Q_DECLARE_LOGGING_CATEGORY(lcApp)
Q_DECLARE_LOGGING_CATEGORY(lcComm)
Q_DECLARE_LOGGING_CATEGORY(lcMainWindow)
Q_DECLARE_LOGGING_CATEGORY(lcNetConfig)
Q_DECLARE_LOGGING_CATEGORY(lcCharts)
Q_DECLARE_LOGGING_CATEGORY(lcPanels)
Q_DECLARE_LOGGING_CATEGORY(lcSerial)
Q_DECLARE_LOGGING_CATEGORY(lcPlatform)
// One line per Modbus transfer of a worker or relay and per received
// auto-upload chunk: the busiest of all.
Q_DECLARE_LOGGING_CATEGORY(lcTransfer)
