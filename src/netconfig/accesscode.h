#pragma once

#include <QString>

// The code that unlocks calibration. It lives in "access.ini" beside
// config.json (key "calibration/access_code"), not in the program; an absent
// or empty entry means the factory code 8592.
QString calibrationAccessCode();
QString accessCodeFilePath();
