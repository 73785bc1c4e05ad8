/*
 * Tests ColumnFit::fitLater on a one-column tree view. Each test first narrows the column to 40
 * pixels, so a fit shows up as growth to the widest row's size hint. The tests expect a burst of
 * calls to change nothing until the event loop runs, a hidden view to be fitted only when it is
 * shown, and a call after more rows to widen the column again.
 */
#include "mainwindow/columnfit.h"

#include <QHeaderView>
#include <QStandardItemModel>
#include <QTreeView>
#include <QtTest>

namespace {

// A one-column tree as the device trees are, but unstretched: the column's
// width is what the fit gave it.
struct Tree
{
    QTreeView view;
    QStandardItemModel model;

    Tree()
    {
        view.setModel(&model);
        // Without this the only column would fill the viewport, and columnWidth would no longer
        // report what the fit set.
        view.header()->setStretchLastSection(false);
    }

    bool show()
    {
        view.show();
        return QTest::qWaitForWindowExposed(&view);
    }

    void addRow(const QString& text) { model.appendRow(new QStandardItem(text)); }

    // What fitting gives: the widest text (the header's own text is narrower).
    int fitted() const { return static_cast<const QAbstractItemView&>(view).sizeHintForColumn(0); }
};

} // namespace

class TestColumnFit : public QObject
{
    Q_OBJECT

private slots:
    void aBurstIsFittedOnceTheLoopReturns()
    {
        Tree tree;
        QVERIFY(tree.show());
        tree.addRow("地址: 000");
        tree.view.setColumnWidth(0, 40);
        for (int row = 1; row < 50; ++row) {
            tree.addRow(QString("地址: %1 (a rather long board name)").arg(row));
            ColumnFit::fitLater(&tree.view);
        }
        // Still 40 right after the loop: none of the 49 deferred calls has resized anything yet.
        QCOMPARE(tree.view.columnWidth(0), 40);
        QTRY_COMPARE(tree.view.columnWidth(0), tree.fitted());
        QVERIFY(tree.view.columnWidth(0) > 40);
    }

    void aHiddenTreeIsFittedWhenShown()
    {
        Tree tree;
        tree.addRow("地址: 001 (a rather long board name)");
        tree.view.setColumnWidth(0, 40);
        ColumnFit::fitLater(&tree.view);
        // Events do run while the view is hidden, yet the width must stay 40.
        QCoreApplication::processEvents();
        QCOMPARE(tree.view.columnWidth(0), 40);
        tree.view.show();
        // A plain QCOMPARE, not QTRY: the fit has to be in place by the time show returns.
        QCOMPARE(tree.view.columnWidth(0), tree.fitted());
        QVERIFY(tree.view.columnWidth(0) > 40);
    }

    void rowsAddedAfterAFitAreFittedAgain()
    {
        Tree tree;
        QVERIFY(tree.show());
        tree.addRow("short");
        ColumnFit::fitLater(&tree.view);
        QTRY_COMPARE(tree.view.columnWidth(0), tree.fitted());
        const int first = tree.view.columnWidth(0);
        tree.addRow("a much longer row than the first one, which widens the column");
        ColumnFit::fitLater(&tree.view);
        QTRY_COMPARE(tree.view.columnWidth(0), tree.fitted());
        // Proves the second fit measured the new, longer row instead of keeping the first width.
        QVERIFY(tree.view.columnWidth(0) > first);
    }
};

QTEST_MAIN(TestColumnFit)
#include "tst_columnfit.moc"
