#pragma once

class QTreeView;

// The device trees fit their column to the texts as rows come. Fitting
// measures every row, so a burst of found boards or modules dialling in is
// fitted once, when the event loop returns; a tree not shown is fitted when
// it is shown.
namespace ColumnFit {

void fitLater(QTreeView* view);

} // namespace ColumnFit
