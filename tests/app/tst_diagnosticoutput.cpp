/*
 * Checks the program's logging categories and what the running program prints on stderr. A fixed
 * list of category functions drives data-driven checks that debug output is off and warnings and
 * criticals are on by default, and that filter rules switch debug on category by category. The
 * end-to-end test starts a Modbus peer on a loopback address, opens the main window, connects a
 * board, starts CSV gathering and captures stderr with StderrCapture until rows reach disk; stderr
 * must stay empty unless the rules enable transfer debug, and then a marker line must appear.
 * cleanup clears the filter rules, the registries and the log queue between tests.
 */
#include "app/globals.h"
#include "platform/logcategories.h"
#include "comm/registries.h"
#include "csvtestfiles.h"
#include "fakemodule.h"
#include "mainwindow/frmmain.h"
#include "modbuspeer.h"
#include "platform/serialportenumerator.h"
#include "treetesting.h"
#include "widgetlookup.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QJsonObject>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTreeView>
#include <QtTest>

#include <cstdio>
#include <memory>
#include <unistd.h>

using namespace TreeTesting;

namespace {

using CategoryFunction = const QLoggingCategory& (*)();

// The order matters: rulesSwitchDebugOn drops the last entry to mean "all but transfers", so
// lcTransfer must stay last.
const QVector<CategoryFunction>& categories()
{
    // The list is built once, on the first call.
    static const QVector<CategoryFunction> all{lcApp,    lcComm,   lcMainWindow, lcNetConfig, lcCharts,
                                               lcPanels, lcSerial, lcPlatform,   lcTransfer};
    return all;
}

// Every message that passes its category goes to stderr, as Qt's own handler
// sends it (the test framework's would send it to stdout); but for the note
// of the headless platform the tests run on, which a desktop does not print.
void printMessage(QtMsgType, const QMessageLogContext&, const QString& text)
{
    // Only this exact text is dropped; any other message is printed followed by a newline.
    if (text != QLatin1String("This plugin does not support propagateSizeHints()"))
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

// What the process writes to its stderr meanwhile.
class StderrCapture
{
public:
    StderrCapture()
    {
        file.open();
        // Buffered stderr output is flushed to the real stderr before the descriptor is
        // redirected, so none of it ends up in the capture.
        fflush(stderr);
        // The original descriptor is kept so that finish can put it back.
        saved = dup(STDERR_FILENO);
        dup2(file.handle(), STDERR_FILENO);
        // The handler that was installed before is saved so that finish can restore it.
        testHandler = qInstallMessageHandler(printMessage);
    }
    // The destructor restores stderr even when a failed QVERIFY returns from the test before
    // finish is called.
    ~StderrCapture() { finish(); }

    QString finish()
    {
        // saved is -1 once restored, so a later call, including the destructor's, only returns the
        // text it already read.
        if (saved >= 0) {
            qInstallMessageHandler(testHandler);
            fflush(stderr);
            dup2(saved, STDERR_FILENO);
            close(saved);
            saved = -1;
            // Descriptor 2 shared the file's offset while it wrote, so the file is rewound before
            // it is read.
            file.seek(0);
            text = QString::fromUtf8(file.readAll());
        }
        return text;
    }

private:
    QTemporaryFile file;
    int saved = -1;
    QtMessageHandler testHandler = nullptr;
    QString text;
};

} // namespace

// The program's diagnostics: debug lines stay off unless the Qt logging
// rules ask for them, so a program left gathering for days writes nothing.
class TestDiagnosticOutput : public QObject
{
    Q_OBJECT

    QTemporaryDir configDir;
    // Filled by collectInfoTexts; the gathering test clears it and expects it to be empty at the
    // end.
    QStringList infoTexts;

private slots:
    void initTestCase()
    {
        SerialPortEnumerator::setSystemPortsListed(false);
        g_config.setPath(configDir.filePath("config.json"));
        collectInfoTexts(&infoTexts);
    }

    void cleanup()
    {
        // An empty rule string returns every category to its default, so rules set by one row do
        // not carry into the next.
        QLoggingCategory::setFilterRules(QString());
        clearRegistries();
        g_logQueue.takeAll();
    }

    void categoriesPassWarningsButNoDebug_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < categories().size(); ++i)
            QTest::newRow(categories().at(i)().categoryName()) << i;
    }
    void categoriesPassWarningsButNoDebug()
    {
        QFETCH(int, index);
        const QLoggingCategory& category = categories().at(index)();
        // Every category shares the prefix that the wildcard rules below address.
        QVERIFY(QByteArray(category.categoryName()).startsWith("orvane."));
        QVERIFY(!category.isDebugEnabled());
        QVERIFY(category.isWarningEnabled());
        QVERIFY(category.isCriticalEnabled());
    }

    void rulesSwitchDebugOn_data()
    {
        QTest::addColumn<QString>("rules");
        QTest::addColumn<QStringList>("on");
        QStringList every;
        for (const CategoryFunction category : categories())
            every << category().categoryName();
        QTest::newRow("transfers only") << "orvane.transfer.debug=true" << QStringList{"orvane.transfer"};
        QTest::newRow("every category") << "orvane.*.debug=true" << every;
        // A later rule overrides an earlier one for the same category, so with the nine categories
        // eight stay on, all but the last, the transfer one.
        QTest::newRow("all but transfers") << "orvane.*.debug=true\norvane.transfer.debug=false"
                                           << QStringList(every.mid(0, every.size() - 1));
    }
    void rulesSwitchDebugOn()
    {
        QFETCH(QString, rules);
        QFETCH(QStringList, on);
        QLoggingCategory::setFilterRules(rules);
        QStringList enabled;
        for (const CategoryFunction category : categories()) {
            if (category().isDebugEnabled())
                enabled << category().categoryName();
        }
        // The comparison is order-sensitive, and both lists follow the order of categories().
        QCOMPARE(enabled, on);
    }

    // A board connected, opened from the tree, gathering into a CSV file
    // until rows are on disk, and deleted: stderr stays empty unless the
    // transfer lines are switched on.
    void gatheringPanelWritesOnlyWhatRulesAsk_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("map");
        QTest::addColumn<QString>("rules");
        QTest::addColumn<QString>("marker");
        // An empty marker means stderr must stay empty.
        QTest::newRow("Zemko-62, default") << "Zemko-62" << "zemko62.json" << QString() << QString();
        QTest::newRow("Zemko-41, default") << "Zemko-41" << "zemko41x.json" << QString() << QString();
        QTest::newRow("Zemko-62, transfer lines on")
            << "Zemko-62" << "zemko62.json" << "orvane.transfer.debug=true" << "recevie read 3_";
        QTest::newRow("Zemko-41, transfer lines on")
            << "Zemko-41" << "zemko41x.json" << "orvane.transfer.debug=true" << "Current thread ID:";
    }
    void gatheringPanelWritesOnlyWhatRulesAsk()
    {
        QFETCH(QString, model);
        QFETCH(QString, map);
        QFETCH(QString, rules);
        QFETCH(QString, marker);
        // A distinct loopback host makes the board's label in the tree unique to this row.
        const QString host = uniqueLoopbackAddress();
        useLoopbackEndpoints(host);
        QTemporaryDir folder;
        infoTexts.clear();
        ModbusPeer peer;
        QVERIFY(peer.start("tcp", {{"1", QJsonObject{{"map", map}}}}, {}, host));
        // The rules are set before the capture and the window exist, so they apply from
        // construction onward.
        QLoggingCategory::setFilterRules(rules);

        // Capturing starts before the window is built, so anything printed during construction
        // counts too.
        StderrCapture capture;
        auto window = std::make_unique<frmMain>();
        window->show();
        auto* view = qobject_cast<QTreeView*>(windowChild(*window, "NET"));
        QVERIFY(connectClientBoard(window.get(), host, peer.port(), model, "TCP Client"));
        // The tree label is built from the host and the model.
        const QModelIndex board = findText(view, "地址:" + host + " (" + model + ")");
        QVERIFY(board.isValid());
        click(view, board);
        QWidget* panel = qobject_cast<QStackedWidget*>(windowChild(*window, "stackedWidget_net"))->currentWidget();
        QVERIFY(panel);
        childWidget<QLineEdit>(*panel, "lineEdit_csv_path")->setText(folder.path());
        childWidget<QCheckBox>(*panel, "checkBox_save_csv")->setChecked(true);
        QTest::mouseClick(childWidget<QPushButton>(*panel, "pushButton_start_gather"), Qt::LeftButton);
        // Header and data rows reach the disk only after the writer's first
        // batch, five seconds after it started.
        QTRY_VERIFY_WITH_TIMEOUT(csvLinesUnder(folder.path()).size() >= 3, 30000);
        // The window is destroyed before the capture ends, so anything printed while tearing down
        // is checked as well.
        window.reset();
        const QString written = capture.finish();

        QVERIFY(infoTexts.isEmpty());
        if (marker.isEmpty())
            QCOMPARE(written, QString());
        else
            QVERIFY2(written.contains(marker), qPrintable(written.left(500)));
    }
};

// A full application object is needed because the test builds widgets.
QTEST_MAIN(TestDiagnosticOutput)
#include "tst_diagnosticoutput.moc"
