/*
 * Checks the per-channel display-type dialog against caller-owned arrays of 24 types and custom
 * ranges; init hands these to the dialog and apply writes back into them. Before each test, every
 * channel is reset to type 0 with an empty range, except channel 5, which gets type 2 with a unit
 * and bounds -20 to 120; a fresh dialog is then opened on the arrays. Widgets are found by object
 * name and driven directly. Message boxes are answered by a runner that records their text, so
 * refusals are counted without a modal loop.
 */
#include "app/uihelper.h"
#include "serial/datashowtypeconfig.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

class TestDataShowTypeConfig : public QObject
{
    Q_OBJECT

    quint16 types[24] = {};
    SelfRange ranges[24];
    QStringList boxes;
    std::unique_ptr<DataShowTypeConfig> dialog;

    template <class W>
    W* child(const char* name)
    {
        return dialog->findChild<W*>(name);
    }
    // Sets the channel first, since changing channel reloads the fields from the arrays.
    void choose(int channel, int type)
    {
        child<QComboBox>("comboBox_channel")->setCurrentIndex(channel);
        child<QComboBox>("comboBox_show_type")->setCurrentIndex(type);
    }
    void typeRange(const QString& unit, const QString& high, const QString& low)
    {
        child<QLineEdit>("lineEdit_unit")->setText(unit);
        child<QLineEdit>("lineEdit_max")->setText(high);
        child<QLineEdit>("lineEdit_min")->setText(low);
    }
    void apply()
    {
        child<QPushButton>("pushButton_apply")->click();
    }

private slots:
    void initTestCase()
    {
        // Every message box is recorded and answered Ok, and file dialogs return an empty path.
        UiHelper::setModalRunners(
            [this](QMessageBox& box) {
                boxes << box.text();
                return int(QMessageBox::Ok);
            },
            [](QFileDialog&) { return QString(); });
    }

    void init()
    {
        boxes.clear();
        for (int n = 0; n < 24; ++n) {
            types[n] = 0;
            // Reset for each test because apply writes into these arrays.
            ranges[n] = SelfRange();
        }
        types[5] = 2;
        ranges[5] = {QString::fromUtf8("摄氏度"), -20, 120};
        dialog = std::make_unique<DataShowTypeConfig>();
        dialog->init(24, types, ranges);
    }

    void opensOnTheCallersSettings()
    {
        QCOMPARE(child<QComboBox>("comboBox_channel")->count(), 24);
        QCOMPARE(child<QComboBox>("comboBox_show_type")->currentIndex(), 0);
        child<QComboBox>("comboBox_channel")->setCurrentIndex(5);
        QCOMPARE(child<QComboBox>("comboBox_show_type")->currentIndex(), 2);
        QCOMPARE(child<QLineEdit>("lineEdit_unit")->text(), QString::fromUtf8("摄氏度"));
        QCOMPARE(child<QLineEdit>("lineEdit_max")->text(), QString("120"));
        QCOMPARE(child<QLineEdit>("lineEdit_min")->text(), QString("-20"));
    }

    void applyOneChannel()
    {
        QSignalSpy changed(dialog.get(), &DataShowTypeConfig::sigShowTypeChanged);
        choose(3, 1);
        apply();
        QCOMPARE(changed.size(), 1);
        QCOMPARE(types[3], quint16(1));
        // Channel 5 and its range stay as they were: apply touches only the chosen channel.
        QCOMPARE(types[5], quint16(2));
        QCOMPARE(ranges[5].selfHigh, 120.0);
        QCOMPARE(child<QComboBox>("comboBox_channel")->currentIndex(), 3);
    }

    void applyCustomToAllChannels()
    {
        choose(0, 2);
        typeRange("kPa", "50", "0");
        // With the batch box ticked, the custom type and range go to all 24 channels.
        child<QCheckBox>("checkBox_batch")->setChecked(true);
        apply();
        for (int n = 0; n < 24; ++n) {
            QCOMPARE(types[n], quint16(2));
            QCOMPARE(ranges[n].selfTitle, QString("kPa"));
            QCOMPARE(ranges[n].selfHigh, 50.0);
            QCOMPARE(ranges[n].selfLow, 0.0);
        }
    }

    void nonCustomTypeClearsTheCustomRange()
    {
        // Setting channel 5 to type 0 empties its unit and zeroes its bounds.
        choose(5, 0);
        apply();
        QCOMPARE(types[5], quint16(0));
        QCOMPARE(ranges[5].selfTitle, QString());
        QCOMPARE(ranges[5].selfHigh, 0.0);
    }

    void badCustomBoundsAreRefused_data()
    {
        QTest::addColumn<QString>("high");
        QTest::addColumn<QString>("low");
        QTest::newRow("letters") << "abc" << "0";
        QTest::newRow("empty") << "" << "0";
        // Equal bounds are refused just like unreadable or non-finite ones.
        QTest::newRow("equal") << "5" << "5";
        QTest::newRow("not finite") << "inf" << "0";
        QTest::newRow("nan") << "nan" << "0";
    }
    void badCustomBoundsAreRefused()
    {
        QFETCH(QString, high);
        QFETCH(QString, low);
        QSignalSpy changed(dialog.get(), &DataShowTypeConfig::sigShowTypeChanged);
        choose(2, 2);
        typeRange("x", high, low);
        apply();
        // Each refusal shows exactly one box, emits nothing and leaves the channel's type at 0.
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(changed.size(), 0);
        QCOMPARE(types[2], quint16(0));
    }

    void typingIsDroppedWhenAnotherChannelIsChosen()
    {
        choose(5, 2);
        typeRange("bar", "1", "0");
        // Leaving channel 5 discards the typed unit, and coming back shows the stored one.
        child<QComboBox>("comboBox_channel")->setCurrentIndex(0);
        QCOMPARE(child<QLineEdit>("lineEdit_unit")->text(), QString());
        child<QComboBox>("comboBox_channel")->setCurrentIndex(5);
        QCOMPARE(child<QLineEdit>("lineEdit_unit")->text(), QString::fromUtf8("摄氏度"));
    }

    void initTakesTheSettingsAnew()
    {
        types[3] = 1;
        dialog->init(24, types, ranges);
        // Applying channel 0 must leave channel 3 at the 1 set before the second init.
        choose(0, 1);
        apply();
        QCOMPARE(types[3], quint16(1));
    }

    void outOfRangeChannelsTouchNothing()
    {
        quint16 many[80] = {};
        SelfRange manyRanges[80];
        dialog->init(80, many, manyRanges);
        // 80 channels are offered as 64 entries.
        QCOMPARE(child<QComboBox>("comboBox_channel")->count(), 64);
        dialog->init(0, types, ranges);
        QSignalSpy changed(dialog.get(), &DataShowTypeConfig::sigShowTypeChanged);
        // With zero channels, apply emits no change.
        apply();
        QCOMPARE(changed.size(), 0);
    }
};

QTEST_MAIN(TestDataShowTypeConfig)
#include "tst_datashowtypeconfig.moc"
