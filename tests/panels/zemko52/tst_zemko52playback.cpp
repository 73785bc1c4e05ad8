/*
 * Tests CSV playback on the logger panel's chart. Each test writes a generated CSV into a
 * temporary directory and hands its path to the file-dialog runner installed in init, then clicks
 * the open button; load then waits until the panel drops its reader thread. Playback advances by
 * invoking the playback timer's timeout directly, so each call plays one row without waiting for
 * the interval. Message boxes and file dialogs are answered by lambdas that record their texts in
 * infoBoxes, which the tests compare. The last two tests destroy the panel mid-load and use
 * GuiProbe to bound how long the GUI thread was blocked.
 */
#include "app/uihelper.h"
#include "csvtestfiles.h"
#include "guiprobe.h"
#include "loggerline.h"
#include "panels/zemko52/playbackaxis.h"
#include "threadsleeps.h"

#include <QFileDialog>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTabWidget>
#include <QThread>

#include <qcustomplot.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Builds the header line, then rows of "t<r>" followed by one value per channel, r * 10 + c; e.g.
// csvFile("Time,a", 2, 2) gives "Time,a\nt0,0,1\nt1,10,11\n". The header's column count is not
// tied to channels, and zero rows yields only the header.
QByteArray csvFile(const QByteArray& header, int channels, int rows)
{
    QByteArray out = header + "\n";
    for (int r = 0; r < rows; ++r) {
        out += "t" + QByteArray::number(r);
        for (int c = 0; c < channels; ++c)
            out += "," + QByteArray::number(r * 10 + c);
        out += "\n";
    }
    return out;
}

// Header for the time column plus eight channels, named A0 to A7.
const QByteArray EightChannels = "Time,A0,A1,A2,A3,A4,A5,A6,A7";

} // namespace

// Replaying CSV files on the logger panel's chart; the panel has no logger.
class TestZemko52Playback : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Path the file-dialog runner returns; set it before clicking open. An empty value stands for
    // no file chosen.
    QString chosen;
    // In the order shown: each message box's text, and each file dialog's title followed by a
    // space and its name filters joined with ";;".
    QStringList infoBoxes;
    // Made fresh in init and destroyed in cleanup; some tests reset it themselves to close the
    // panel mid-load.
    std::unique_ptr<Zemko52> panel;

    // Looked up by object name on each call, so it is only valid while panel exists.
    QCustomPlot* plot() { return widget<QCustomPlot>(panel.get(), "widget_OpenCSV"); }

    // Chooses the file through the seam and waits until its data is in.
    void load(const QString& path)
    {
        // Must be set before the click because the dialog runner returns it.
        chosen = path;
        click(panel.get(), "pBtn_OpenFile");
        // Waits up to 120 seconds for the reader thread to go, the sign that the whole file is in.
        QTRY_VERIFY_WITH_TIMEOUT(!panel->csvReaderThread(), 120000);
    }

    // Invokes the timer's timeout n times on this thread, so rows play whether or not the timer is
    // running.
    void tick(int n)
    {
        for (int i = 0; i < n; ++i)
            QMetaObject::invokeMethod(panel->playbackTimer(), "timeout");
    }

private slots:
    void init()
    {
        infoBoxes.clear();
        // Boxes are answered Yes; the file dialog is answered with chosen. Both record their texts
        // first.
        UiHelper::setModalRunners([this](QMessageBox& box) {
            infoBoxes << box.text();
            return int(QMessageBox::Yes);
        }, [this](QFileDialog& dialog) {
            infoBoxes << dialog.windowTitle() + " " + dialog.nameFilters().join(";;");
            return chosen;
        });
        // "ttyNONE" leaves the panel without a logger.
        panel = std::make_unique<Zemko52>("ttyNONE", "3", "Zemko-52");
        // Drops whatever the constructor showed, so tests see only their own dialogs.
        infoBoxes.clear();
    }

    void cleanup()
    {
        // The panel goes before the runners are cleared, so dialogs shown while it is destroyed
        // still reach the lambdas that capture this.
        panel.reset();
        UiHelper::setModalRunners(nullptr, nullptr);
    }

    void tickCountStaysBounded_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("count");
        // Zero rows still give one tick, up to 50 rows give one tick per row, and anything larger
        // is capped at 50.
        QTest::newRow("no rows") << 0 << 1;
        QTest::newRow("4 rows") << 4 << 4;
        QTest::newRow("50 rows") << 50 << 50;
        QTest::newRow("a million rows") << 1000000 << 50;
    }

    void tickCountStaysBounded()
    {
        QFETCH(int, rows);
        QTEST(PlaybackAxis::tickCount(rows), "count");
    }

    void zoomedOutLabelsNeverOverlap_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<double>("lower");
        QTest::addColumn<double>("upper");
        QTest::newRow("window at start") << 600 << 0.0 << 50.0;
        QTest::newRow("zoomed out") << 600 << -120.0 << 150.0;
        QTest::newRow("whole file, narrow") << 300 << -10.0 << 1200.0;
        QTest::newRow("far out") << 900 << -100000.0 << 100000.0;
    }
    void zoomedOutLabelsNeverOverlap()
    {
        QFETCH(int, width);
        QFETCH(double, lower);
        QFETCH(double, upper);
        // The plot sits on a tab; making that tab current and showing the window gives it a real
        // size, so resize and coordToPixel work in pixels.
        load(writeTestFile(dir, csvFile(EightChannels, 8, 120)));
        auto* tabs = panel->findChild<QTabWidget*>("tabWidget");
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->widget(i)->isAncestorOf(plot()))
                tabs->setCurrentIndex(i);
        panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
        plot()->resize(width, 300);
        plot()->xAxis->setRange(lower, upper);
        plot()->replot();
        const QVector<double> ticks = plot()->xAxis->tickVector();
        const QVector<QString> labels = plot()->xAxis->tickVectorLabels();
        QVERIFY(ticks.size() > 1);
        const QFontMetrics metrics(plot()->xAxis->tickLabelFont());
        // For each pair of adjacent ticks, the pixel gap must exceed the mean of the two label
        // widths; e.g. labels 30 and 40 px wide need a gap over 35 px.
        for (int i = 1; i < ticks.size(); ++i) {
            const double gap = plot()->xAxis->coordToPixel(ticks.at(i)) - plot()->xAxis->coordToPixel(ticks.at(i - 1));
            const int needed = (metrics.horizontalAdvance(labels.at(i - 1)) + metrics.horizontalAdvance(labels.at(i))) / 2;
            QVERIFY2(gap > needed, qPrintable(labels.at(i - 1) + " " + labels.at(i)));
        }
    }

    void loadsAndNamesTheGraphs()
    {
        load(writeTestFile(dir, csvFile(EightChannels, 8, 120)));
        // The file dialog is the only entry, so loading shows no message box.
        QCOMPARE(infoBoxes, QStringList({"选择 CSV 文件 CSV Files (*.csv);;All Files (*)"}));
        QCOMPARE(plot()->graphCount(), 8);
        QCOMPARE(plot()->graph(0)->name(), QString("A0"));
        QCOMPARE(plot()->graph(7)->name(), QString("A7"));
        QCOMPARE(plot()->graph(2)->pen().color(), QColor(0, 0, 255));
        QCOMPARE(plot()->graph(7)->pen().width(), 2);
        // Loading names and styles the graphs, but points only arrive as playback ticks.
        QCOMPARE(plot()->graph(0)->dataCount(), 0);
        QVERIFY(widget<QPushButton>(panel.get(), "pBtn_StartPlayBack")->isEnabled());
        QVERIFY(!widget<QPushButton>(panel.get(), "pBtn_StopPlayBack")->isEnabled());
        QCOMPARE(edit(panel.get(), "lEdit_OpenFile")->text(), chosen);
        // The progress dialog stays a child of the panel after the load and is hidden.
        auto* progress = panel->findChild<QProgressDialog*>();
        QVERIFY(progress && progress->isHidden());
    }

    void progressDialogWhileLoading()
    {
        chosen = writeTestFile(dir, csvFile(EightChannels, 8, 4));
        // Clicks without load so the progress dialog is inspected while the reader may still be
        // running.
        click(panel.get(), "pBtn_OpenFile");
        auto* progress = panel->findChild<QProgressDialog*>();
        QVERIFY(progress);
        QCOMPARE(progress->labelText(), QString("Open CSV file..."));
        QCOMPARE(progress->maximum(), 100);
        QCOMPARE(progress->windowModality(), Qt::WindowModal);
        QTRY_VERIFY(!panel->csvReaderThread());
        QVERIFY(progress->isHidden());
    }

    // A second file replaces the first on the chart; its load shows the same
    // progress dialog again.
    void secondFileReplacesTheFirst()
    {
        load(writeTestFile(dir, csvFile(EightChannels, 8, 120)));
        tick(5);
        load(writeTestFile(dir, csvFile("Time,a,b,c,d", 4, 10)));
        // Two loads leave one progress dialog, so it is reused rather than created again.
        const QList<QProgressDialog*> dialogs = panel->findChildren<QProgressDialog*>();
        QCOMPARE(dialogs.size(), 1);
        QVERIFY(dialogs.first()->isHidden());
        // The four-channel file still leaves eight graphs, renamed from its header and emptied.
        QCOMPARE(plot()->graphCount(), 8);
        QCOMPARE(plot()->graph(0)->name(), QString("a"));
        QCOMPARE(plot()->graph(0)->dataCount(), 0);
        // Twelve ticks on ten rows: the extra ticks add nothing. Row 9, channel 3 is 9 * 10 + 3 =
        // 93.
        tick(12);
        QCOMPARE(plot()->graph(3)->dataCount(), 10);
        QCOMPARE(plot()->graph(3)->data()->at(9)->value, 93.0);
        // Graph 4 has no column in this file, so its points are NaN.
        QVERIFY(std::isnan(plot()->graph(4)->data()->at(0)->value));
    }

    void shortHeaderNamesTheRestByNumber()
    {
        // The header names only two channels; the remaining graphs are named "Channel N" with N =
        // index + 1, e.g. graph 2 becomes "Channel 3".
        load(writeTestFile(dir, csvFile("Time,x,y", 8, 3)));
        QCOMPARE(plot()->graph(1)->name(), QString("y"));
        QCOMPARE(plot()->graph(2)->name(), QString("Channel 3"));
        QCOMPARE(plot()->graph(7)->name(), QString("Channel 8"));
    }

    void playsOneRowPerTickInAFiftyRowWindow()
    {
        load(writeTestFile(dir, csvFile(EightChannels, 8, 120)));
        auto* start = widget<QPushButton>(panel.get(), "pBtn_StartPlayBack");
        auto* stop = widget<QPushButton>(panel.get(), "pBtn_StopPlayBack");
        // stopping and starting again never makes a tick play more rows
        for (int i = 0; i < 3; ++i) {
            start->click();
            stop->click();
        }
        QTimer* timer = panel->playbackTimer();
        QCOMPARE(plot()->graph(0)->dataCount(), 0);
        // After 30 rows the range stays 0 to 50, the full window shown from the start.
        tick(30);
        QCOMPARE(plot()->xAxis->range(), QCPRange(0, 50));
        // After a stop, the start button's text changes to its resume wording.
        QCOMPARE(start->text(), QString("继续回放"));
        start->click();
        // Opening another file is refused while playback runs.
        QVERIFY(!widget<QPushButton>(panel.get(), "pBtn_OpenFile")->isEnabled());
        // The timer is stopped so that only the fifty ticks below count; 30 + 50 = 80 rows, and
        // the window shows the last fifty, keys 30 to 79.
        timer->stop();
        tick(50);
        QCOMPARE(plot()->graph(0)->dataCount(), 80);
        QCOMPARE(plot()->graph(0)->data()->at(30)->key, 30.0);
        QCOMPARE(plot()->xAxis->range(), QCPRange(30, 79));

        // the timer plays the rest
        timer->start();
        // The timer plays rows 80 to 119, leaving the window at 70 to 119. Each key equals its row
        // index.
        QTRY_COMPARE(plot()->graph(7)->dataCount(), 120);
        QCOMPARE(plot()->xAxis->range(), QCPRange(70, 119));
        for (int r = 0; r < 120; ++r) {
            QCOMPARE(plot()->graph(3)->data()->at(r)->key, double(r));
            QCOMPARE(plot()->graph(3)->data()->at(r)->value, double(r * 10 + 3));
        }
        // the end: the timer stops, and start does nothing until stop
        QTRY_VERIFY(!panel->playbackTimer()->isActive());
        // At the end, start alone does not restart the timer.
        start->click();
        QVERIFY(!panel->playbackTimer()->isActive());
        stop->click();
        start->click();
        // After stop and start the timer ends up inactive again, and no row is replayed: the count
        // stays 120.
        QTRY_VERIFY(!panel->playbackTimer()->isActive());
        QCOMPARE(plot()->graph(0)->dataCount(), 120);
    }

    void fourChannelFileLeavesTheOtherGraphsEmpty()
    {
        load(writeTestFile(dir, csvFile("Time,a,b,c,d", 4, 10)));
        QCOMPARE(plot()->graphCount(), 8);
        widget<QPushButton>(panel.get(), "pBtn_StartPlayBack")->click();
        // Graphs 4 to 7 get one NaN point per played row, keeping them in step with the file's
        // four channels.
        QTRY_COMPARE(plot()->graph(3)->dataCount(), 10);
        for (int g = 4; g < 8; ++g) {
            QCOMPARE(plot()->graph(g)->dataCount(), 10);
            QVERIFY(std::isnan(plot()->graph(g)->data()->at(0)->value));
        }
    }

    void unopenableFileIsTold()
    {
        const QString good = writeTestFile(dir, csvFile(EightChannels, 8, 5));
        load(good);
        const QString missing = dir.filePath("missing.csv");
        chosen = missing;
        click(panel.get(), "pBtn_OpenFile");
        // Three entries: the dialog for the good file, the dialog for the missing one, then the
        // failure box.
        QTRY_COMPARE(infoBoxes.size(), 3);
        QCOMPARE(infoBoxes.last(), "文件打开失败：" + missing);
        // A failed open keeps the earlier path in the edit and the earlier graphs on the chart.
        QCOMPARE(edit(panel.get(), "lEdit_OpenFile")->text(), good);
        QCOMPARE(plot()->graphCount(), 8);
    }

    void noFileChosenChangesNothing()
    {
        chosen.clear();
        click(panel.get(), "pBtn_OpenFile");
        // With nothing chosen, no reader thread is started and no graphs are made.
        QVERIFY(!panel->csvReaderThread());
        QCOMPARE(plot()->graphCount(), 0);
    }

    // Closing during a load that never ends by itself (a device that always
    // has more), the file loaded before still shown: the window does not
    // wait for the load, the reader ends and nothing arrives afterwards.
    void closingDuringALoadEndsTheReader()
    {
        load(writeTestFile(dir, csvFile(EightChannels, 8, 5)));
        infoBoxes.clear();
        // /dev/urandom never reaches end of file, so this load cannot finish by itself.
        chosen = "/dev/urandom";
        click(panel.get(), "pBtn_OpenFile");
        QPointer<QThread> thread = panel->csvReaderThread();
        QVERIFY(thread);
        GuiProbe probe;
        panel.reset();
        // GuiProbe::boundMs scales the 100 ms bound on how long the GUI thread may block.
        QVERIFY2(probe.longestBlockedMs() < GuiProbe::boundMs(100), qPrintable(QString::number(probe.longestBlockedMs())));
        // Retired, the thread goes once it has ended; what the reader sent on
        // its way out is queued by then.
        QTRY_VERIFY(!thread);
        // Delivers what the reader queued before ending; only the urandom file dialog should have
        // been recorded.
        QCoreApplication::processEvents();
        QCOMPARE(infoBoxes.size(), 1);
    }

    // Closing during a load that stalls: the file is a pipe that has no more
    // lines for now. The window does not wait for the reader, which ends
    // once the pipe does.
    void closingDuringAStalledLoadRetiresTheReader()
    {
        const QByteArray fifo = QFile::encodeName(dir.filePath("stalled.csv"));
        // A named pipe lets the test decide when the reader sees more data and when it sees end of
        // file.
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        // Opened for reading too, so the open does not wait for a reader.
        std::atomic<int> writeEnd{::open(fifo.constData(), O_RDWR)};
        QVERIFY(writeEnd >= 0);
        auto endPipe = [&writeEnd] {
            // exchange(-1) makes sure only one caller closes the descriptor.
            const int fd = writeEnd.exchange(-1);
            if (fd >= 0)
                ::close(fd);
        };
        const QByteArray head = csvFile(EightChannels, 8, 3);
        // Writes the header and three rows, but keeps the write end open so the reader blocks for
        // more.
        QCOMPARE(::write(writeEnd, head.constData(), size_t(head.size())), ssize_t(head.size()));
        chosen = QFile::decodeName(fifo);
        click(panel.get(), "pBtn_OpenFile");
        QPointer<QThread> thread = panel->csvReaderThread();
        QVERIFY(thread);
        // The reader has taken what there is and waits for more.
        QTRY_VERIFY(threadWaitsInRead("csvplayback"));

        infoBoxes.clear();
        GuiProbe probe;
        // The promise tells the fail-safe thread that panel.reset has returned.
        std::promise<void> closed;
        std::future<void> closing = closed.get_future();
        // Joins in its destructor, so a failing QVERIFY that returns early does not destroy a
        // joinable std::thread, which would call std::terminate.
        struct JoinedThread
        {
            std::thread thread;
            ~JoinedThread()
            {
                if (thread.joinable())
                    thread.join();
            }
        } failSafe;
        // Runs the close from the event loop, which the QTRY below keeps spinning; the fail-safe
        // thread starts before the reset it guards.
        QTimer::singleShot(0, this, [&] {
            // Should the close wait for the reader, the pipe ends after a
            // while, so the test ends and tells.
            failSafe.thread = std::thread([&] {
                // If the close has not returned within five seconds, ending the pipe lets the
                // reader end, so the reset returns and the bound check fails instead of hanging.
                if (closing.wait_for(std::chrono::seconds(5)) != std::future_status::ready)
                    endPipe();
            });
            panel.reset();
            closed.set_value();
        });
        QTRY_VERIFY(!panel);
        const int ticks = probe.ticks();
        // The probe ticking again shows that the GUI thread runs after the close.
        QTRY_VERIFY(probe.ticks() > ticks);
        failSafe.thread.join();
        qInfo() << "GUI thread blocked at most" << probe.longestBlockedMs() << "ms";
        QVERIFY2(probe.longestBlockedMs() < GuiProbe::boundMs(100),
                 qPrintable(QString::number(probe.longestBlockedMs())));
        // The thread still exists after the close because the pipe is still open, so the close did
        // not wait for it.
        QVERIFY(thread);
        // Closing the write end gives the reader end of file, and its thread then goes.
        endPipe();
        QTRY_VERIFY(!thread);
        QVERIFY(infoBoxes.isEmpty());
    }
};

QTEST_MAIN(TestZemko52Playback)
#include "tst_zemko52playback.moc"
