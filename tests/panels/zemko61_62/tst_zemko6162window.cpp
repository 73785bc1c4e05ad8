/*
 * Drives the whole main window as a technician would for the Zemko-61 and Zemko-62: a fake Modbus
 * peer serves the module, the test connects to it through the network tree's connect page, opens
 * the board's panel by double-clicking its tree item, records to CSV, writes one setting, then
 * quits through the close button. Modal runners answer message boxes and the folder dialog so
 * nothing blocks, and every box text is kept to show that none appeared. Afterwards the thread
 * list must match the one taken before the window existed, and the CSV file must hold a header and
 * rows of the expected width.
 */
#include "app/globals.h"
#include "app/uihelper.h"
#include "comm/registries.h"
#include "csvtestfiles.h"
#include "fakemodule.h"
#include "mainwindow/frmmain.h"
#include "mappedmodule.h"
#include "modbuspeer.h"
#include "platform/serialportenumerator.h"
#include "processthreads.h"
#include "treetesting.h"
#include "widgetlookup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

#include <memory>

using namespace TreeTesting;

namespace {

// The tree item of a client board, whatever user id follows its model.
QModelIndex boardItem(const QTreeView* view, const QString& address, const QString& model)
{
    // Only the prefix is matched, because the tree line continues after the model; address and
    // model must match exactly.
    const QString text = "地址:" + address + " (" + model + ")";
    for (const QString& line : outline(view)) {
        if (line.trimmed().startsWith(text))
            return findText(view, line.trimmed());
    }
    // An invalid index means the board is not in the tree yet, and the caller's QTRY_VERIFY
    // retries.
    return {};
}

} // namespace

// A technician's way through the main window: connect a module by its
// address, open its panel from the tree, watch live values into a CSV file,
// change a setting, and quit with every thread ended.
class TestZemko6162Window : public QObject
{
    Q_OBJECT

    QTemporaryDir configDir;
    // Set to a fresh loopback address before each test; the peer binds to it and the connect page
    // dials it.
    QString host;
    // What the folder dialog runner returns; the test sets it before clicking the scan button.
    QString csvFolder;
    // Texts of every message box shown during a test; a passing run leaves it empty.
    QStringList infoTexts;

private slots:
    void initTestCase()
    {
        // Keeps the system's serial ports off the list and the config file inside the temporary
        // folder, so the host's setup does not enter the run.
        SerialPortEnumerator::setSystemPortsListed(false);
        g_config.setPath(configDir.filePath("config.json"));
    }

    void init()
    {
        host = uniqueLoopbackAddress();
        useLoopbackEndpoints(host);
        infoTexts.clear();
        // Every box is answered Yes and recorded, and the folder dialog returns csvFolder as it
        // stands when the dialog runs.
        UiHelper::setModalRunners(
            [this](QMessageBox& box) {
                infoTexts << box.text();
                return int(QMessageBox::Yes);
            },
            [this](QFileDialog&) { return csvFolder; });
    }

    void cleanup()
    {
        // Clears what the window registered and any log rows left over, so each data row starts
        // from empty registries.
        clearRegistries();
        g_logQueue.takeAll();
    }

    void connectWatchWriteAndQuit_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("valueEdit");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("frames");
        QTest::addColumn<int>("fields");
        // Frames read as function@address x count: values; the Zemko-62 module settings go out as
        // three single-register writes.
        const QStringList settings{"16@36x1: 1", "16@38x1: 4", "16@55x1: 45"};
        QTest::newRow("Zemko-62 TCP Client")
            << "Zemko-62" << "TCP Client" << "edit_value_ai_2" << "8888.8" << settings << 35;
        QTest::newRow("Zemko-62 UDP Client")
            << "Zemko-62" << "UDP Client" << "edit_value_ai_2" << "8888.8" << settings << 35;
        QTest::newRow("Zemko-61 TCP Client")
            << "Zemko-61" << "TCP Client" << "edit_value_ai_1" << "23.853"
            << QStringList{"16@9x4: 0 2047 4095 819"} << 9;
    }

    void connectWatchWriteAndQuit()
    {
        QFETCH(QString, model);
        QFETCH(QString, category);
        QFETCH(QString, valueEdit);
        QFETCH(QString, value);
        QFETCH(QStringList, frames);
        QFETCH(int, fields);
        QTemporaryDir folder;
        csvFolder = folder.path();
        ModbusPeer peer;
        const QString map = model == "Zemko-61" ? "zemko61.json" : "zemko62.json";
        // The connect page asks slave 0 for the board name; the panel talks to slave 1.
        const QJsonObject image{{"map", map}};
        // Slaves 0 and 1 are given the same map; the UDP Client row uses a UDP peer, the others
        // TCP.
        QVERIFY(peer.start(category == "UDP Client" ? "udp" : "tcp", {{"0", image}, {"1", image}}, {}, host));
        // Taken before the window exists, to compare with the list after quitting.
        const QStringList threadsBefore = threadNames();

        auto window = std::make_unique<frmMain>();
        window->show();
        auto* view = qobject_cast<QTreeView*>(windowChild(*window, "NET"));
        click(view, findText(view, category));
        QWidget* direct = g_netPageMap.value("STATIC_CONN").page;
        childWidget<QLineEdit>(*direct, "lineEdit_remote_ip")->setText(host);
        childWidget<QLineEdit>(*direct, "lineEdit_remote_port")->setText(QString::number(peer.port()));
        QTest::mouseClick(childWidget<QPushButton>(*direct, "pushButton_connect"), Qt::LeftButton);
        QModelIndex board;
        // The board item appears asynchronously once the connection answers, so the lookup is
        // retried until it is valid.
        QTRY_VERIFY((board = boardItem(view, host, model)).isValid());

        view->expand(board.parent());
        view->scrollTo(board);
        const QPoint at = view->visualRect(board).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        // The click selects the item and the double click opens its panel in the stacked widget.
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
        QWidget* panel = qobject_cast<QStackedWidget*>(windowChild(*window, "stackedWidget_net"))->currentWidget();
        QVERIFY(panel);
        // The panel's class is the model name without the hyphen, so Zemko-62 must open Zemko62.
        QCOMPARE(QString(panel->metaObject()->className()), QString(model).remove('-'));

        // The scan button opens the folder dialog, whose runner hands back csvFolder.
        QTest::mouseClick(widget<QPushButton>(panel, "pushButton_csv_scan"), Qt::LeftButton);
        QCOMPARE(editText(panel, "lineEdit_csv_path"), csvFolder);
        widget<QCheckBox>(panel, "checkBox_save_csv")->setChecked(true);
        QTest::mouseClick(widget<QPushButton>(panel, "pushButton_start_gather"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(editText(panel, valueEdit), value, 10000);

        // Requests before this mark belong to the first pass and the running acquisition, so only
        // later ones are checked.
        const int first = peer.requests().size();
        if (model == "Zemko-61") {
            widget<QLineEdit>(panel, "edit_value_ao_1")->setText("2.5");
            QTest::mouseClick(widget<QToolButton>(panel, "buttonAO_1"), Qt::LeftButton);
        } else {
            widget<QComboBox>(panel, "comboBox_convert_mode")->setCurrentText("温度直传");
            widget<QComboBox>(panel, "comboBox_adc_rate")->setCurrentText("1KHZ");
            widget<QLineEdit>(panel, "lineEdit_watch_dog")->setText("45");
            QTest::mouseClick(widget<QPushButton>(panel, "pushButton_ok"), Qt::LeftButton);
        }
        QTRY_VERIFY([&] {
            QStringList writes;
            for (const QJsonObject& request : peer.requests().mid(first)) {
                // Modbus function codes from 5 up are writes; the reads of the ongoing acquisition
                // (codes 1 to 4) are left out.
                if (request["function"].toInt() >= 5)
                    writes << requestText(request);
            }
            return writes == frames;
        }());

        // The window's × quits as "退出系统" does: the loop first, then the panels.
        QTimer::singleShot(0, qobject_cast<QAbstractButton*>(windowChild(*window, "btnMenu_Close")),
                           &QAbstractButton::click);
        // The queued click runs inside exec, so closing ends the loop and exec must return 0.
        QCOMPARE(qApp->exec(), 0);
        window.reset();
        // Every thread the window started must be gone once it is deleted.
        QTRY_COMPARE(threadNames(), threadsBefore);
        const QStringList lines = csvLinesUnder(csvFolder);
        // At least the header and one data row.
        QVERIFY(lines.size() >= 2);
        QCOMPARE(csvFields(lines.first()).size(), fields);
        QCOMPARE(csvFields(lines.last()).size(), fields);
        // No message box may have been shown at any point in the run.
        QVERIFY(infoTexts.isEmpty());
    }
};

QTEST_MAIN(TestZemko6162Window)
#include "tst_zemko6162window.moc"
