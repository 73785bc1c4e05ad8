#pragma once

#include <QString>

// Reads the module information of the module at ip over its JSON port
// (60000) into g_netModuleInfoMap under ip; 0 on success, -1 when nothing or
// no JSON came back. complete, when given, tells whether the reply held
// every member but the password. caller names the page in debug lines.
int queryModuleInfo(const QString& ip, const char* caller, bool* complete = nullptr);
