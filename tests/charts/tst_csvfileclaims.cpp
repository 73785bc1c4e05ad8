/*
 * Replays scripted claim and release steps against one CsvFileClaims and compares the copy number
 * each claim returns. Each table row pins one rule of how writers share a file name: a module
 * keeps its copy across writers, another module gets the next number, and a copy comes free when
 * its writer ends or moves to another name.
 */
#include "charts/csvfileclaims.h"

#include <QtTest>

// Which copy of a file name each writer gets, step by step: "w m s" is writer
// w claiming stem s for module m ("-" for none: the name parts name it),
// "-w" is writer w ending.
class TestCsvFileClaims : public QObject
{
    Q_OBJECT

private slots:
    void copies_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QList<int>>("copies");
        QTest::newRow("one module keeps the name") << QStringList{"1 A x"} << QList<int>{1};
        QTest::newRow("its writer logs again") << QStringList{"1 A x", "1 A x"} << QList<int>{1, 1};
        QTest::newRow("its next writer, the first ended") << QStringList{"1 A x", "-1", "2 A x"} << QList<int>{1, 1};
        QTest::newRow("the parts name the module") << QStringList{"1 - x", "-1", "2 - x"} << QList<int>{1, 1};
        QTest::newRow("another module while the first writes") << QStringList{"1 A x", "2 B x"} << QList<int>{1, 2};
        QTest::newRow("another module, the first ended") << QStringList{"1 A x", "-1", "2 B x"} << QList<int>{1, 2};
        // An empty module counts as a module of its own, apart from B.
        QTest::newRow("a module against the parts' one") << QStringList{"1 - x", "2 B x"} << QList<int>{1, 2};
        QTest::newRow("a third module") << QStringList{"1 A x", "2 B x", "3 C x"} << QList<int>{1, 2, 3};
        QTest::newRow("another name") << QStringList{"1 A x", "2 B y"} << QList<int>{1, 1};
        QTest::newRow("the second module logs again, the first ended")
            << QStringList{"1 A x", "2 B x", "-1", "2 B x"} << QList<int>{1, 2, 2};
        QTest::newRow("the second module's next writer")
            << QStringList{"1 A x", "2 B x", "-2", "3 B x"} << QList<int>{1, 2, 2};
        // Copy 1 stays with module A after its writer ends, so B gets 2; once B's writer ends, A's
        // new writer takes 1 again and B's takes 2.
        QTest::newRow("the first module back after the second")
            << QStringList{"1 A x", "-1", "2 B x", "-2", "3 A x", "4 B x"} << QList<int>{1, 2, 1, 2};
        // Two live writers of one module cannot share a copy, so the second gets 2.
        QTest::newRow("two writers of one module at once") << QStringList{"1 A x", "2 A x"} << QList<int>{1, 2};
        QTest::newRow("one module's first copy free again")
            << QStringList{"1 A x", "2 A x", "-1", "3 A x"} << QList<int>{1, 2, 1};
        // Writer 1 moving to y frees its copy of x, so a new writer of the same module takes copy
        // 1.
        QTest::newRow("a writer on another name frees its copy")
            << QStringList{"1 A x", "1 A y", "2 A x"} << QList<int>{1, 1, 1};
        // Another module still gets 2, because copy 1 of x stays with A.
        QTest::newRow("a writer on another name keeps its module's copy")
            << QStringList{"1 A x", "1 A y", "2 B x"} << QList<int>{1, 1, 2};
    }
    void copies()
    {
        QFETCH(QStringList, steps);
        QFETCH(QList<int>, copies);
        CsvFileClaims claims;
        QList<int> given;
        for (const QString& step : steps) {
            const QStringList words = step.split(' ');
            // A one-word step is a release: the leading '-' is cut off and the rest is read as the
            // writer number.
            if (words.size() == 1) {
                claims.release(words[0].mid(1).toULongLong());
                continue;
            }
            // A '-' module is passed as an empty QString.
            const QString module = words[1] == "-" ? QString() : words[1];
            given << claims.claim(words[2], module, words[0].toULongLong());
        }
        // Only claim steps add to given, so it lines up with copies, which holds one entry per
        // claim.
        QCOMPARE(given, copies);
    }
};

QTEST_GUILESS_MAIN(TestCsvFileClaims)
#include "tst_csvfileclaims.moc"
