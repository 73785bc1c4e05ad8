/*
 * Checks two TreeItems helpers without a GUI. A table of names fed to modelTextOfName expects the
 * word around the first hyphen: the run on its left back to a blank, bracket or colon, and the run
 * on its right up to the next blank, hyphen, bracket or colon. With no hyphen, the first
 * blank-separated word comes back. A built remote board row must show its whole text as its
 * tooltip.
 */
#include "mainwindow/treeitems.h"

#include <QStandardItem>
#include <QtTest>

#include <memory>

class TestTreeItems : public QObject
{
    Q_OBJECT

private slots:
    void modelTextIsTheNameAroundItsFirstHyphen_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("model");
        QTest::newRow("plain") << "Zemko-62" << "Zemko-62";
        QTest::newRow("second hyphen") << "Zemko-41-B" << "Zemko-41";
        QTest::newRow("numbered copy") << "Zemko-41 (2)" << "Zemko-41";
        QTest::newRow("text before") << "Probe Zemko-52" << "Zemko-52";
        QTest::newRow("colon before and after") << "a:Zemko-63:x" << "Zemko-63";
        QTest::newRow("bracketed") << "(Zemko-61)" << "Zemko-61";
        QTest::newRow("pralu type") << "Pralu-0021" << "Pralu-0021";
        QTest::newRow("no hyphen") << "Probe" << "Probe";
        QTest::newRow("no hyphen, blank") << "Probe 7" << "Probe";
        QTest::newRow("hyphen first") << "-62" << "-62";
        QTest::newRow("hyphen last") << "Zemko-" << "Zemko-";
        // With a blank just before the hyphen nothing is kept on its left, so "Zemko -62" gives
        // "-62".
        QTest::newRow("blank before hyphen") << "Zemko -62" << "-62";
        QTest::newRow("empty") << "" << "";
    }

    void modelTextIsTheNameAroundItsFirstHyphen()
    {
        QFETCH(QString, name);
        QFETCH(QString, model);
        QCOMPARE(TreeItems::modelTextOfName(name), model);
    }

    void aCutRowShowsItsWholeTextAsToolTip()
    {
        const std::unique_ptr<QStandardItem> item(
            TreeItems::remoteBoard("127.0.0.1_6000", "127.0.0.1", 36503, "Zemko-62", "SITE-A"));
        // The last argument, SITE-A, must close the row's text.
        QVERIFY(item->text().endsWith("SITE-A"));
        QCOMPARE(item->toolTip(), item->text());
    }
};

QTEST_GUILESS_MAIN(TestTreeItems)
#include "tst_treeitems.moc"
