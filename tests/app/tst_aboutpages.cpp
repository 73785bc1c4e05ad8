/*
 * Tests the two about pages. The help page keeps a fixed 400×200 size and shows a 64×64 logo and a
 * version label. The download button hands the site address to the URL handler on every click.
 */
#include "app/aboutdocform.h"
#include "app/abouthelpform.h"

#include <QDesktopServices>
#include <QLabel>
#include <QToolButton>
#include <QtTest>

// Stands in for the web browser: records each address it is asked to open.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // Must be a slot because QDesktopServices calls the handler by its name.
    void open(const QUrl& url) { opened << url; }
};

class TestAboutPages : public QObject
{
    Q_OBJECT

private slots:
    void helpPageShowsLogoAndVersion()
    {
        QWidget host;
        host.resize(1200, 800);
        auto* page = new AboutHelpForm(&host);
        // The resize has no effect: the page keeps its fixed size.
        page->resize(1200, 800);
        QCOMPARE(page->size(), QSize(400, 200));
        const QLabel* logo = page->findChild<QLabel*>("label");
        QCOMPARE(logo->pixmap(Qt::ReturnByValue).size(), QSize(64, 64));
        QCOMPARE(page->findChild<QLabel*>("label_2")->text(), QString("版本：V1.0.1"));
    }

    void downloadButtonOpensTheSiteEachTime()
    {
        UrlRecorder browser;
        QDesktopServices::setUrlHandler("https", &browser, "open");
        AboutDocForm page;
        QCOMPARE(page.maximumSize(), QSize(400, 200));
        auto* button = page.findChild<QToolButton*>("toolButton_download");
        QCOMPARE(button->text(), QString(AboutDocForm::siteAddress));
        button->click();
        button->click();
        const QUrl expected(QString(AboutDocForm::siteAddress) + "/");
        QCOMPARE(browser.opened, QList<QUrl>({expected, expected}));
        // Removing the handler keeps later tests from reaching a recorder that is about to go out
        // of scope.
        QDesktopServices::unsetUrlHandler("https");
    }
};

QTEST_MAIN(TestAboutPages)
#include "tst_aboutpages.moc"
