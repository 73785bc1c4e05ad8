#pragma once

#include <QString>

// Commands and replies of a module's JSON command port (TCP 60000). Every
// command is a compact JSON object with sorted keys and string values only.

QString readModuleInfoCommand();
QString readAiParamCommand();
QString readAoParamCommand();

// Stores a read module_info reply under ip in g_netModuleInfoMap.
// 0 when the reply is a JSON document, -1 when it is not.
int parseJson(const QString& ip, const QString& reply);
// True when a read module_info reply carries every member, the password
// aside, as text: only then may the module's settings be written back.
bool holdsEveryModuleInfoMember(const QString& reply);
// Checks a write range / write calibration reply: 0 when accepted.
int parseJson(const QString& reply);

// withSecrets == 1 adds the password, serial number and MAC address.
QString buildWriteModuleInfoJson(const QString& ip, int withSecrets);
QString buildWriteRangeJson(const QString& interface, const QString& channel,
                            const QString& range, const QString& batch);
QString buildWriteCalibrationJson(const QString& interface, const QString& channel,
                                  const QString& batch, const QString& type,
                                  const QString& value);

// The same JSON in indented form; empty text when text is no JSON document.
QString formatJson(const QString& text);

// The text with the value of every "password" member masked, for anything
// that is printed or logged: a text that parses comes back as compact JSON
// of the masked document; a cut-off reply is masked as it stands.
QString hidePassword(const QString& text);
