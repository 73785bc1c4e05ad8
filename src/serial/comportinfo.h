#pragma once

#include "serial/comportpage.h"

namespace Ui {
class ComPortInfo;
}

// The Pralu port page of the serial device tree.
class ComPortInfo : public ComPortPage
{
    Q_OBJECT
public:
    explicit ComPortInfo(QWidget* parent);
    ~ComPortInfo() override;

private:
    Ui::ComPortInfo* ui;
};
