#pragma once

#include "panels/registermap/fieldbinding.h"

// The settings fields of the Zemko-63 form by object name, bound to the
// register map: the channel page, the serial, data-format and service
// settings, the clock, and the AO and DO columns of the channel table.
QVector<SettingsField> zemko63SettingsFields();
