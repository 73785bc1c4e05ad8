#pragma once

#include <QString>

// What tells a module that dialled in apart from others beyond its
// connection (for its CSV files): its server and its user id. The server's
// rule for the same module adds the address and the board name, which the
// file names hold already. Without a user id no module is ever recognised
// again, so each call then gives an identity of its own.
QString dialInModuleIdentity(const QString& serverKey, const QString& userId);
