/*
 * Checks that the normal setup page saves each change to the JSON config as soon as it is made. A
 * radio button sets the splitting mode, and the folder buttons open a file dialog whose run is
 * replaced by a lambda through UiHelper. Every test starts from default settings and no config
 * file, then reads back the file's "path" object to see what was stored.
 */
#include "app/globals.h"
#include "app/setupnormalform.h"
#include "app/uihelper.h"

#include <QFileDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

class TestSetUpNormalForm : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    // Returns the "path" object of the config file as written, or an empty object when the file is
    // absent, so a test can tell that nothing was saved.
    QJsonObject writtenPaths() const
    {
        QFile file(g_config.filePath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object().value("path").toObject();
    }

private slots:
    // Runs before each test: default settings, a config path inside the temporary folder, no
    // config file yet, and no modal runners left over from an earlier test. A written file can
    // then only come from the test's own clicks.
    void init()
    {
        g_settings = ConfigSettings();
        g_config.setPath(dir.filePath("config.json"));
        QFile::remove(g_config.filePath());
        UiHelper::setModalRunners(nullptr, nullptr);
    }

    void splittingModeIsWrittenAtOnce_data()
    {
        QTest::addColumn<QString>("radio");
        QTest::addColumn<int>("mode");
        QTest::newRow("month") << "radioButton_data1" << 1;
        // Clicking the radio that is already checked must still save.
        QTest::newRow("day, already checked") << "radioButton_data2" << 2;
        QTest::newRow("hour") << "radioButton_data3" << 3;
    }
    void splittingModeIsWrittenAtOnce()
    {
        QFETCH(QString, radio);
        QFETCH(int, mode);
        SetUpNormalForm page;
        // Default settings check the day radio, and building the page writes no file.
        QVERIFY(page.findChild<QRadioButton*>("radioButton_data2")->isChecked());
        QVERIFY(!QFile::exists(g_config.filePath()));
        page.findChild<QRadioButton*>(radio)->click();
        QCOMPARE(g_settings.saveDataType, mode);
        QCOMPARE(writtenPaths().value("save_data_type").toInt(), mode);
    }

    void unknownModeChecksNoRadio()
    {
        g_settings.saveDataType = 0;
        SetUpNormalForm page;
        for (QRadioButton* radio : page.findChildren<QRadioButton*>())
            QVERIFY(!radio->isChecked());
    }

    void chosenPictureFolderChangesOnlyItsSetting()
    {
        const QString chosen = dir.filePath("pictures");
        QString startFolder;
        // Runs in place of the folder dialog: it records the folder the dialog opens in and
        // answers as if the user had picked chosen.
        UiHelper::setModalRunners(nullptr, [&](QFileDialog& dialog) {
            startFolder = dialog.directory().absolutePath();
            return chosen;
        });
        g_settings.picturePath = dir.path();
        SetUpNormalForm page;
        // The field is read-only, so the dialog is the only way to change the path; the data path
        // field must stay as it was.
        QVERIFY(page.findChild<QLineEdit*>("lineEdit_picture_path")->isReadOnly());
        page.findChild<QToolButton*>("picture")->click();
        QCOMPARE(startFolder, dir.path());
        QCOMPARE(g_settings.picturePath, chosen);
        QCOMPARE(page.findChild<QLineEdit*>("lineEdit_picture_path")->text(), chosen);
        QCOMPARE(page.findChild<QLineEdit*>("lineEdit_data_path")->text(), g_settings.dataPath);
        QCOMPARE(writtenPaths().value("picture_path").toString(), chosen);
    }

    void cancelledFolderDialogStillWritesUnchangedValues()
    {
        // An empty answer is what a cancelled dialog gives; the log path stays the same, but the
        // config is written anyway.
        UiHelper::setModalRunners(nullptr, [](QFileDialog&) { return QString(); });
        SetUpNormalForm page;
        const QString before = g_settings.logPath;
        page.findChild<QToolButton*>("log")->click();
        QCOMPARE(g_settings.logPath, before);
        QCOMPARE(writtenPaths().value("log_path").toString(), before);
    }
};

QTEST_MAIN(TestSetUpNormalForm)
#include "tst_setupnormalform.moc"
