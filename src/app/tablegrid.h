#pragma once

class QGridLayout;
class QWidget;

// The grid a channel table is built in: "gridLayout" at row 1, column 1 of
// the host's "gridLayout_2", with spacers to its right and below, so the
// table keeps its size at the top left of its host.
QGridLayout* addChannelTableGrid(QWidget* host);
