/*
 * The two expanding spacers take all the spare room to the right and below, so the inner grid
 * keeps its size hint. Row 0 and column 0 stay empty.
 */
#include "app/tablegrid.h"

#include <QGridLayout>
#include <QWidget>

QGridLayout* addChannelTableGrid(QWidget* host)
{
    auto* outer = new QGridLayout(host);
    outer->setObjectName("gridLayout_2");
    auto* grid = new QGridLayout;
    grid->setObjectName("gridLayout");
    outer->addLayout(grid, 1, 1);
    outer->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 2);
    outer->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 2, 1);
    return grid;
}
