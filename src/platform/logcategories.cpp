/*
 * Defines the categories the header declares, each named orvane.<subsystem>; the QtInfoMsg
 * argument enables info and above by default, leaving debug lines off.
 */
#include "platform/logcategories.h"

Q_LOGGING_CATEGORY(lcApp, "orvane.app", QtInfoMsg)
Q_LOGGING_CATEGORY(lcComm, "orvane.comm", QtInfoMsg)
Q_LOGGING_CATEGORY(lcMainWindow, "orvane.mainwindow", QtInfoMsg)
Q_LOGGING_CATEGORY(lcNetConfig, "orvane.netconfig", QtInfoMsg)
Q_LOGGING_CATEGORY(lcCharts, "orvane.charts", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPanels, "orvane.panels", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSerial, "orvane.serial", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPlatform, "orvane.platform", QtInfoMsg)
Q_LOGGING_CATEGORY(lcTransfer, "orvane.transfer", QtInfoMsg)
