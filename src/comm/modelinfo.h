#pragma once

#include <QString>

// One module model, kept in g_modelInfoMap under its model number.
struct ModelInfo
{
    QString modelNumber;
    QString displayText;
};
