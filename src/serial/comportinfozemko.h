#pragma once

#include "serial/comportpage.h"

namespace Ui {
class ComPortInfoZemko;
}

// The Zemko port page of the network tree's serial branch.
class ComPortInfoZemko : public ComPortPage
{
    Q_OBJECT
public:
    explicit ComPortInfoZemko(QWidget* parent);
    ~ComPortInfoZemko() override;

private:
    Ui::ComPortInfoZemko* ui;
};
