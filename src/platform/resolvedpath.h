#pragma once

#include <QString>

// The absolute path that `path` leads to with every link on it followed, as
// far as the file system has it: a link whose target is not there (a stick
// pulled, a share not mounted yet) still leads to that target, and parts
// that do not exist are kept as written, cleaned. So two spellings of one
// folder (through a link, with a trailing "/") give one path, whether the
// folder is there or not.
QString resolvedPath(const QString& path);
