#include "platform/resolvedpath.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// One folder, however it is written, gives one path: through links, with a
// trailing "/", and also while the folder, a link's target, is not there.
class TestResolvedPath : public QObject
{
    Q_OBJECT

private slots:
    void spellingsOfOneFolder_data()
    {
        QTest::addColumn<QString>("path");     // in the test's folder
        QTest::addColumn<QString>("resolved"); // ... what it leads to
        QTest::addColumn<bool>("there");       // else the folder "data" is out
        for (const bool there : {true, false}) {
            const auto row = [there](const char* name, const char* path, const char* resolved) {
                QTest::addRow("%s, %s", name, there ? "there" : "out") << QString(path) << QString(resolved) << there;
            };
            row("the folder", "data", "data");
            row("a trailing slash", "data/", "data");
            row("dots", "other/.././data/.", "data");
            row("a relative link to it", "L", "data");
            row("an absolute link to it", "A", "data");
            row("a link to its parent", "P/data", "data");
            row("a link to a link to it", "C", "data");
            row("a folder below it, not made yet", "L/new/deeper", "data/new/deeper");
        }
        QTest::newRow("a loop of links ends") << "loop1" << "loop1" << true;
    }
    void spellingsOfOneFolder()
    {
        QFETCH(QString, path);
        QFETCH(bool, there);
        QTemporaryDir tmp;
        const QString root = QFileInfo(tmp.path()).canonicalFilePath();
        QVERIFY(!there || QDir().mkpath(root + "/data"));
        QVERIFY(QFile::link("data", root + "/L"));
        QVERIFY(QFile::link(root + "/data", root + "/A"));
        QVERIFY(QFile::link(root, root + "/P"));
        QVERIFY(QFile::link("L", root + "/C"));
        QVERIFY(QFile::link("loop2", root + "/loop1"));
        QVERIFY(QFile::link("loop1", root + "/loop2"));
        QTEST(resolvedPath(root + "/" + path).mid(root.size() + 1), "resolved");
    }
};

QTEST_GUILESS_MAIN(TestResolvedPath)
#include "tst_resolvedpath.moc"
