/*
 * Tests the chart form that draws each channel of incoming sample vectors as one curve. The
 * helpers in the anonymous namespace push samples through the form's data signal, run one refresh
 * tick on screen, and apply one view or data change by name. The slots check the built widgets,
 * the 1000-sample sliding window, enable flags, range reset, colour swatches and PNG capture
 * through replaced modal dialogs. They also check that replots and the refresh timer happen only
 * while the chart is shown and something changed. The shared `enable` array reaches every form by
 * pointer.
 */
#include "app/globals.h"
#include "app/uihelper.h"
#include "charts/qcustomplotform.h"
#include "charts/vqcustomplot.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QImageReader>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

namespace {

// Emits `samples` vectors of `channels` values each; channel c of sample s carries s + 10000 * c,
// so sample 3 is 3 on channel 0 and 10003 on channel 1, and every value tells back both its sample
// and its channel.
void feed(QCustomPlotForm& form, int samples, int channels = 2)
{
    for (int s = 0; s < samples; ++s) {
        QVector<double> values;
        for (int c = 0; c < channels; ++c)
            values << s + 10000 * c;
        emit form.sigOnDataCome(QVariant::fromValue(values));
    }
}

// One tick of the refresh timer on a chart on screen (a hidden chart draws
// nothing), and the replot it asked for.
void refresh(QCustomPlotForm& form)
{
    form.show();
    // The slot is called by name through the meta-object, so it has to stay invokable under that
    // name; QVERIFY fails if the name is not found.
    QVERIFY(QMetaObject::invokeMethod(&form, "update"));
    // Runs the queued work, so the graphs read afterwards hold what the tick put in them.
    QCoreApplication::processEvents();
}

// Changes after which a chart on screen must draw again, or need not.
void change(QCustomPlotForm& form, const QString& what)
{
    if (what == "sample") {
        feed(form, 1);
    } else if (what == "empty sample") {
        // An empty vector advances no channel, so drawsOnlyForAReason expects no replot from it.
        emit form.sigOnDataCome(QVariant::fromValue(QVector<double>()));
    } else if (what == "box") {
        form.findChild<QCheckBox*>("checkBox_1")->click();
    } else if (what == "enable") {
        emit form.sigEnableChannel();
    } else if (what == "auto") {
        emit form.sigSetAutoAdjustY(true);
    } else if (what == "colour") {
        form.findChild<QToolButton*>("buttonColor_0")->click();
    } else if (what == "legend") {
        // Invoked by name with its spelling as it stands.
        QVERIFY(QMetaObject::invokeMethod(&form, "unshowLegned"));
    } else if (what == "zoom") {
        // Changes only the view, with no new samples.
        form.findChild<VqCustomPlot*>()->xAxis->setRange(100, 200);
    } else if (what == "range") {
        emit form.sigSetYRange(-250, 2000, QString());
    } else if (what == "hidden") {
        // Hidden first, so the sample arrives while the chart is off screen.
        form.hide();
        feed(form, 1);
    } else if (what == "minimised") {
        form.setWindowState(Qt::WindowMinimized);
        feed(form, 1);
    }
}

} // namespace

class TestQCustomPlotForm : public QObject
{
    Q_OBJECT

private:
    // Zero-filled flags shared by all tests; the form reads them through the pointer after
    // construction, so enableFlags writes them and sets them back to 0 when done.
    quint16 enable[24] = {};
    static VqCustomPlot* plotOf(QCustomPlotForm& form) { return form.findChild<VqCustomPlot*>(); }

private slots:
    // Runs after each test and clears both modal runners, so the stubs of pngCapture and
    // failedCaptureIsReported, which capture locals by reference, cannot be called once those
    // locals are gone.
    void cleanup()
    {
        UiHelper::setModalRunners({}, {});
    }

    // 24 channels give 24 boxes named checkBox_0 to checkBox_23 with the prefix plus the index as
    // text, and 24 graphs named by the bare index; the value axis starts at 0 to 65535, the whole
    // quint16 range.
    void stripOf24Channels()
    {
        QCustomPlotForm form(24, enable, "AI", 1);
        QCOMPARE(form.findChildren<QCheckBox*>().size(), 24);
        QCOMPARE(form.findChild<QCheckBox*>("checkBox_23")->text(), QString("AI23"));
        QCOMPARE(form.findChild<QToolButton*>("buttonFunction_capture")->text(), QString("截图"));
        QCOMPARE(form.findChild<QToolButton*>("buttonFunction_recover")->text(), QString("复位"));
        VqCustomPlot* plot = plotOf(form);
        QCOMPARE(plot->graphCount(), 24);
        QCOMPARE(plot->graph(2)->pen().color(), QColor(128, 255, 128));
        QCOMPARE(plot->graph(23)->name(), QString("23"));
        QCOMPARE(plot->yAxis->range(), QCPRange(0, 65535));
    }

    // Rows lie below, at and one past the 1000-sample window, then just under and at twice it, and
    // past four times it.
    void slidingWindow_data()
    {
        QTest::addColumn<int>("samples");
        QTest::newRow("999") << 999;
        QTest::newRow("1000") << 1000;
        QTest::newRow("1001") << 1001;
        QTest::newRow("1999") << 1999;
        QTest::newRow("2000") << 2000;
        QTest::newRow("2500") << 2500;
        QTest::newRow("4001") << 4001;
    }
    void slidingWindow()
    {
        QFETCH(int, samples);
        QCustomPlotForm form(2, enable, "AI", 1);
        feed(form, samples);
        refresh(form);
        // For 2500 samples, 1000 are kept with keys 0 to 999; channel 0 runs from value 1500 to
        // 2499 and channel 1 from 11500 to 12499, so keys are positions in the window and not
        // sample numbers.
        const int kept = qMin(samples, 1000);
        for (int c = 0; c < 2; ++c) {
            const auto data = plotOf(form)->graph(c)->data();
            QCOMPARE(data->size(), kept);
            QCOMPARE(data->at(0)->key, 0.0);
            QCOMPARE(data->at(0)->value, double(samples - kept + 10000 * c));
            QCOMPARE((data->constEnd() - 1)->key, double(kept - 1));
            QCOMPARE((data->constEnd() - 1)->value, double(samples - 1 + 10000 * c));
        }
    }

    // Three 4-channel samples and then two 1-channel samples leave channel 0 with 5 points and
    // channel 3 with 3; a string QVariant adds nothing to any channel.
    void shortVectorAdvancesOnlyItsChannels()
    {
        QCustomPlotForm form(4, enable, "AI", 1);
        feed(form, 3, 4);
        feed(form, 2, 1);
        emit form.sigOnDataCome(QVariant(QString("no vector")));
        refresh(form);
        QCOMPARE(plotOf(form)->graph(0)->data()->size(), 5);
        QCOMPARE(plotOf(form)->graph(3)->data()->size(), 3);
    }

    // The flags are written after construction and take effect at sigEnableChannel: 0 unchecks and
    // disables the box and hides the curve, and 1 checks the box and shows the curve.
    void enableFlags()
    {
        QCustomPlotForm form(3, enable, "AI", 1);
        enable[0] = 0;
        enable[1] = 1;
        enable[2] = 2;
        auto* box2 = form.findChild<QCheckBox*>("checkBox_2");
        box2->setChecked(false);
        emit form.sigEnableChannel();
        auto* box0 = form.findChild<QCheckBox*>("checkBox_0");
        QVERIFY(!box0->isEnabled());
        QVERIFY(!box0->isChecked());
        QVERIFY(!plotOf(form)->graph(0)->visible());
        QVERIFY(form.findChild<QCheckBox*>("checkBox_1")->isChecked());
        QVERIFY(plotOf(form)->graph(1)->visible());
        QVERIFY(!box2->isChecked()); // 2 leaves the channel as it was
        QVERIFY(box2->isEnabled());
        QVERIFY(plotOf(form)->graph(2)->visible());

        // Two clicks bring the box back to unchecked, and this time the curve follows the box and
        // is hidden.
        box2->click();
        box2->click();
        QVERIFY(!box2->isChecked());
        QVERIFY(!plotOf(form)->graph(2)->visible());
        enable[0] = enable[1] = enable[2] = 0;
    }

    // Setting the value range also sets the axis label and drops the 10 samples already drawn, so
    // only the one fed after it is plotted.
    void rangeResetAndRestart()
    {
        QCustomPlotForm form(1, enable, "AI", 1);
        feed(form, 10, 1);
        emit form.sigSetYRange(-250, 2000, "温度");
        QCOMPARE(plotOf(form)->yAxis->label(), QString("温度"));
        feed(form, 1, 1);
        refresh(form);
        QCOMPARE(plotOf(form)->graph(0)->data()->size(), 1);

        plotOf(form)->xAxis->setRange(300, 400);
        plotOf(form)->yAxis->setRange(5, 6);
        // Reset brings both x axes back to 0 to 1000, the window width, and the value axis back to
        // the range last set, not to the default.
        form.findChild<QToolButton*>("buttonFunction_recover")->click();
        QCOMPARE(plotOf(form)->xAxis->range(), QCPRange(0, 1000));
        QCOMPARE(plotOf(form)->yAxis->range(), QCPRange(-250, 2000));
        QCOMPARE(plotOf(form)->xAxis2->range(), QCPRange(0, 1000));

        emit form.sigSetAutoAdjustY(true);
        feed(form, 1, 1); // values 0 then 0: rescale fits the data
        emit form.sigOnDataCome(QVariant::fromValue(QVector<double>{50}));
        refresh(form);
        // With automatic range on, the samples 0 and 50 give an upper bound of exactly 50.
        QCOMPARE(plotOf(form)->yAxis->range().upper, 50.0);
    }

    void swatchZeroTurnsCurveRed()
    {
        QCustomPlotForm form(2, enable, "AI", 1);
        // Clicking swatch 0 makes curve 0 red, and clicking swatch 1 leaves curve 1 at (255, 255,
        // 128).
        form.findChild<QToolButton*>("buttonColor_0")->click();
        form.findChild<QToolButton*>("buttonColor_1")->click();
        QCOMPARE(plotOf(form)->graph(0)->pen().color(), QColor(255, 0, 0));
        QCOMPARE(plotOf(form)->graph(1)->pen().color(), QColor(255, 255, 128));
    }

    void pngCapture()
    {
        QTemporaryDir tmp;
        // The picture path setting is the folder that the save dialog opens in.
        g_settings.picturePath = tmp.path();
        QString proposed, folder;
        const QString chosen = tmp.filePath("capture");
        // The dialog stub records the proposed file name and folder and answers with a path that
        // has no suffix.
        UiHelper::setModalRunners({}, [&](QFileDialog& dialog) {
            proposed = QFileInfo(dialog.selectedFiles().value(0)).fileName();
            folder = dialog.directory().absolutePath();
            return chosen;
        });
        QCustomPlotForm form(2, enable, "AI", 1);
        form.resize(900, 700);
        form.findChild<QToolButton*>("buttonFunction_capture")->click();
        // The proposed name is 14 digits followed by .png.
        QVERIFY(QRegularExpression("^\\d{14}\\.png$").match(proposed).hasMatch());
        QCOMPARE(folder, tmp.path());
        // The missing suffix is added, so the picture is a PNG file by name too.
        QCOMPARE(QImageReader(chosen + ".png").format(), QByteArray("png"));
    }

    // Six panels gathering drew every chart every tick: a chart draws when
    // it is on screen and its samples or its view changed, and only then.
    void drawsOnlyForAReason_data()
    {
        // Each row names a change for the change helper and says whether a replot must follow it.
        QTest::addColumn<QString>("what");
        QTest::addColumn<bool>("draws");
        QTest::newRow("nothing") << "" << false;
        QTest::newRow("sample") << "sample" << true;
        QTest::newRow("empty sample") << "empty sample" << false;
        QTest::newRow("curve box unchecked") << "box" << true;
        QTest::newRow("enable array") << "enable" << true;
        QTest::newRow("automatic range on") << "auto" << true;
        QTest::newRow("curve colour") << "colour" << true;
        QTest::newRow("legend hidden") << "legend" << true;
        QTest::newRow("zoom") << "zoom" << true;
        QTest::newRow("range set") << "range" << true;
        QTest::newRow("sample while hidden") << "hidden" << false;
        QTest::newRow("sample while minimised") << "minimised" << false;
    }
    void drawsOnlyForAReason()
    {
        QFETCH(QString, what);
        QFETCH(bool, draws);
        // Both flags are 1, so both channels are enabled and shown.
        quint16 flags[2] = {1, 1};
        QCustomPlotForm form(2, flags, "AI", 1);
        // Automatic range is on in every row except "auto", so in that row turning it on is a real
        // change.
        emit form.sigSetAutoAdjustY(what != "auto");
        // Three samples, one tick and an exposed window make the first drawing happen before the
        // spy starts counting.
        feed(form, 3);
        refresh(form);
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCoreApplication::processEvents();
        QSignalSpy replots(plotOf(form), &QCustomPlot::afterReplot);

        change(form, what);
        QVERIFY(QMetaObject::invokeMethod(&form, "update"));
        QCoreApplication::processEvents();
        // A replot must follow exactly when the row says draws.
        QCOMPARE(!replots.isEmpty(), draws);
        // Drawn once, it waits for the next reason, also while it fits the
        // value axis to the data.
        replots.clear();
        // A second tick with no change in between must not replot.
        QVERIFY(QMetaObject::invokeMethod(&form, "update"));
        QCoreApplication::processEvents();
        QCOMPARE(replots.size(), 0);
    }

    // A chart on a page that is not shown keeps its samples and draws them
    // all as soon as its page is shown.
    void hiddenChartCatchesUpWhenShown()
    {
        // The page added first becomes the current page, so the form starts on a page that is not
        // shown.
        QStackedWidget stack;
        auto* other = new QWidget(&stack);
        auto* form = new QCustomPlotForm(2, enable, "AI", 1, &stack);
        stack.addWidget(other);
        stack.addWidget(form);
        stack.show();
        QVERIFY(QTest::qWaitForWindowExposed(&stack));
        QSignalSpy replots(plotOf(*form), &QCustomPlot::afterReplot);
        feed(*form, 5);
        QVERIFY(QMetaObject::invokeMethod(form, "update"));
        QCoreApplication::processEvents();
        // Samples fed while the page is not shown have not reached the graphs yet.
        QCOMPARE(plotOf(*form)->graph(0)->data()->size(), 0);
        QCOMPARE(replots.size(), 0);

        stack.setCurrentWidget(form);
        // All 5 samples reach both graphs as the page is shown, before the event loop runs; the
        // replot comes later through the loop.
        QCOMPARE(plotOf(*form)->graph(0)->data()->size(), 5);
        QCOMPARE(plotOf(*form)->graph(1)->data()->size(), 5);
        QVERIFY(replots.wait());
    }

    // The refresh tick runs only while its chart is shown: a hidden page's
    // chart does not wake the program twenty times a second for nothing.
    void tickRunsOnlyWhileShown()
    {
        QStackedWidget stack;
        auto* other = new QWidget(&stack);
        auto* form = new QCustomPlotForm(2, enable, "AI", 1, &stack);
        // The timer is found by object name, so renaming it breaks this test.
        auto* tick = form->findChild<QTimer*>("refreshTimer");
        QVERIFY(tick);
        stack.addWidget(other);
        stack.addWidget(form);
        // Neither creation nor showing the stack starts the timer; only making the form the
        // current page does, and leaving that page or hiding the stack stops it.
        QVERIFY(!tick->isActive());
        stack.show();
        QVERIFY(!tick->isActive());
        stack.setCurrentWidget(form);
        QVERIFY(tick->isActive());
        QCOMPARE(tick->interval(), 50);
        stack.setCurrentWidget(other);
        QVERIFY(!tick->isActive());
        stack.setCurrentWidget(form);
        QVERIFY(tick->isActive());
        stack.hide();
        QVERIFY(!tick->isActive());
    }

    // A capture that cannot be written is reported.
    void failedCaptureIsReported()
    {
        // The message box stub records the text and answers 0; the dialog stub returns a path
        // under /proc that cannot be written, and the message has to name that path.
        QString told;
        UiHelper::setModalRunners([&](QMessageBox& box) { told = box.text(); return 0; },
                                  [](QFileDialog&) { return QString("/proc/no/such/x.png"); });
        QCustomPlotForm form(1, enable, "AI", 1);
        form.findChild<QToolButton*>("buttonFunction_capture")->click();
        QVERIFY(told.contains("/proc/no/such/x.png"));
    }
};

// QTEST_MAIN creates a QApplication, which these widget tests need.
QTEST_MAIN(TestQCustomPlotForm)
#include "tst_qcustomplotform.moc"
