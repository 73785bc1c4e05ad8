#pragma once

#include "netconfig/jsonexchange.h"

#include <QString>

#include <functional>

class QObject;

// Reads the module information of the module at ip over its JSON port
// (60000); done gets the exchange's result in the GUI thread, unless owner
// is gone by then.
void startModuleInfoRead(QObject* owner, const QString& ip,
                         const std::function<void(const JsonExchangeResult&)>& done,
                         JsonExchangeOrigin origin = JsonExchangeOrigin::User);

// Stores a finished read into g_netModuleInfoMap under ip; 0 on success, -1
// when nothing or no JSON came back. complete, when given, tells whether the
// reply held every member but the password. caller names the page in debug
// lines.
int applyModuleInfoRead(const QString& ip, const JsonExchangeResult& result, const char* caller,
                        bool* complete = nullptr);
