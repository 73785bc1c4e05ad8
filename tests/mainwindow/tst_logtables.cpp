/*
 * Tests how appendLogRows fills a QStandardItemModel and how saveTableText writes it to disk. The
 * filling tests check foreground colour by table kind and entry kind, the tool tip on the last
 * cell, and trimming to a row cap that keeps the newest entries. The saving tests check the exact
 * bytes written and the error reported when a save fails. Each test builds its own model from
 * LogEntry values made by row() and reads back item roles or file bytes.
 */
#include "csvtestfiles.h"
#include "filesizelimit.h"
#include "mainwindow/logtables.h"

#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QtTest>

class TestLogTables : public QObject
{
    Q_OBJECT

    static LogEntry row(int kind, QStringList cells) { return {kind, std::move(cells)}; }

private slots:
    // Message kinds 0 to 2 colour only the first cell, while packet kinds 0 and 1 colour every
    // cell. Any other kind sets no foreground, so an invalid QColor() is expected.
    void rowsAreColouredByKind_data()
    {
        QTest::addColumn<int>("table");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QColor>("first");
        QTest::addColumn<QColor>("others");
        const int messages = int(LogTableKind::Messages);
        const int packets = int(LogTableKind::Packets);
        QTest::newRow("info") << messages << 0 << QColor(51, 153, 204) << QColor();
        QTest::newRow("warning") << messages << 1 << QColor(255, 204, 0) << QColor();
        QTest::newRow("error") << messages << 2 << QColor(204, 0, 51) << QColor();
        QTest::newRow("unknown level") << messages << 7 << QColor() << QColor();
        QTest::newRow("sent") << packets << 0 << QColor(255, 252, 153) << QColor(255, 252, 153);
        QTest::newRow("received") << packets << 1 << QColor(137, 190, 178) << QColor(137, 190, 178);
        QTest::newRow("unknown direction") << packets << 2 << QColor() << QColor();
    }
    void rowsAreColouredByKind()
    {
        QFETCH(int, table);
        QFETCH(int, kind);
        QFETCH(QColor, first);
        QFETCH(QColor, others);
        // Three columns let the test tell the first cell apart from the rest.
        QStandardItemModel model(0, 3);
        appendLogRows(&model, LogTableKind(table), {row(kind, {"a", "b", "c"})});
        // A cell with no ForegroundRole maps to an invalid QColor, so "no colour" compares equal
        // to the QColor() in the data rows.
        const auto color = [&](int column) {
            const QVariant brush = model.index(0, column).data(Qt::ForegroundRole);
            return brush.isValid() ? brush.value<QBrush>().color() : QColor();
        };
        QCOMPARE(color(0), first);
        QCOMPARE(color(1), others);
        QCOMPARE(color(2), others);
    }

    // The free text sits in the last cell in both layouts: the fourth of four cells for messages
    // and the third of three for packets.
    void theTextColumnShowsItsWholeTextAsToolTip_data()
    {
        QTest::addColumn<int>("table");
        QTest::addColumn<QStringList>("cells");
        QTest::newRow("message") << int(LogTableKind::Messages)
                                 << QStringList{"2024-05-07 09:03:02", "Zemko-61", "127.0.0.1", "设置板卡参数成功！"};
        QTest::newRow("packet") << int(LogTableKind::Packets)
                                << QStringList{"Zemko-61", "S", " 00 01 00 00 00 06 01 03 00 00 00 0a"};
    }
    void theTextColumnShowsItsWholeTextAsToolTip()
    {
        QFETCH(int, table);
        QFETCH(QStringList, cells);
        // The column count follows the cell list, so the checked index is cells.size() - 1: 3 for
        // the message row and 2 for the packet row.
        QStandardItemModel model(0, cells.size());
        appendLogRows(&model, LogTableKind(table), {row(0, cells)});
        QCOMPARE(model.index(0, cells.size() - 1).data(Qt::ToolTipRole).toString(), cells.last());
    }

    void rowsKeepQueueOrderAndTheNewestUpToTheCap()
    {
        QStandardItemModel model(0, 1);
        QVector<LogEntry> rows;
        for (int i = 0; i < 8; ++i)
            rows << row(0, {QString::number(i)});
        // Trace: the first call adds 0, 1 and 2. The second adds 3 to 7, giving 8 rows, and the
        // cap of 5 drops the oldest three. That leaves 3 to 7 in rows 0 to 4, which the loop
        // checks as r + 3.
        appendLogRows(&model, LogTableKind::Messages, rows.mid(0, 3), 5);
        appendLogRows(&model, LogTableKind::Messages, rows.mid(3), 5);
        QCOMPARE(model.rowCount(), 5);
        for (int r = 0; r < 5; ++r)
            QCOMPARE(model.index(r, 0).data().toString(), QString::number(r + 3));

        // One drain larger than the cap keeps its own newest rows.
        appendLogRows(&model, LogTableKind::Messages, rows, 2);
        // Appending all eight entries with a cap of 2 leaves only 6 and 7, so row 1 holds the
        // newest.
        QCOMPARE(model.rowCount(), 2);
        QCOMPARE(model.index(1, 0).data().toString(), QString("7"));
    }

    void savedTableIsUtf8WithATabAfterEveryCellAndNoHeader()
    {
        QStandardItemModel model(0, 3);
        // Header labels are set so the expected bytes show that headers are not written.
        model.setHorizontalHeaderLabels({"标识", "S/R", "通信数据"});
        appendLogRows(&model, LogTableKind::Packets,
                      {row(0, {"读取", "S", " 01 03"}), row(1, {"读取", "R", ""})});
        QTemporaryDir dir;
        const QString path = dir.filePath("DataList.txt");
        QString error;
        QVERIFY(saveTableText(&model, path, &error));
        // A tab follows every cell, including the last one and any empty one, and a newline ends
        // each row. For example, the second row with an empty third cell becomes "读取", tab, "R",
        // tab, tab, newline.
        QCOMPARE(readTestFile(path), QString("读取\tS\t 01 03\t\n读取\tR\t\t\n").toUtf8());
    }

    void failedSaveGivesAReason()
    {
        QStandardItemModel model(0, 1);
        QString error;
        // The parent directory does not exist, so the file cannot be opened.
        QVERIFY(!saveTableText(&model, "/nonexistent-folder/DataList.txt", &error));
        QVERIFY(!error.isEmpty());
    }

    // A disk that fills part way through fails the save and keeps the file
    // that was there.
    void fullDiskKeepsTheOldFile()
    {
        QStandardItemModel model(0, 1);
        for (int i = 0; i < 100; ++i)
            model.appendRow(new QStandardItem(QString("row %1 with some text").arg(i)));
        QTemporaryDir dir;
        const QString path = dir.filePath("DataList.txt");
        QString error;
        // A first save with no size limit sets the content that must survive.
        QVERIFY(saveTableText(&model, path, &error));
        const QByteArray old = readTestFile(path);
        model.appendRow(new QStandardItem("one more"));
        bool saved = true;
        {
            // The limit lives only in this block, so the reads before and after it are not
            // affected. A hundred rows of about 22 bytes each pass 512 bytes partway through the
            // save.
            FileSizeLimit limit(512);
            saved = saveTableText(&model, path, &error);
        }
        QVERIFY(!saved);
        QVERIFY(!error.isEmpty());
        // The file must still hold the bytes of the first save, not a truncated write.
        QCOMPARE(readTestFile(path), old);
    }
};

QTEST_GUILESS_MAIN(TestLogTables)
#include "tst_logtables.moc"
