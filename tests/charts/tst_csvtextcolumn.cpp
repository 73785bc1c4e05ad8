/*
 * Checks that CsvTextColumn gives back each appended byte range as the same text, by index and in
 * order. size() and isEmpty() must follow the number of appends, and every index outside the
 * column must give a null QString.
 */
#include "charts/csvtextcolumn.h"

#include <QtTest>

class TestCsvTextColumn : public QObject
{
    Q_OBJECT

private slots:
    // Empty texts among others check that zero-length ranges keep their own place. The multi-byte
    // row checks that UTF-8 comes back whole.
    void textsComeBackAsAppended_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("none") << QStringList{};
        QTest::newRow("one") << QStringList{"[2024/01/15 00:00:00.020] "};
        QTest::newRow("empty among others") << QStringList{"", "a", "", "bc", ""};
        QTest::newRow("multi-byte") << QStringList{"时间", "°C", "x"};
    }
    void textsComeBackAsAppended()
    {
        QFETCH(QStringList, texts);
        CsvTextColumn column;
        for (const QString& text : texts) {
            const QByteArray bytes = text.toUtf8();
            column.append(bytes.constData(), bytes.constData() + bytes.size());
        }
        QCOMPARE(column.size(), texts.size());
        QCOMPARE(column.isEmpty(), texts.isEmpty());
        QStringList back;
        for (int i = 0; i < column.size(); ++i)
            back << column.at(i);
        QCOMPARE(back, texts);
    }

    // Index -1, the index equal to size(), and index 0 of an empty column must all give a null
    // QString, not just an empty one.
    void outsideTheColumnIsNull()
    {
        CsvTextColumn column;
        const char text[] = "a";
        column.append(text, text + 1);
        QVERIFY(column.at(-1).isNull());
        QVERIFY(column.at(1).isNull());
        QVERIFY(CsvTextColumn().at(0).isNull());
    }
};

QTEST_APPLESS_MAIN(TestCsvTextColumn)
#include "tst_csvtextcolumn.moc"
