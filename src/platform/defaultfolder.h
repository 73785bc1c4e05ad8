#pragma once

#include <QString>

// The folder offered for data, logs, packets and pictures until the user picks
// one: the user's desktop folder, or the home folder where there is none.
QString platformDefaultFolder();
