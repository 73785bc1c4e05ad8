/*
 * Drives DataQueryForm only from outside: it finds widgets by object name, invokes slots by name
 * through the meta-object system, and sends modal dialogs through UiHelper::setModalRunners so a
 * test can answer them without blocking. Replay tests first write a real log with QCSVFile, then
 * press start and wait for the button's start text to come back, so the reader, the refresh tick
 * and the graphs all run. Each test builds its own form. init points the config at a temporary
 * file and presets the remembered playback path, and cleanup waits for every animation the form
 * started to end.
 */
#include "app/globals.h"
#include "app/uihelper.h"
#include "charts/csvtimestamp.h"
#include "charts/dataqueryform.h"
#include "charts/graphpalette.h"
#include "charts/qcsvfile.h"
#include "animationticker.h"

#include <QComboBox>
#include <QFileDialog>
#include <QImageReader>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QToolButton>
#include <QtTest>

#include <cmath>

namespace {

// Looks a widget up by object name. qFatal ends the whole test program, so a renamed widget shows
// at once instead of as a null pointer used later.
template <typename T>
T* child(DataQueryForm& form, const char* name)
{
    T* widget = form.findChild<T*>(name);
    if (!widget)
        qFatal("no widget %s", name);
    return widget;
}

QCustomPlot* plotOf(DataQueryForm& form)
{
    return child<QCustomPlot>(form, "customPlot");
}

// Calls the slot by name, so it must stay invocable. The values travel as a QVector<double> inside
// a QVariant, and time is in seconds since the epoch, as callers divide milliseconds by 1000.
void sendRow(DataQueryForm& form, double time, const QVector<double>& values)
{
    QMetaObject::invokeMethod(&form, "slotOnDataCome", Q_ARG(double, time),
                              Q_ARG(QVariant, QVariant::fromValue(values)));
}

// Runs one drawing tick by hand, so a test sees the rows it sent without waiting for refreshTimer.
void refresh(DataQueryForm& form)
{
    QMetaObject::invokeMethod(&form, "realtimeDataSlot");
}

// Replaces every table row with (column number, name) pairs and presses OK, which rebuilds the
// graphs from the table. The cast expects the view's model to be a QStandardItemModel.
void applyColumns(DataQueryForm& form, const QList<QPair<QString, QString>>& rows)
{
    auto* model = qobject_cast<QStandardItemModel*>(child<QTableView>(form, "tableView")->model());
    model->removeRows(0, model->rowCount());
    for (int r = 0; r < rows.size(); ++r) {
        model->setItem(r, 0, new QStandardItem(rows.at(r).first));
        model->setItem(r, 1, new QStandardItem(rows.at(r).second));
    }
    child<QToolButton>(form, "toolButton_ok")->click();
}

QStringList legendNames(DataQueryForm& form)
{
    QStringList names;
    for (int i = 0; i < plotOf(form)->graphCount(); ++i)
        names << plotOf(form)->graph(i)->name();
    return names;
}

// Carries 250 ms so that every expected stamp checks the milliseconds, as in the alarm prefix
// [2024-05-01 10:30:00.250].
const QDateTime t0(QDate(2024, 5, 1), QTime(10, 30, 0, 250));

} // namespace

class TestDataQueryForm : public QObject
{
    Q_OBJECT

private:
    // One folder for the whole test object; each writeLog call names its own subfolder, so logs of
    // earlier tests do not mix.
    QTemporaryDir tmp;
    // Lets cleanup wait for the form's animations to end.
    AnimationTicker animations;

    // Uses saveDataType 0, the never-split mode, so the file name has an empty period. Row i is
    // stamped t0 plus 10·i ms with AI0 = i and AI1 = 2·i, so 300 rows end at t0 + 2990 ms with AI1
    // = 598. stop() returns once the queued rows are written, so the file is complete when its
    // path is returned.
    QString writeLog(int rows, const QString& name)
    {
        const QString dir = tmp.filePath(name);
        g_settings.saveDataType = 0;
        QCSVFile writer;
        writer.setInfo(dir, "127.0.0.1", "502", "Zemko-62");
        writer.start();
        writer.appendRow({"Time", "AI0", "AI1"});
        for (int i = 0; i < rows; ++i)
            writer.appendRow({bracketedTimeField(t0.addMSecs(i * 10)), QString::number(i), QString::number(2 * i)});
        writer.stop();
        return dir + "/127.0.0.1_502_Zemko-62_.csv";
    }

    // A read rate of 0 ms feeds rows as fast as the reader goes, and a 10 ms refresh draws them.
    // The button must switch to its stop text at once, and its start text coming back within 20 s
    // marks the end of the file.
    static void playToEnd(DataQueryForm& form, const QString& path)
    {
        child<QLineEdit>(form, "lineEdit_path")->setText(path);
        child<QComboBox>(form, "comboBox_read_rate")->setCurrentText("0 ms");
        child<QComboBox>(form, "comboBox_fresh_rate")->setCurrentText("10 ms");
        auto* start = child<QPushButton>(form, "pushButton_start");
        start->click();
        QCOMPARE(start->text(), QString("停止"));
        QTRY_COMPARE_WITH_TIMEOUT(start->text(), QString("开始"), 20000);
    }

private slots:
    // The config goes to the temporary folder, so saving settings, as chooseFileRemembersIt does,
    // writes nothing outside it. Empty runners keep one test's dialog answers from reaching the
    // next.
    void init()
    {
        g_config.setPath(tmp.filePath("config.json"));
        g_settings.dataPlaybackPath = "/last/played.csv";
        UiHelper::setModalRunners({}, {});
    }

    // The fades of the limit fields' clear buttons, started by typed text,
    // have ended (their form is gone) and freed themselves.
    void cleanup()
    {
        QVERIFY(animations.waitUntilAllEnded());
    }

    // Expects eight rows numbered 0 to 7 and named CH0 to CH7, each with one graph coloured by its
    // palette index. The path shown is the one init put into g_settings, and the field is
    // read-only.
    void constructionDefaults()
    {
        DataQueryForm form;
        auto* model = child<QTableView>(form, "tableView")->model();
        QCOMPARE(model->rowCount(), 8);
        QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QString("第几列"));
        QCOMPARE(model->index(7, 0).data().toString(), QString("7"));
        QCOMPARE(model->index(7, 1).data().toString(), QString("CH7"));
        QCOMPARE(legendNames(form), QStringList({"CH0", "CH1", "CH2", "CH3", "CH4", "CH5", "CH6", "CH7"}));
        QCOMPARE(plotOf(form)->graph(7)->pen().color(), g_graphPalette[7]);
        QCOMPARE(child<QComboBox>(form, "comboBox_read_rate")->currentText(), QString("500 ms"));
        QCOMPARE(child<QComboBox>(form, "comboBox_fresh_rate")->currentText(), QString("500 ms"));
        QCOMPARE(child<QComboBox>(form, "comboBox_fresh_rate")->count(), 9);
        QCOMPARE(child<QLineEdit>(form, "lineEdit_channelCount")->text(), QString("8"));
        QCOMPARE(child<QLineEdit>(form, "lineEdit_path")->text(), QString("/last/played.csv"));
        QVERIFY(child<QLineEdit>(form, "lineEdit_path")->isReadOnly());
        QCOMPARE(child<QCheckBox>(form, "checkBox_high")->layoutDirection(), Qt::RightToLeft);
        QVERIFY(child<QCheckBox>(form, "checkBox_scroll")->isChecked());
    }

    // With no path, a press neither starts a replay nor logs. With a file and a 1000 ms read rate,
    // the replay is still running at the second press, so the log holds exactly a start line and a
    // stop line, each stamped to the millisecond.
    void startAndStopPresses()
    {
        DataQueryForm form;
        auto* start = child<QPushButton>(form, "pushButton_start");
        auto* log = child<QTextEdit>(form, "textEdit_log");
        child<QLineEdit>(form, "lineEdit_path")->clear();
        start->click();
        QCOMPARE(start->text(), QString("开始"));
        QVERIFY(log->toPlainText().isEmpty());
        child<QLineEdit>(form, "lineEdit_path")->setText(writeLog(5, "presses"));
        child<QComboBox>(form, "comboBox_read_rate")->setCurrentText("1000 ms");
        start->click();
        QCOMPARE(start->text(), QString("停止"));
        start->click();
        QCOMPARE(start->text(), QString("开始"));
        const QStringList lines = log->toPlainText().split('\n');
        QCOMPARE(lines.size(), 2);
        QVERIFY(QRegularExpression("^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\] 开始回放！$").match(lines.at(0)).hasMatch());
        QVERIFY(lines.at(1).endsWith("] 停止回放！"));
    }

    // Rows logged by the CSV writer come back through the reader into the graphs.
    void writeReplayRoundTrip()
    {
        DataQueryForm form;
        // Table column numbers count the data columns after Time, so column 1 is AI1, and its last
        // point is 2 × 299 = 598 at t0 + 2990 ms, in seconds. Column 5 has no field in the file,
        // yet still gets one point per row, each NaN. The view ends 0.25 s after the newest point
        // and spans 60 s.
        applyColumns(form, {{"0", "first"}, {"1", "second"}, {"5", "absent"}});
        playToEnd(form, writeLog(300, "round"));
        QCPGraph* second = plotOf(form)->graph(1);
        QCOMPARE(second->data()->size(), 300);
        QCOMPARE(second->data()->at(299)->value, 598.0);
        QCOMPARE(second->data()->at(299)->key, double(t0.addMSecs(2990).toMSecsSinceEpoch()) / 1000.0);
        QCOMPARE(plotOf(form)->graph(2)->data()->size(), 300);
        QVERIFY(std::isnan(plotOf(form)->graph(2)->data()->at(0)->value));
        const double newest = double(t0.addMSecs(2990).toMSecsSinceEpoch()) / 1000.0;
        QCOMPARE(plotOf(form)->xAxis->range().upper, newest + 0.25);
        QCOMPARE(plotOf(form)->xAxis->range().size(), 60.0);

        // A replay after the end starts on a clean chart.
        child<QPushButton>(form, "pushButton_start")->click();
        QTRY_COMPARE_WITH_TIMEOUT(child<QPushButton>(form, "pushButton_start")->text(), QString("开始"), 20000);
        QCOMPARE(plotOf(form)->graph(1)->data()->size(), 300);
    }

    // The page is part of the window for the whole program: its drawing
    // tick runs during a replay only, at the chosen refresh rate.
    void drawingTickRunsOnlyDuringAReplay()
    {
        // Picking a refresh rate while idle leaves the timer stopped. Start runs it at the chosen
        // 200 ms, and both a stop press and the end of a file stop it again.
        DataQueryForm form;
        auto* tick = child<QTimer>(form, "refreshTimer");
        QVERIFY(!tick->isActive());
        child<QComboBox>(form, "comboBox_fresh_rate")->setCurrentText("200 ms");
        QVERIFY(!tick->isActive());
        auto* start = child<QPushButton>(form, "pushButton_start");
        child<QLineEdit>(form, "lineEdit_path")->setText(writeLog(5, "tick"));
        child<QComboBox>(form, "comboBox_read_rate")->setCurrentText("1000 ms");
        start->click();
        QVERIFY(tick->isActive());
        QCOMPARE(tick->interval(), 200);
        start->click();
        QVERIFY(!tick->isActive());
        playToEnd(form, writeLog(5, "tickEnd"));
        QVERIFY(!tick->isActive());
    }

    void clearEmptiesGraphs()
    {
        // Twenty replayed rows give graph 0 twenty points, so the clear button is seen emptying
        // real data.
        DataQueryForm form;
        playToEnd(form, writeLog(20, "clear"));
        QCOMPARE(plotOf(form)->graph(0)->data()->size(), 20);
        child<QPushButton>(form, "pushButton_clear")->click();
        QCOMPARE(plotOf(form)->graph(0)->data()->size(), 0);
    }

    // A file that cannot be opened ends the playback at once.
    void unopenableFileStopsWithMessage()
    {
        // The stop arrives through the event queue, hence QTRY_COMPARE; the log must name the path
        // that failed.
        DataQueryForm form;
        child<QLineEdit>(form, "lineEdit_path")->setText(tmp.filePath("absent.csv"));
        child<QPushButton>(form, "pushButton_start")->click();
        QTRY_COMPARE(child<QPushButton>(form, "pushButton_start")->text(), QString("开始"));
        QVERIFY(child<QTextEdit>(form, "textEdit_log")->toPlainText().contains("无法打开文件：" + tmp.filePath("absent.csv")));
    }

    // Each expected row reads column position, kind and value. An empty high limit lets 0.5 raise
    // a high alarm. A value equal to both limits raises none, so both comparisons are strict. 15
    // with high 10 and low 20 raises both, high first. A limit that is not a number lets 1e7 raise
    // one, written as 1e+07. Unchecked boxes silence everything.
    void alarms_data()
    {
        QTest::addColumn<QString>("high");
        QTest::addColumn<QString>("low");
        QTest::addColumn<bool>("highOn");
        QTest::addColumn<bool>("lowOn");
        QTest::addColumn<double>("value");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("empty limit, positive") << "" << "" << true << false << 0.5 << QStringList{"0 high 0.5"};
        QTest::newRow("equal raises nothing") << "3" << "3" << true << true << 3.0 << QStringList{};
        QTest::newRow("high below low") << "10" << "20" << true << true << 15.0 << QStringList{"0 high 15", "0 low 15"};
        QTest::newRow("not a number limit") << "abc" << "" << true << false << 1e7 << QStringList{"0 high 1e+07"};
        QTest::newRow("boxes off") << "0" << "0" << false << false << 5.0 << QStringList{};
    }
    // The two buttons apply the typed limits before the boxes are set. sendRow skips the replay,
    // and every alarm line starts with t0's stamp.
    void alarms()
    {
        QFETCH(QString, high);
        QFETCH(QString, low);
        QFETCH(bool, highOn);
        QFETCH(bool, lowOn);
        QFETCH(double, value);
        QFETCH(QStringList, rows);
        DataQueryForm form;
        child<QLineEdit>(form, "lineEdit_alarm_high")->setText(high);
        child<QLineEdit>(form, "lineEdit_alarm_low")->setText(low);
        child<QPushButton>(form, "pushButton_alarm_high")->click();
        child<QPushButton>(form, "pushButton_alarm_low")->click();
        child<QCheckBox>(form, "checkBox_high")->setChecked(highOn);
        child<QCheckBox>(form, "checkBox_low")->setChecked(lowOn);
        sendRow(form, double(t0.toMSecsSinceEpoch()) / 1000.0, {value});
        const QString text = child<QTextEdit>(form, "textEdit_alarm")->toPlainText();
        QStringList expected;
        for (const QString& row : rows)
            expected << "[2024-05-01 10:30:00.250] " + row;
        QCOMPARE(text.isEmpty() ? QStringList() : text.split('\n'), expected);
    }

    // Values 1 and 11 go to the selected columns 2 and 5; the alarm names position 1 among them,
    // not file column 5.
    void alarmNamesThePositionAmongSelectedColumns()
    {
        DataQueryForm form;
        applyColumns(form, {{"2", "a"}, {"5", "b"}});
        child<QLineEdit>(form, "lineEdit_alarm_high")->setText("10");
        child<QPushButton>(form, "pushButton_alarm_high")->click();
        child<QCheckBox>(form, "checkBox_high")->setChecked(true);
        sendRow(form, double(t0.toMSecsSinceEpoch()) / 1000.0, {1, 11});
        QVERIFY(child<QTextEdit>(form, "textEdit_alarm")->toPlainText().endsWith("] 1 high 11"));
    }

    // Rows with fewer values keep every value at its own time.
    void rowsWithFewerValuesStayPaired()
    {
        DataQueryForm form;
        // A header-only file makes start set up the graphs with no rows of its own. The row at 101
        // s has no second value, so graph 1 gets NaN there, and 6 stays at 102 s instead of
        // shifting to 101 s.
        child<QLineEdit>(form, "lineEdit_path")->setText(writeLog(0, "paired"));
        // The reader's messages wait in the event queue until this test yields.
        child<QPushButton>(form, "pushButton_start")->click();
        sendRow(form, 100.0, {1, 2});
        sendRow(form, 101.0, {3});
        sendRow(form, 102.0, {5, 6});
        refresh(form);
        QCPGraph* second = plotOf(form)->graph(1);
        QCOMPARE(second->data()->size(), 3);
        QCOMPARE(second->data()->at(2)->key, 102.0);
        QCOMPARE(second->data()->at(2)->value, 6.0);
        QVERIFY(std::isnan(second->data()->at(1)->value));
    }

    // 0, 33 and text leave the eight default rows; 32 and 3 are taken.
    void channelCountButton_data()
    {
        QTest::addColumn<QString>("count");
        QTest::addColumn<int>("rows");
        QTest::newRow("0") << "0" << 8;
        QTest::newRow("33") << "33" << 8;
        QTest::newRow("text") << "x" << 8;
        QTest::newRow("32") << "32" << 32;
        QTest::newRow("3") << "3" << 3;
    }
    // The table rows and the graphs must both follow the count.
    void channelCountButton()
    {
        QFETCH(QString, count);
        QFETCH(int, rows);
        DataQueryForm form;
        child<QLineEdit>(form, "lineEdit_channelCount")->setText(count);
        child<QToolButton>(form, "toolButton_ok_count")->click();
        QCOMPARE(child<QTableView>(form, "tableView")->model()->rowCount(), rows);
        QCOMPARE(plotOf(form)->graphCount(), rows);
    }

    // Column 3 is named twice: only the later name keeps a graph, so there are two graphs, not
    // three.
    void sameNumberTwiceGivesOneGraph()
    {
        DataQueryForm form;
        applyColumns(form, {{"3", "upper"}, {"1", "one"}, {"3", "lower"}});
        QCOMPARE(legendNames(form), QStringList({"one", "lower"}));
    }

    // Deleting row 3 removes CH3's graph. The added row shows 7 in its number column, and the
    // legend still holds seven names.
    void deleteThenAddRow()
    {
        DataQueryForm form;
        auto* view = child<QTableView>(form, "tableView");
        view->selectRow(3);
        child<QToolButton>(form, "toolButton_delete")->click();
        child<QToolButton>(form, "toolButton_add")->click();
        QCOMPARE(view->model()->rowCount(), 8);
        QCOMPARE(view->model()->index(7, 0).data().toString(), QString("7"));
        QCOMPARE(legendNames(form), QStringList({"CH0", "CH1", "CH2", "CH4", "CH5", "CH6", "CH7"}));
    }

    // Fifty-three presses take the form from 8 to 61 columns. Graph 60 gets palette colour 0
    // again, so colours cycle instead of running past the palette.
    void sixtyFirstColumnWrapsThePalette()
    {
        DataQueryForm form;
        for (int i = 8; i < 61; ++i)
            child<QToolButton>(form, "toolButton_add")->click();
        QCOMPARE(plotOf(form)->graphCount(), 61);
        QCOMPARE(plotOf(form)->graph(60)->pen().color(), g_graphPalette[0]);
    }

    // A graph's cached menu goes with its graph.
    void graphMenusGoWithTheirGraphs()
    {
        // The form is shown and replotted so the legend has a real rectangle to click, and graph 0
        // is selected so the menu acts on it. Unchecking the first action hides the graph, and OK
        // rebuilds the graphs, which must leave no QMenu child behind.
        DataQueryForm form;
        form.resize(1231, 788);
        form.show();
        QCustomPlot* plot = plotOf(form);
        plot->replot();
        plot->graph(0)->setSelection(QCPDataSelection(QCPDataRange(0, 1)));
        const QPoint onLegend = plot->legend->outerRect().center();
        QMetaObject::invokeMethod(&form, "contextMenuRequest", Q_ARG(QPoint, onLegend));
        QMenu* menu = form.findChild<QMenu*>();
        QVERIFY(menu);
        QCOMPARE(menu->actions().first()->text(), QString("显示"));
        menu->actions().first()->setChecked(false);
        QVERIFY(!plot->graph(0)->visible());
        menu->close();
        child<QToolButton>(form, "toolButton_ok")->click();
        QVERIFY(form.findChildren<QMenu*>().isEmpty());
    }

    // The old file is longer than the new text, so any of it left over would show. The expected
    // bytes are the two appended lines joined by one newline, with none after. The dialog runner
    // records the file name the form proposes, which differs for the log save.
    void saveLogs()
    {
        DataQueryForm form;
        child<QTextEdit>(form, "textEdit_alarm")->append("first");
        child<QTextEdit>(form, "textEdit_alarm")->append("第二");
        const QString path = tmp.filePath("alarms.txt");
        QFile old(path);
        old.open(QIODevice::WriteOnly);
        old.write("old content that is longer");
        old.close();
        QString proposed;
        UiHelper::setModalRunners({}, [&](QFileDialog& dialog) {
            proposed = QFileInfo(dialog.selectedFiles().value(0)).fileName();
            return path;
        });
        child<QToolButton>(form, "toolButton_alarm_save")->click();
        QCOMPARE(proposed, QString("AlarmData.txt"));
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray("first\n\xe7\xac\xac\xe4\xba\x8c"));
        child<QToolButton>(form, "toolButton_log_save")->click();
        QCOMPARE(proposed, QString("logData.txt"));
    }

    // A save that cannot be written is reported.
    void failedSaveIsReported()
    {
        // The path lies below /proc, where it cannot be created. The message-box runner records
        // the text and returns 0, so nothing waits for a click.
        DataQueryForm form;
        QString told;
        UiHelper::setModalRunners([&](QMessageBox& box) { told = box.text(); return 0; },
                                  [](QFileDialog&) { return QString("/proc/none/log.txt"); });
        child<QToolButton>(form, "toolButton_log_save")->click();
        QVERIFY(told.contains("/proc/none/log.txt"));
    }

    // The chosen name has no suffix; .png must be appended, and QImageReader must recognise the
    // written file as PNG.
    void captureAddsPngSuffix()
    {
        DataQueryForm form;
        form.resize(1231, 788);
        const QString chosen = tmp.filePath("replay");
        UiHelper::setModalRunners({}, [&](QFileDialog&) { return chosen; });
        child<QToolButton>(form, "toolButton_capture")->click();
        QCOMPARE(QImageReader(chosen + ".png").format(), QByteArray("png"));
    }

    // The chosen path must reach the field, g_settings, and the config file that init set up.
    void chooseFileRemembersIt()
    {
        DataQueryForm form;
        UiHelper::setModalRunners({}, [](QFileDialog&) { return QString("/data/x.csv"); });
        child<QToolButton>(form, "toolButton_scan")->click();
        QCOMPARE(child<QLineEdit>(form, "lineEdit_path")->text(), QString("/data/x.csv"));
        QCOMPARE(g_settings.dataPlaybackPath, QString("/data/x.csv"));
        QFile config(g_config.filePath());
        QVERIFY(config.open(QIODevice::ReadOnly));
        QVERIFY(config.readAll().contains("/data/x.csv"));
    }

    // Both log clear buttons must empty their views. Fit all looks at visible graphs only: with
    // graph 1 hidden, the ranges are exactly graph 0's 10..20 and 1..3, with no margin.
    void clearButtonsAndFitAll()
    {
        DataQueryForm form;
        child<QTextEdit>(form, "textEdit_log")->append("x");
        child<QTextEdit>(form, "textEdit_alarm")->append("y");
        child<QToolButton>(form, "toolButton_log_clear")->click();
        child<QToolButton>(form, "toolButton_alarm_clear")->click();
        QVERIFY(child<QTextEdit>(form, "textEdit_log")->toPlainText().isEmpty());
        QVERIFY(child<QTextEdit>(form, "textEdit_alarm")->toPlainText().isEmpty());

        plotOf(form)->graph(0)->addData({10, 20}, {1, 3});
        plotOf(form)->graph(1)->addData({0, 30}, {-5, 50});
        plotOf(form)->graph(1)->setVisible(false);
        child<QToolButton>(form, "toolButton_unfold")->click();
        QCOMPARE(plotOf(form)->xAxis->range(), QCPRange(10, 20));
        QCOMPARE(plotOf(form)->yAxis->range(), QCPRange(1, 3));
    }

    void tickLabelsNeverOverlap_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("narrow") << 700;
        QTest::newRow("medium") << 900;
        QTest::newRow("wide") << 1800;
    }

    // However narrow the window, the date-time labels of the time axis keep
    // a gap between them.
    void tickLabelsNeverOverlap()
    {
        QFETCH(int, width);
        DataQueryForm form;
        form.resize(width, 700);
        form.show();
        QCustomPlot* plot = plotOf(form);
        const double start = double(t0.toMSecsSinceEpoch()) / 1000.0;
        // For spans from half a second to thirty hours, the summed widths of the labels alone must
        // stay below the axis rect's width, so some space is left between them.
        for (double span : {0.5, 60.0, 3600.0 * 30}) {
            plot->xAxis->setRange(start, start + span);
            plot->replot();
            const QStringList labels = plot->xAxis->tickVectorLabels().toList();
            QVERIFY(!labels.isEmpty());
            const QFontMetrics metrics(plot->xAxis->tickLabelFont());
            int used = 0;
            for (const QString& label : labels)
                used += metrics.horizontalAdvance(label);
            QVERIFY2(used < plot->xAxis->axisRect()->width(),
                     qPrintable(QString("%1 labels, %2 px of %3").arg(labels.size()).arg(used)
                                    .arg(plot->xAxis->axisRect()->width())));
        }
    }

    // A 1000 ms read rate keeps the replay running. The row at 1000 s scrolls the view to end at
    // 1000.25 with the 60 s span, and after zooming to 0..1, reset brings back 940.25..1000.25.
    void resetRestoresTheLastScrolledSpan()
    {
        DataQueryForm form;
        child<QLineEdit>(form, "lineEdit_path")->setText(writeLog(1, "span"));
        child<QComboBox>(form, "comboBox_read_rate")->setCurrentText("1000 ms");
        child<QPushButton>(form, "pushButton_start")->click();
        sendRow(form, 1000.0, {1});
        refresh(form);
        plotOf(form)->xAxis->setRange(0, 1);
        child<QToolButton>(form, "toolButton_resize")->click();
        QCOMPARE(plotOf(form)->xAxis->range(), QCPRange(940.25, 1000.25));
    }
};

QTEST_MAIN(TestDataQueryForm)
#include "tst_dataqueryform.moc"
