/*
 * Tests FirstReadRetries, which paces repeated first reads of register items that have not
 * answered yet. await() enrols an item, failed() records a try's start and end, answered() drops
 * it, and due(now) returns the items to ask at that moment. pace plays each data row's script
 * against three items A, B and C, checking the result of every due step.
 */
#include "panels/registermap/firstreadretries.h"
#include "panels/registermap/registermap.h"

#include <QtTest>

// Steps of a script, one per text: "await A", "fail A <start> <end>",
// "answer A", or "due <now> <items asked, as letters>".
class TestFirstReadRetries : public QObject
{
    Q_OBJECT

private slots:
    void pace_data()
    {
        QTest::addColumn<QStringList>("steps");
        // The rows expect the next try after a pause of the larger of 10000 and ten times the
        // try's length: 0 to 100 gives 100 + 10000 = 10100, and 0 to 2900 gives 2900 + 29000 =
        // 31900.
        QTest::newRow("a failed first read is asked again after the pause")
            << QStringList{"await A", "fail A 0 100", "due 5000 -", "due 10099 -", "due 10100 A", "due 20000 A"};
        QTest::newRow("a long try waits ten times its length")
            << QStringList{"await A", "fail A 0 2900", "due 12900 -", "due 31899 -", "due 31900 A"};
        QTest::newRow("one item a pass, the longest waiting first")
            << QStringList{"await A", "await B", "fail A 0 100", "fail B 100 200", "due 10200 A",
                           "fail A 10200 10300", "due 20299 -", "due 20300 B"};
        QTest::newRow("an answered try brings every waiting item at once")
            << QStringList{"await A", "await B", "await C", "fail A 0 100", "fail B 100 200",
                           "fail C 200 300", "due 10300 A", "answer A", "due 10800 BC", "fail B 10800 10900",
                           "fail C 10900 11000", "due 11500 -", "due 21000 B"};
        QTest::newRow("an item answered at once is never asked again")
            << QStringList{"await A", "answer A", "due 0 -", "due 100000 -"};
        QTest::newRow("a first answer brings nobody early")
            << QStringList{"await A", "await B", "fail B 0 100", "answer A", "due 200 -", "due 10100 B"};
    }

    void pace()
    {
        QFETCH(QStringList, steps);
        const std::shared_ptr<RegisterMap> map = buildRegisterMap(
            {{"A", 3, 1, 1, 0}, {"B", 3, 2, 1, 0}, {"C", 3, 3, 1, 0}});
        const auto item = [&](const QString& letter) {
            // Letters map to registerKey(3, 1), (3, 2) and (3, 3), so "B" finds the item built as
            // {"B", 3, 2, 1, 0}.
            return map->value(registerKey(3, letter.at(0).unicode() - 'A' + 1)).get();
        };
        FirstReadRetries retries;
        for (const QString& step : steps) {
            const QStringList words = step.split(' ');
            if (words[0] == "await")
                retries.await(item(words[1]));
            else if (words[0] == "fail")
                retries.failed(item(words[1]), words[2].toLongLong(), words[3].toLongLong());
            else if (words[0] == "answer")
                retries.answered(item(words[1]));
            else {
                QString asked;
                for (const RegisterItem* due : retries.due(words[1].toLongLong()))
                    asked += due->name;
                // Rebuilding the step from its first two words and the names returned makes a
                // failing QCOMPARE print the expected and actual steps side by side.
                QCOMPARE(step.section(' ', 0, 1) + " " + (asked.isEmpty() ? "-" : asked), step);
            }
        }
    }
};

QTEST_MAIN(TestFirstReadRetries)
#include "tst_firstreadretries.moc"
